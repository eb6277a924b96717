/*
 * Checks the message catalogue behind messageText, setLanguage, messageLanguage and
 * dataFileLanguage. Helpers supply the catalogue numbers, a strict UTF-8 decoder and a way to
 * capture an ovException's message. The tests require a single CRLF-terminated, valid UTF-8 line
 * for every catalogue number in each of the three languages, and a bare CRLF for numbers near but
 * outside the catalogue. They also check selected texts byte for byte, each language's script, how
 * codes map to tables, how a header yields its language, and reads racing a language switch. The
 * language is process-wide, so every test sets it before reading.
 */
#include "engine/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

// The catalogue's numbers: 1000 to 1126 without 1006, 1008 and 1056.
std::vector<int> catalogueIds() {
  std::vector<int> ids;
  // The ranges are inclusive and ascending, which keeps the built vector sorted for the binary
  // search in inCatalogue.
  for (const auto& [first, last] : {std::pair{1000, 1005}, std::pair{1007, 1007},
                                    std::pair{1009, 1055}, std::pair{1057, 1126}}) {
    for (int id = first; id <= last; ++id)
      ids.push_back(id);
  }
  return ids;
}

bool inCatalogue(int id) {
  // Built once on the first call; later calls only search it.
  static const std::vector<int> ids = catalogueIds();
  return std::binary_search(ids.begin(), ids.end(), id);
}

// The code points of `text`, or nothing when it is not well-formed UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included).
std::optional<std::u32string> decodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte fixes the sequence length. Bytes 0x80 to 0xC1 are continuation bytes or
    // overlong two-byte leads, and 0xF5 and above would start values past U+10FFFF, so both map to
    // length 0 and are rejected. Example: 0xD0 gives length 2.
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    // This check also rejects a sequence cut off at the end of the text.
    if (length == 0 || i + length > text.size()) return std::nullopt;
    // Masks off the length marker bits of the lead. For length 2 the mask is 0x7F >> 2 = 0x1F,
    // keeping the five payload bits of a 110xxxxx lead; for length 4 it is 0x07.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    // The smallest value each length may encode; anything lower is an overlong form. Example: E0
    // 80 80 decodes to 0, which is under 0x800, so it is rejected. Surrogates D800 to DFFF are
    // refused as well.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out.push_back(c);
    i += length;
  }
  return out;
}

// Returns the message of an ovException thrown by the call, or an empty string when the call
// returns normally; exceptions of other types propagate.
std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ovException& e) {
    return e.message();
  }
  return "";
}

TEST(Messages, EveryCatalogueNumberHasATextInEveryLanguageAndNoOtherNumberHasOne) {
  for (const char* code : {"en", "ru", "zh"}) {
    setLanguage(code);
    // The scan reaches ten numbers below the catalogue and nine above it, so a text that appears
    // outside the listed ranges fails the test.
    for (int id = 990; id <= 1135; ++id) {
      const ovString text = messageText(id);
      if (!inCatalogue(id)) {
        // A number outside the catalogue yields only the line terminator, not an exception.
        EXPECT_EQ(text, "\r\n") << code << " " << id;
        continue;
      }
      ASSERT_GT(text.size(), 2u) << code << " " << id;
      // The body is the text without its last two bytes. The next checks require those two bytes
      // to be CRLF and the body to hold no other CR or LF, so each message is exactly one line.
      const std::string_view body = std::string_view(text).substr(0, text.size() - 2);
      EXPECT_EQ(text.substr(body.size()), "\r\n") << code << " " << id;
      EXPECT_EQ(body.find_first_of("\r\n"), std::string_view::npos) << code << " " << id;
      EXPECT_TRUE(decodeUtf8(body).has_value()) << code << " " << id;
    }
  }
}

// Texts are compared exactly as they stand, including the double space in 1045 and the space
// before the line end in 1078.
TEST(Messages, TextsGivenByTheInterfaceMatchByteForByte) {
  struct Case {
    const char* code;
    int id;
    std::string_view text;
  };
  const Case cases[] = {
      {"en", 1001, "request is not allowed to access.\r\n"},
      {"en", 1004, "Invalid child elemnt for patient profile.\r\n"},
      {"en", 1045,
       "Patient is less than 15 years;  this module only caters to women of childbearing age "
       "(15-44 years).\r\n"},
      {"en", 1053, "Unknow gender in patient profile.\r\n"},
      {"en", 1078, "Overdose! Recommended maximum dose is \r\n"},
      {"en", 1090, "day(s)\r\n"},
      {"en", 1124, "per day\r\n"},
      {"ru", 1001, "данный запрос запрещен к доступу.\r\n"},
      {"ru", 1003, "Неверный запрос; Необходимый дочерний элемент не найден.\r\n"},
      {"ru", 1005, "Неверный запрос.\r\n"},
      {"ru", 1013, "Неверный запрос.\r\n"},
      {"ru", 1034, "Неверный дочерний элемент для профиля пациента.\r\n"},
      {"zh", 1001, "要求不允许访问。\r\n"},
      {"zh", 1003, "无效的请求文件; 必需的子元素没有找到。\r\n"},
      {"zh", 1005, "无效的请求文件。\r\n"},
      {"zh", 1013, "无效的请求。\r\n"},
      {"zh", 1034, "无效的病人资料的子元素。\r\n"},
  };
  for (const Case& c : cases) {
    setLanguage(c.code);
    EXPECT_EQ(messageText(c.id), c.text) << c.code << " " << c.id;
  }
}

// A row copied untranslated, or a file compiled in under the wrong language id, shows up as a
// text in the wrong script.
TEST(Messages, EachLanguageIsWrittenInItsOwnScript) {
  // English must be pure ASCII, while Russian and Chinese need only one Cyrillic or Han code point
  // each, since their texts also hold ASCII punctuation and the CRLF.
  const auto isAscii = [](char32_t c) { return c < 0x80; };
  const auto isCyrillic = [](char32_t c) { return c >= 0x400 && c <= 0x4FF; };
  const auto isHan = [](char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; };
  for (const int id : catalogueIds()) {
    setLanguage("en");
    const auto english = decodeUtf8(messageText(id));
    ASSERT_TRUE(english.has_value()) << id;
    EXPECT_TRUE(std::all_of(english->begin(), english->end(), isAscii)) << id;
    setLanguage("ru");
    const auto russian = decodeUtf8(messageText(id));
    ASSERT_TRUE(russian.has_value()) << id;
    EXPECT_TRUE(std::any_of(russian->begin(), russian->end(), isCyrillic)) << id;
    setLanguage("zh");
    const auto chinese = decodeUtf8(messageText(id));
    ASSERT_TRUE(chinese.has_value()) << id;
    EXPECT_TRUE(std::any_of(chinese->begin(), chinese->end(), isHan)) << id;
  }
}

TEST(Messages, LanguageCodesSelectTheirTableAndAnyOtherCodeSelectsEnglish) {
  struct Case {
    std::string_view code;
    uint16_t language;
    std::string_view text1013;
  };
  // Codes match without regard to case but must match whole: ZH-CN, zh-cn and zh select Chinese.
  // zh-tw, a leading space and a NUL after ru fall back to English, as do unknown and empty codes.
  const Case cases[] = {
      {"ZH-CN", kLanguageChinese, "无效的请求。\r\n"},
      {"zh-cn", kLanguageChinese, "无效的请求。\r\n"},
      {"zh", kLanguageChinese, "无效的请求。\r\n"},
      {"ru", kLanguageRussian, "Неверный запрос.\r\n"},
      {"Ru", kLanguageRussian, "Неверный запрос.\r\n"},
      {"EN", kLanguageEnglish, "Invalid Request.\r\n"},
      {"de", kLanguageEnglish, "Invalid Request.\r\n"},
      {"", kLanguageEnglish, "Invalid Request.\r\n"},
      {"zh-tw", kLanguageEnglish, "Invalid Request.\r\n"},
      {" ru", kLanguageEnglish, "Invalid Request.\r\n"},
      {std::string_view("ru\0", 3), kLanguageEnglish, "Invalid Request.\r\n"},
  };
  for (const Case& c : cases) {
    // Start from another language so that a code that changes nothing cannot pass.
    setLanguage(c.language == kLanguageEnglish ? "ru" : "en");
    setLanguage(c.code);
    EXPECT_EQ(messageLanguage(), c.language) << "'" << c.code << "'";
    EXPECT_EQ(messageText(1013), c.text1013) << "'" << c.code << "'";
  }
}

TEST(Messages, DataFileLanguageIsTheCodeOfTheFirstLanguagesEntry) {
  struct Case {
    const char* what;
    std::string_view header;
    const char* code;  // nullptr: "Wrong xml data of DataFile."
  };
  // The code is taken from the first child of the first Languages element directly under the root;
  // whitespace text before that child is skipped and an empty code is returned as it is. Any other
  // shape throws, including a first child without a code when a later one has it.
  const Case cases[] = {
      {"data file header, closed",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Datafile buildID=\"7\"><Title>T</Title>"
       "<Languages><Language code=\"ZH-CN\" name=\"Chinese\"/></Languages></Datafile>",
       "ZH-CN"},
      {"first entry wins",
       "<Datafile><Languages><Language code=\"ru\"/><Language code=\"en\"/></Languages></Datafile>",
       "ru"},
      {"text before the first entry",
       "<Datafile><Languages>\n  <L code=\"en\"/></Languages></Datafile>", "en"},
      {"first Languages wins",
       "<D><Languages><L code=\"zh\"/></Languages><Languages><L code=\"ru\"/></Languages></D>",
       "zh"},
      {"empty code", "<D><Languages><L code=\"\"/></Languages></D>", ""},
      {"no Languages", "<Datafile><Title>T</Title></Datafile>", nullptr},
      {"Languages below another element",
       "<Datafile><Info><Languages><L code=\"en\"/></Languages></Info></Datafile>", nullptr},
      {"empty Languages", "<Datafile><Languages/></Datafile>", nullptr},
      {"Languages with text only", "<Datafile><Languages>en</Languages></Datafile>", nullptr},
      {"entry without code", "<Datafile><Languages><L name=\"en\"/></Languages></Datafile>",
       nullptr},
      {"only a later entry has a code",
       "<Datafile><Languages><L/><L code=\"en\"/></Languages></Datafile>", nullptr},
      {"code on Languages itself", "<Datafile><Languages code=\"en\"/></Datafile>", nullptr},
      {"empty text", "", nullptr},
      {"not XML", "Languages code=en", nullptr},
  };
  for (const Case& c : cases) {
    ovString code;
    // The lambda assigns code only when no exception escapes, so code is compared only on the
    // success branch.
    const std::string error = errorOf([&] { code = dataFileLanguage(c.header); });
    if (c.code == nullptr) {
      EXPECT_EQ(error, "Wrong xml data of DataFile.") << c.what;
    } else {
      EXPECT_EQ(error, "") << c.what;
      EXPECT_EQ(code, c.code) << c.what;
    }
  }
}

// Lookups on several threads while another thread keeps switching the language: every text read
// is wholly one language's text for that number.
TEST(Messages, SwitchingLanguageWhileOthersReadNeverMixesTexts) {
  const int ids[] = {1001, 1045, 1063, 1078, 1124};
  const char* const codes[] = {"en", "ru", "zh"};
  // For each id, the texts in all three languages, gathered on one thread before any reader
  // starts.
  std::vector<std::vector<ovString>> expected;  // [id][language]
  for (const int id : ids) {
    expected.emplace_back();
    for (const char* code : codes) {
      setLanguage(code);
      expected.back().push_back(messageText(id));
    }
  }

  constexpr int kReaders = 4;
  std::atomic<bool> done{false};
  // Lets the main thread start switching only once every reader has entered its loop, so that the
  // switches overlap the reads.
  std::atomic<int> started{0};
  std::atomic<int> mixed{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      ++started;
      while (!done.load()) {
        for (std::size_t i = 0; i < std::size(ids); ++i) {
          const ovString text = messageText(ids[i]);
          const auto& options = expected[i];
          // A text that matches none of the three languages for its id is counted; the count is
          // checked once on the main thread after the join.
          if (std::find(options.begin(), options.end(), text) == options.end()) ++mixed;
        }
      }
    });
  }
  while (started.load() < kReaders)
    std::this_thread::yield();
  // Cycles en, ru and zh 20000 times; done is set only afterwards, and readers keep reading until
  // they see it.
  for (int round = 0; round < 20000; ++round)
    setLanguage(codes[round % 3]);
  done = true;
  for (std::thread& t : readers)
    t.join();
  EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace Quorvel_v4
