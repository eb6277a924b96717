// AnswerText: an answer text assembled from pieces and written out with one allocation.
//
// Catalogue answers are mostly stored XML fragments with a few generated tags and identifiers
// between them. A handler collects the pieces as it finds them and hands the whole to the answer
// tree as a text source (xml/tree.h): the pieces are copied once, straight into the serialised
// answer, with no joined copy in between. join() gives the text as one string where one is needed.
//
// Views are kept, not copied: the bytes they point at (the mapped store, the request tree, string
// literals) must stay alive and unchanged until the text is written, which the request envelope
// does before the request tree and the store go. Identifiers are kept by value and escaped texts
// are owned by the AnswerText itself. A plain single-threaded value; raises nothing but
// std::bad_alloc.
#pragma once

#include <cstddef>
#include <forward_list>
#include <string_view>
#include <vector>

#include "store/guid.h"
#include "support/ov_string.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

class AnswerText final : public ovTextSource {
 public:
  // `text` as it stands; it must outlive join().
  void append(std::string_view text) {
    if (text.empty()) return;
    add().text = text;
    size_ += text.size();
  }
  void append(const char* literal) { append(std::string_view(literal)); }
  // A temporary would be gone before join() reads it.
  void append(ovString&& text) = delete;
  // The identifier in its 38-character text form.
  void appendGuid(const ovGUID& id) {
    Piece& piece = add();
    piece.guid = id;
    piece.isGuid = true;
    size_ += ovGUID::kTextLength;
  }
  // `text` escaped for XML (xml/escape.h), to be appended once or more: `text` itself when it
  // needs no escaping (it must then outlive join()), else an escaped copy owned here.
  std::string_view escaped(std::string_view text);

  bool empty() const { return size_ == 0; }
  // Length of the whole text.
  std::size_t size() const override { return size_; }
  // Appends the whole text to `out`.
  void appendTo(ovString& out) const override;

  // The whole text, in one buffer of exactly size() bytes.
  ovString join() const;

 private:
  // A view, or an identifier when `isGuid` is set (its text is made while joining).
  struct Piece {
    std::string_view text;
    ovGUID guid;
    bool isGuid = false;
  };

  // Enough for a detail with all its sections and a few documents, so that a typical answer
  // grows its piece list at most once or twice.
  static constexpr std::size_t kTypicalPieces = 64;

  // A new empty piece at the end, filled in place by the caller (cheaper than copying a piece
  // made elsewhere, which the processor cannot forward from the stores that made it).
  Piece& add() {
    if (pieces_.capacity() == 0) pieces_.reserve(kTypicalPieces);
    return pieces_.emplace_back();
  }

  std::vector<Piece> pieces_;
  // Escaped copies; a list, so that the views into earlier copies stay valid as more are added.
  std::forward_list<ovString> owned_;
  std::size_t size_ = 0;
};

}  // namespace Quorvel_v4
