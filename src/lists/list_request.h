// ListRequest: the state of one List request while it is served.
//
// Made by the List framework at the start of a request and handed to the list handler and the
// name searches it runs; it dies with the request. Nothing in it is shared with other requests,
// so requests served at the same time on different threads never see each other's collation,
// alert or sort field. Plain data; one thread uses it.
#pragma once

#include "support/ov_string.h"

namespace Quorvel_v4 {

struct ListRequest {
  // The "collation" attribute of the "List" element; empty when absent.
  ovString collation;
  // "CollationCheck" fragments appended by name searches that could not honour the collation;
  // the framework writes them to the result information after the handler ran.
  ovString collationAlert;
  // The text a list table member's name must contain to serve as the name the entries are
  // sorted by ("Code" for health issue codes).
  ovString sortField = "Name";
  // Product lists: the request said offMarket="true" / gave offMarket at all / the off-market
  // rule applies.
  bool includeOffMarket = false;
  bool offMarketExplicit = false;
  bool offMarketRule = false;
  // Active composition groups and active compositions are written with their molecules (and, when
  // asked, their products) rather than as plain entries.
  bool compositeOutput = false;
};

}  // namespace Quorvel_v4
