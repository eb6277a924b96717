#include "collation/collation_key.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "store/key_order.h"
#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

// ICU ends each level of a sort key with this byte and the whole key with 0x00; weight bytes are
// always greater.
constexpr uint8_t kLevelSeparator = 0x01;

// Collators by locale text, one set per thread. Making a collator costs several microseconds,
// as much as the rest of a name search, and a store builder makes one key per row; a collator is
// never changed after it is made, so reusing it gives the very same keys. The locales come from
// table settings, so there are few; the set is emptied should a data file name many.
const icu::Collator& collatorFor(std::string_view language, std::string_view collation) {
  constexpr std::size_t kMaxCollators = 32;
  thread_local std::map<ovString, std::unique_ptr<icu::Collator>, std::less<>> collators;
  ovString locale;
  locale.reserve(language.size() + collation.size() + 11);
  locale.append(language).append("@collation=").append(collation);
  if (const auto found = collators.find(locale); found != collators.end()) return *found->second;

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
  if (U_FAILURE(status) || collator == nullptr) {
    throw ovException("Unable to create collator.", locale);
  }
  if (collators.size() >= kMaxCollators) collators.clear();
  return *collators.emplace(std::move(locale), std::move(collator)).first->second;
}

// Appends the primary weights of one unit. A single unit with common secondary and tertiary
// weights has a key of its primary bytes and 5 more; other units (accents, which are ignorable
// at the primary level, or expansions with several weights) differ in length, so the cut is made
// at the separator rather than at a fixed length.
void appendPrimaryWeights(const icu::Collator& collator, char16_t unit, ovString& out) {
  const icu::UnicodeString one(static_cast<UChar>(unit));
  std::array<uint8_t, 32> small;
  int32_t length = collator.getSortKey(one, small.data(), static_cast<int32_t>(small.size()));
  const uint8_t* key = small.data();
  std::vector<uint8_t> large;
  if (length > static_cast<int32_t>(small.size())) {
    large.resize(static_cast<std::size_t>(length));
    length = collator.getSortKey(one, large.data(), length);
    if (length > static_cast<int32_t>(large.size())) return;
    key = large.data();
  }
  for (int32_t i = 0; i < length && key[i] > kLevelSeparator; ++i)
    out.push_back(static_cast<char>(key[i]));
}

icu::UnicodeString utf16(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

ovString searchKey(std::string_view language, std::string_view collation, std::string_view text) {
  const icu::Collator& collator = collatorFor(language, collation);
  const icu::UnicodeString units = utf16(text);
  ovString key;
  ovString weights;
  bool literal = false;
  for (int32_t i = 0; i < units.length(); ++i) {
    const char16_t unit = units.charAt(i);
    // Only units of the first 256 code points can be the ASCII wildcard or escape.
    const char16_t v = unit <= 0xFF ? unit : 0;
    if (v == '%' && !literal) {
      key.push_back('%');
    } else if (v == '\\' && !literal) {
      // An escape: the next unit is literal, the backslash itself adds nothing.
    } else {
      weights.clear();
      appendPrimaryWeights(collator, unit, weights);
      for (const char b : weights) {
        // The search treats "%" and backslash bytes as wildcard and escape; weight bytes that
        // happen to equal them must match only themselves. Escaping the backslash too keeps two
        // such bytes in a row (a doubled letter whose weight is 0x5C) from reading as one.
        if (b == '%' || b == '\\') key.push_back('\\');
        key.push_back(b);
      }
    }
    // The flag follows the unit alone: after an escaped backslash the next unit is literal too.
    literal = v == '\\';
  }
  return key;
}

}  // namespace

ovString sortKey(std::string_view language, std::string_view collation, std::string_view name) {
  const icu::Collator& collator = collatorFor(language, collation);
  const icu::UnicodeString units = utf16(keys::foldedAscii(name));
  ovString key;
  for (int32_t i = 0; i < units.length(); ++i)
    appendPrimaryWeights(collator, units.charAt(i), key);
  return key;
}

ovString collationKey(const CollationSettings& settings, std::string_view text,
                      std::string_view collation) {
  return searchKey(settings.language, collation, text);
}

ovString defaultCollationKey(const CollationSettings& settings, std::string_view text) {
  return searchKey(settings.language, settings.defaultCollation, text);
}

}  // namespace Quorvel_v4
