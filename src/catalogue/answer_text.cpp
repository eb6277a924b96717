#include "catalogue/answer_text.h"

#include "xml/escape.h"

namespace Quorvel_v4 {

void AnswerText::appendEscaped(std::string_view text) {
  if (text.find_first_of("&<>\"'") == std::string_view::npos) {
    append(text);
    return;
  }
  owned_.push_front(escapeXml(text));
  append(std::string_view(owned_.front()));
}

ovString AnswerText::join() const {
  ovString out;
  out.reserve(size_);
  for (const Piece& piece : pieces_) {
    if (piece.isGuid) {
      piece.guid.appendText(out);
    } else {
      out.append(piece.text);
    }
  }
  return out;
}

}  // namespace Quorvel_v4
