// LikePattern: a wildcard pattern of the text searches, read once and then matched against the
// texts of many rows.
//
// The language: "%" matches any run of bytes, none included; backslash-"%" matches one "%" and two
// backslashes one backslash; every other byte, a backslash before anything else included, matches
// itself, letter case included. A pattern matches a text when it covers the whole text.
//
// A pattern is read into its literal pieces between runs of wildcards. The first piece must begin
// the text and the last must end it; each piece between them is taken at its leftmost place after
// the piece before. That never loses a match: a match places the pieces in order, and moving a
// piece to the left leaves more room for the pieces after it. Each piece is looked for with a
// failure table made when the pattern is read, so a text costs time linear in its length and the
// pattern's, whatever the pattern: nothing backtracks, not even "%a%a%a%b" against a long run of
// "a". A run of wildcards costs what one does.
//
// Immutable once made; threads may share one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/ov_string.h"

namespace Quorvel_v4 {

class LikePattern {
 public:
  explicit LikePattern(std::string_view pattern);

  bool matches(std::string_view text) const;

 private:
  // The bytes one piece matches, and for each prefix of them the length of its longest proper
  // border (a prefix that is also a suffix): where a search resumes after a mismatch.
  struct Piece {
    std::string bytes;
    std::vector<uint32_t> border;
  };

  // Where `piece` first occurs in text[from, to), or std::string_view::npos.
  static std::size_t find(const Piece& piece, std::string_view text, std::size_t from,
                          std::size_t to);

  // The piece before the first wildcard and the one after the last (either may be empty), the
  // non-empty pieces between them in order. Without wildcards only `head_` counts.
  std::string head_;
  std::string tail_;
  std::vector<Piece> inner_;
  bool wildcard_ = false;
};

// `text` with every run of "%" signs cut to one, or to two where a backslash stands right before
// the run: that first "%" may be an escaped literal (in the search patterns above, and in the
// names that collation keys are made from, whose escape rule differs), while a "%" after a "%" is
// a wildcard in both. A text so cut matches exactly the texts it matched before.
ovString collapseWildcardRuns(std::string_view text);

}  // namespace Quorvel_v4
