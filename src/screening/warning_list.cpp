#include "screening/warning_list.h"

namespace Quorvel_v4 {

bool WarningList::add(std::string_view id, std::string_view text) {
  // Every listed text is one Warning element made here, so the ids made so far tell what a parse
  // of the listed texts would find.
  if (!ids_.emplace(id).second) return false;
  ovString warning;
  warning.reserve(id.size() + text.size() + 27);
  warning += "<Warning id=\"";
  warning += id;
  warning += "\">";
  warning += text;
  warning += "</Warning>";
  texts_.push_back(std::move(warning));
  return true;
}

ovString WarningList::report() const {
  std::size_t size = 21;
  for (const ovString& text : texts_)
    size += text.size();
  ovString out;
  out.reserve(size);
  out += "<Warnings>";
  for (const ovString& text : texts_)
    out += text;
  out += "</Warnings>";
  return out;
}

}  // namespace Quorvel_v4
