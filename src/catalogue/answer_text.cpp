#include "catalogue/answer_text.h"

#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

// Enough for a detail with all its sections and a few documents, so that a typical answer
// grows its piece list once.
constexpr std::size_t kTypicalPieces = 32;

}  // namespace

void AnswerText::add(const Piece& piece, std::size_t length) {
  if (pieces_.empty()) pieces_.reserve(kTypicalPieces);
  pieces_.push_back(piece);
  size_ += length;
}

void AnswerText::append(std::string_view text) {
  if (!text.empty()) add({text, {}, false}, text.size());
}

void AnswerText::appendGuid(const ovGUID& id) {
  add({{}, id, true}, ovGUID::kTextLength);
}

void AnswerText::appendEscaped(std::string_view text) {
  if (text.find_first_of("&<>\"'") == std::string_view::npos) {
    append(text);
    return;
  }
  owned_.push_front(escapeXml(text));
  append(std::string_view(owned_.front()));
}

void AnswerText::append(const AnswerText& other) {
  if (other.pieces_.empty()) return;
  pieces_.insert(pieces_.end(), other.pieces_.begin(), other.pieces_.end());
  size_ += other.size_;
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
