/*
 * Reads a wildcard pattern once into a head, a tail and the inner pieces, each inner piece with
 * its border table, then matches a text by anchoring the head and the tail and taking each inner
 * piece at its leftmost place between them. find does the search for one piece and is used only by
 * matches. collapseWildcardRuns works on its own and shortens runs of "%" in a text.
 */
#include "store/like_pattern.h"

#include <algorithm>

namespace Quorvel_v4 {

LikePattern::LikePattern(std::string_view pattern) {
  // A run of wildcards opens one new piece: a piece left empty can only be the last one.
  std::vector<std::string> pieces(1);
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    char c = pattern[p];
    if (c == '%') {
      // The first wildcard always opens a piece, even after an empty head, so "%" gives pieces
      // ["", ""] and matches any text; later runs open one only after bytes, so "a%%b" gives ["a",
      // "b"].
      if (pieces.size() == 1 || !pieces.back().empty()) pieces.emplace_back();
      continue;
    }
    // A backslash escapes only "%" or a backslash; a trailing backslash stays literal.
    if (c == '\\' && p + 1 < pattern.size() && (pattern[p + 1] == '%' || pattern[p + 1] == '\\')) {
      c = pattern[++p];
    }
    pieces.back().push_back(c);
  }
  wildcard_ = pieces.size() > 1;
  head_ = std::move(pieces.front());
  if (!wildcard_) return;
  tail_ = std::move(pieces.back());
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    Piece piece{std::move(pieces[i]), {}};
    const std::string& s = piece.bytes;
    piece.border.assign(s.size(), 0);
    // Example: "abab" gives border [0, 0, 1, 2].
    for (std::size_t j = 1, k = 0; j < s.size(); ++j) {
      while (k > 0 && s[j] != s[k])
        k = piece.border[k - 1];
      if (s[j] == s[k]) ++k;
      piece.border[j] = static_cast<uint32_t>(k);
    }
    inner_.push_back(std::move(piece));
  }
}

std::size_t LikePattern::find(const Piece& piece, std::string_view text, std::size_t from,
                              std::size_t to) {
  const std::string& s = piece.bytes;
  if (to < from || to - from < s.size()) return std::string_view::npos;
  std::size_t k = 0;
  for (std::size_t i = from; i < to; ++i) {
    while (k > 0 && text[i] != s[k])
      k = piece.border[k - 1];
    if (text[i] == s[k]) ++k;
    if (k == s.size()) return i + 1 - k;
  }
  return std::string_view::npos;
}

bool LikePattern::matches(std::string_view text) const {
  if (!wildcard_) return text == head_;
  // Head and tail may not share bytes: "ab%ba" rejects "aba", which starts with "ab" and ends with
  // "ba".
  if (text.size() < head_.size() + tail_.size()) return false;
  if (!text.starts_with(head_) || !text.ends_with(tail_)) return false;
  std::size_t at = head_.size();
  const std::size_t end = text.size() - tail_.size();
  for (const Piece& piece : inner_) {
    const std::size_t found = find(piece, text, at, end);
    if (found == std::string_view::npos) return false;
    // The next piece is searched only after this one ends, so pieces never overlap.
    at = found + piece.bytes.size();
  }
  return true;
}

ovString collapseWildcardRuns(std::string_view text) {
  ovString out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      out.push_back(text[i++]);
      continue;
    }
    const bool afterBackslash = !out.empty() && out.back() == '\\';
    std::size_t run = 0;
    for (; i < text.size() && text[i] == '%'; ++i)
      ++run;
    // Example: "\%%%" becomes "\%%".
    out.append(afterBackslash ? std::min<std::size_t>(run, 2) : 1, '%');
  }
  return out;
}

}  // namespace Quorvel_v4
