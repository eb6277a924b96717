// Names in the order of ICU's own collator for a locale, for tests that check collated lists
// against ICU rather than against hand-written expectations.
#pragma once

#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Quorvel_v4::testing {

// `names` in the order of ICU's collator for `locale` (equal names keep their order).
inline std::vector<std::string> icuOrder(const char* locale, std::vector<std::string> names) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale(locale), status));
  EXPECT_TRUE(U_SUCCESS(status));
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    UErrorCode s = U_ZERO_ERROR;
    return collator->compare(icu::UnicodeString::fromUTF8(a), icu::UnicodeString::fromUTF8(b), s) ==
           UCOL_LESS;
  });
  return names;
}

}  // namespace Quorvel_v4::testing
