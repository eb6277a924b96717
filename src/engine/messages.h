// The message catalogue: every user-facing error and warning text of the engine, by number.
//
// The catalogue holds messages 1000 to 1126 (with a few unused numbers) in English, Russian and
// Simplified Chinese, each language under its Windows language id: English 1033, Simplified
// Chinese 2052, and Russian under 1031, which is the id of German but has always held the Russian
// table. The texts are compiled in from resources/messages, one file per language, and never
// change at run time.
//
// One message language holds for the whole process. It is unset until the first setLanguage,
// which Initialize calls with the data file's language code; a later Initialize of any engine
// switches it for all engines. All functions may be called from any thread at any time: the
// language is one atomic value and a lookup reads it once, so a text is always wholly in one
// language even while another thread switches it.
//
// Errors: messageText raises ovException "Localization was not set." before the first
// setLanguage; dataFileLanguage raises "Wrong xml data of DataFile.". Nothing else raises except
// std::bad_alloc.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "support/ov_string.h"

namespace Quorvel_v4 {

// Language ids of the catalogue's tables, and the message language before any setLanguage.
inline constexpr uint16_t kLanguageEnglish = 1033;
inline constexpr uint16_t kLanguageRussian = 1031;
inline constexpr uint16_t kLanguageChinese = 2052;
inline constexpr uint16_t kLanguageNotSet = 0xFFFF;

// The text of message `id` in the message language, ending in "\r\n" as every catalogue text
// does; callers insert it as it stands. Numbers outside the catalogue yield "\r\n" alone, so the
// shape of an answer never depends on whether a number exists. Raises "Localization was not set."
// while no language is set.
ovString messageText(int id);
// The same text in place: the catalogue is compiled in, so the view stays valid for the life of
// the process. For answers that copy many texts.
std::string_view messageView(int id);

// The language code of a data file: the `code` attribute of the first element inside `Languages`
// under the root of `headerText` (the data file header, closed). Raises "Wrong xml data of
// DataFile." when `Languages`, an element inside it, or its `code` is missing.
ovString dataFileLanguage(std::string_view headerText);

// Sets the message language for the whole process from a language code: "en" is English, "zh"
// and "zh-cn" Simplified Chinese, "ru" Russian, compared after lower-casing ASCII letters; any
// other code, the empty one included, selects English.
void setLanguage(std::string_view code);

// The current message language id: one of the kLanguage constants above.
uint16_t messageLanguage();

// ---- Generated tables behind messageText; clients may ignore what follows. ----

namespace message_tables {

// One language of the catalogue: `texts[i]` is the text of message `ids[i]`, with its "\r\n".
struct Language {
  uint16_t id;
  std::span<const std::string_view> texts;
};

// Message numbers in ascending order, the same in every language.
extern const std::span<const int> ids;
extern const std::span<const Language> languages;

}  // namespace message_tables
}  // namespace Quorvel_v4
