/*
 * Escapes a text only when it holds one of the five XML special characters, and writes pieces in
 * order, identifiers as text; join() reserves the summed size first, so output grows once.
 */
#include "catalogue/answer_text.h"

#include "xml/escape.h"

namespace Quorvel_v4 {

std::string_view AnswerText::escaped(std::string_view text) {
  for (const char c : text) {
    if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') {
      // Pushing to the front keeps earlier views valid; the new copy's view is returned.
      owned_.push_front(escapeXml(text));
      return owned_.front();
    }
  }
  return text;
}

void AnswerText::appendTo(ovString& out) const {
  for (const Piece& piece : pieces_) {
    if (piece.isGuid) {
      piece.guid.appendText(out);
    } else {
      out.append(piece.text);
    }
  }
}

ovString AnswerText::join() const {
  ovString out;
  out.reserve(size_);
  appendTo(out);
  return out;
}

}  // namespace Quorvel_v4
