// The handlers of the small list kinds, each reading one list table through one or two indices:
// product lines, molecules, ATC levels, therapeutic classes, food classes, substance classes,
// routes of administration, packages, and the sixteen lookup kinds that share table "Lookups"
// (keyed by the kind's element name).
//
// Each takes the first criterion of its kind present in the entity element. They raise message
// 1013 when a kind that needs a criterion has none, 1011 for an ATC parent code longer than 7
// characters, 1009 for an empty package identifier, the identifier and required-attribute errors
// of the request, and the store's errors.
#pragma once

#include "lists/list_request.h"
#include "lists/selection.h"
#include "store/database.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

void productLineList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                     ListRequest& request);
void moleculeList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                  ListRequest& request);
void atcClassificationList(const ovDatabase& store, const ovXML_Element& entity,
                           Selection& selection, ListRequest& request);
void therapeuticClassList(const ovDatabase& store, const ovXML_Element& entity,
                          Selection& selection, ListRequest& request);
void foodClassList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                   ListRequest& request);
void substanceClassList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                        ListRequest& request);
void routeList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
               ListRequest& request);
void packageList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                 ListRequest& request);
// Every lookup kind: the "Lookups" rows whose "Entity" is exactly the entity element's name.
void lookupList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                ListRequest& request);

}  // namespace Quorvel_v4
