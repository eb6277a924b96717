// WarningText: a text of Warning elements, knowing which ids it holds at its top level.
//
// Dose checking builds warning texts for each profile and each item, moves them between
// candidates and asks which warnings a text holds. Every element is made here, so the ids
// recorded are exactly what a parse of the text would find at its top level, without the parse.
// A plain single-threaded value.
#pragma once

#include <string_view>
#include <vector>

#include "support/ov_string.h"

namespace Quorvel_v4 {

class WarningText {
 public:
  // Appends "<Warning id=\"ID\">" + content + "</Warning>"; `content` is XML text already.
  void add(std::string_view id, std::string_view content);
  // The simple layout: the message's catalogue text as the content.
  void addMessage(std::string_view id, int message);
  // Appends another text whole.
  void append(const WarningText& other);

  // A text of a single space and no warning: what a chosen profile without warnings leaves, which
  // counts as an answer but writes no "Warnings" element.
  static WarningText space();
  bool isSpace() const { return text_ == " "; }

  bool holds(std::string_view id) const;
  bool empty() const { return text_.empty(); }
  void clear();
  const ovString& text() const { return text_; }

 private:
  ovString text_;
  std::vector<ovString> ids_;
};

}  // namespace Quorvel_v4
