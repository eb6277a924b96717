/*
 * Appends Warning elements to one text and keeps beside it the list of ids it holds, each recorded
 * once in first-seen order, so holds answers with a linear scan instead of a parse.
 */
#include "dose/warning_text.h"

#include <algorithm>

#include "engine/messages.h"

namespace Quorvel_v4 {

void WarningText::add(std::string_view id, std::string_view content) {
  text_ += "<Warning id=\"";
  text_ += id;
  text_ += "\">";
  text_ += content;
  text_ += "</Warning>";
  // A repeated id still appends its element but is recorded only once.
  if (!holds(id)) ids_.emplace_back(id);
}

void WarningText::addMessage(std::string_view id, int message) {
  add(id, messageView(message));
}

void WarningText::append(const WarningText& other) {
  text_ += other.text_;
  for (const ovString& id : other.ids_) {
    if (!holds(id)) ids_.push_back(id);
  }
}

WarningText WarningText::space() {
  WarningText w;
  w.text_.push_back(' ');
  return w;
}

bool WarningText::holds(std::string_view id) const {
  return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

void WarningText::clear() {
  text_.clear();
  ids_.clear();
}

}  // namespace Quorvel_v4
