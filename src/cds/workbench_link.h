// The workbench view a card links to, and the check of the address it is built on.
//
// The workbench (docs/workbench.md) has a view per product (`/?product=REF`) and a prescription
// view that screens the products its URL names when it opens (`/?view=rx&new=...`); it has no
// page per finding. A finding of one drug links to that drug's product view; a finding of several
// (an interaction, a duplicate) to a prescription of those drugs, which the page screens again
// to show the finding among its cards. The knowledge file is named by `file` so the page opens
// the one the card was screened on when its listing has it. Every value is percent-encoded, so
// nothing from the data can change the URL's shape. Pure functions; never throw.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cds/report_findings.h"

namespace Quorvel_v4 {

struct WorkbenchLinks {
  std::string base;  // a workbench's public address, checked by linkBaseProblem; empty: no links
  std::string file;  // the knowledge file's name in the workbench's listing; empty: its default
};

// The link's URL and label for `finding`, or nothing when links are off or the finding names no
// drug.
struct WorkbenchLink {
  std::string url;
  std::string label;
};
std::optional<WorkbenchLink> workbenchLink(const ovFinding& finding, const WorkbenchLinks& links);

// Why `base` cannot be the address links are built on (not an absolute http or https URL, or one
// with a query, a fragment, user information, blanks or characters beyond visible ASCII), or
// empty when it can.
std::string linkBaseProblem(std::string_view base);

// `base` as links append to it: without its trailing slashes.
std::string linkBaseOf(std::string_view base);


}  // namespace Quorvel_v4
