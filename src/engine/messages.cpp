/*
 * Looks up catalogue texts by message number in one process-wide language, reads a data file's
 * language code from its header, and switches that language; the language is a single atomic id
 * that setLanguage stores with release and every lookup loads once with acquire.
 */
#include "engine/messages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "support/ov_exception.h"
#include "xml/reader.h"
#include "xml/tree.h"

namespace Quorvel_v4 {
namespace {

// Written by setLanguage only; a lookup loads it once, so one text never mixes two languages.
std::atomic<uint16_t> g_messageLanguage{kLanguageNotSet};

// Codes are compared after lower-casing, so every entry is lower case; two codes lead to the same
// Chinese table.
constexpr std::array<std::pair<std::string_view, uint16_t>, 4> kLanguageCodes = {{
    {"en", kLanguageEnglish},
    {"zh", kLanguageChinese},
    {"zh-cn", kLanguageChinese},
    {"ru", kLanguageRussian},
}};

[[noreturn]] void raiseWrongDataFile() {
  throw ovException("Wrong xml data of DataFile.");
}

const message_tables::Language* findLanguage(uint16_t id) {
  for (const message_tables::Language& language : message_tables::languages) {
    if (language.id == id) return &language;
  }
  return nullptr;
}

}  // namespace

std::string_view messageView(int id) {
  const uint16_t languageId = g_messageLanguage.load(std::memory_order_acquire);
  if (languageId == kLanguageNotSet) throw ovException("Localization was not set.");
  const message_tables::Language* language = findLanguage(languageId);
  const auto& ids = message_tables::ids;
  // The binary search needs ids in ascending order; a number not found, or a language id with no
  // table, yields the bare line break.
  const auto found = std::lower_bound(ids.begin(), ids.end(), id);
  if (language == nullptr || found == ids.end() || *found != id) return "\r\n";
  return language->texts[static_cast<std::size_t>(found - ids.begin())];
}

ovString messageText(int id) {
  return ovString(messageView(id));
}

ovString dataFileLanguage(std::string_view headerText) {
  const ovXML_Element root = parseXmlText(headerText, true);
  const ovXML_Element languages = root.child("Languages");
  if (!languages.isValid() || languages.elements().empty()) raiseWrongDataFile();
  const ovXML_Attribute code = languages.elements().front().attribute("code");
  if (!code.isValid()) raiseWrongDataFile();
  return code.value();
}

void setLanguage(std::string_view code) {
  ovString lower(code);
  // Only ASCII letters are folded; every other byte stays as it is.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  uint16_t languageId = kLanguageEnglish;
  for (const auto& [name, id] : kLanguageCodes) {
    // A code that matches no entry leaves English in place.
    if (name == lower) languageId = id;
  }
  g_messageLanguage.store(languageId, std::memory_order_release);
}

uint16_t messageLanguage() {
  return g_messageLanguage.load(std::memory_order_acquire);
}

}  // namespace Quorvel_v4
