#include "collation/collation_key.h"

#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "store/range.h"

namespace Quorvel_v4 {
namespace {

CollationSettings settingsFor(const std::string& language, const std::string& collation) {
  CollationSettings s;
  s.language = language;
  s.defaultCollation = collation;
  return s;
}

// `key` with a backslash before each "%" and backslash byte, as search keys carry their weights.
std::string escaped(const std::string& key) {
  std::string out;
  for (const char c : key) {
    if (c == '%' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// `names` in the order ICU's own collator puts them, comparing primary weights only.
std::vector<std::string> icuOrder(const std::string& locale, std::vector<std::string> names) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  collator->setStrength(icu::Collator::PRIMARY);
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    UErrorCode s = U_ZERO_ERROR;
    return collator->compare(icu::UnicodeString::fromUTF8(a), icu::UnicodeString::fromUTF8(b), s) ==
           UCOL_LESS;
  });
  return names;
}

// `names` in the byte order of their stored keys, as a collation index holds them.
std::vector<std::string> keyOrder(const std::string& language, const std::string& collation,
                                  std::vector<std::string> names) {
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    return sortKey(language, collation, a) < sortKey(language, collation, b);
  });
  return names;
}

TEST(CollationKey, ChineseIndicesFollowIcuPinyinAndStrokeOrder) {
  // Keys weigh each character on its own, so names whose order ICU decides by a reading of a
  // whole word (a polyphonic character such as the first of "chongqing") are left out.
  const std::vector<std::string> names = {"上海", "北京", "广州", "天津", "一号",
                                          "十堰", "西安", "南京", "长沙"};
  const auto pinyin = keyOrder("zh", "pinyin", names);
  const auto stroke = keyOrder("zh", "stroke", names);
  EXPECT_EQ(pinyin, icuOrder("zh@collation=pinyin", names));
  EXPECT_EQ(stroke, icuOrder("zh@collation=stroke", names));
  // The two orders really differ, and in the way ICU orders the two cities on their own.
  EXPECT_NE(pinyin, stroke);
  const auto position = [](const std::vector<std::string>& v, const std::string& name) {
    return std::find(v.begin(), v.end(), name) - v.begin();
  };
  const std::vector<std::string> pair = {"北京", "上海"};
  EXPECT_EQ(position(pinyin, "北京") < position(pinyin, "上海"),
            icuOrder("zh@collation=pinyin", pair).front() == "北京");
  EXPECT_EQ(position(stroke, "北京") < position(stroke, "上海"),
            icuOrder("zh@collation=stroke", pair).front() == "北京");
}

TEST(CollationKey, StoredKeysIgnoreCaseAndAccents) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      {"Aspirin", "aspirin", true}, {"café", "cafe", true},
      {"cafe\u0301", "cafe", true},  // a combining accent is ignorable: it adds no weight
      {"cafe", "cafd", false},      {"ab", "a b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(sortKey("en", "standard", c.a) == sortKey("en", "standard", c.b), c.same);
  }
  EXPECT_EQ(sortKey("en", "standard", ""), "");
}

TEST(CollationKey, SearchKeysFindStoredNamesByPrefix) {
  struct Case {
    std::string language;
    std::string collation;
    std::string search;  // folded, as name searches pass it
    std::string name;
    bool found;
  };
  const Case cases[] = {
      {"en", "standard", "asp", "Aspirin", true},
      {"en", "standard", "asp", "Paracetamol", false},
      {"en", "standard", "aspirin", "Aspirin", true},
      {"en", "standard", "aspirin c", "Aspirin", false},
      // In the root order "z" weighs 0x5C, a backslash: doubled it must not read as one escape.
      {"en", "standard", "pizz", "Pizza", true},
      {"en", "standard", "pizz", "Pizarro", false},
      {"en", "standard", "p%a", "Pizza", true},
      {"en", "standard", "p%q", "Pizza", false},
      {"en", "standard", "50\\%", "50% Glucose", true},
      {"en", "standard", "50\\%", "500 mg", false},
      {"en", "standard", "a\\b", "Ab", true},  // the escape itself adds nothing
      {"zh", "pinyin", "北", "北京", true},
      {"zh", "pinyin", "北京", "北海", false},
      {"zh", "pinyin", "%京", "南京", true},
      {"zh", "stroke", "上", "上海", true},
      {"zh", "stroke", "上", "北京", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collation + " '" + c.search + "' in '" + c.name + "'");
    const std::string key = collationKey(settingsFor(c.language, "x"), c.search, c.collation);
    const std::string stored = sortKey(c.language, c.collation, c.name);
    EXPECT_EQ(ovRange::likeMatch(key + "%", stored), c.found);
  }
}

TEST(CollationKey, WildcardsAndEscapesTakeTheirPlaceAmongTheWeights) {
  const CollationSettings settings = settingsFor("en", "standard");
  const auto key = [&](const std::string& text) { return defaultCollationKey(settings, text); };
  const auto stored = [](const std::string& name) { return sortKey("en", "standard", name); };
  EXPECT_EQ(key("ab%"), key("ab") + "%");
  EXPECT_EQ(key("a%b"), key("a") + "%" + key("b"));
  EXPECT_EQ(key("%%"), "%%");
  EXPECT_EQ(key("a\\%b"), escaped(stored("a%b")));
  // After an escaped backslash the next unit stays literal as well.
  EXPECT_EQ(key("a\\\\%"), escaped(stored("a\\%")));
  EXPECT_EQ(key("\\"), "");
}

TEST(CollationKey, UnitsWithLongKeysKeepAllTheirPrimaryWeights) {
  // One unit that expands to a whole phrase: its sort key is far longer than a letter's.
  const std::string ligature = "\uFDFA";
  const std::string longKey = sortKey("en", "standard", ligature);
  const std::string withLetter = sortKey("en", "standard", ligature + "a");
  EXPECT_GT(longKey.size(), 10u);
  EXPECT_EQ(withLetter, longKey + sortKey("en", "standard", "a"));
  EXPECT_EQ(longKey.find('\x01'), std::string::npos);
}

}  // namespace
}  // namespace Quorvel_v4
