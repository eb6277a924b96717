// WarningList: the warnings of one screening, each id at most once, in the order first raised.
//
// A warning is written "<Warning id=\"ID\">TEXT</Warning>", where TEXT is whatever its stage
// composed, already escaped for XML (catalogue texts keep their line break). A second warning
// with an id already listed is dropped, so each id appears once per answer with its first text.
// A plain single-threaded value.
#pragma once

#include <set>
#include <string_view>
#include <vector>

#include "support/ov_string.h"

namespace Quorvel_v4 {

class WarningList {
 public:
  // Adds the warning unless one with the same id is listed; returns whether it was added.
  bool add(std::string_view id, std::string_view text);
  bool contains(std::string_view id) const { return ids_.find(id) != ids_.end(); }
  bool empty() const { return texts_.empty(); }
  std::size_t size() const { return texts_.size(); }
  const std::vector<ovString>& texts() const { return texts_; }
  // "<Warnings>" + every warning text in order + "</Warnings>".
  ovString report() const;

 private:
  std::vector<ovString> texts_;
  std::set<ovString, std::less<>> ids_;
};

}  // namespace Quorvel_v4
