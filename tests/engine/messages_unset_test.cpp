// Runs as a program of its own: the message language is process-wide and, once set, can never
// be unset again, so the state before the first setLanguage exists only in a fresh process.
#include <gtest/gtest.h>

#include "engine/messages.h"
#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

std::string lookupError(int id) {
  try {
    messageText(id);
  } catch (const ovException& e) {
    return e.message();
  }
  return "";
}

TEST(MessagesBeforeAnyLanguage, LookupsFailUntilTheFirstLanguageIsSet) {
  EXPECT_EQ(messageLanguage(), kLanguageNotSet);
  EXPECT_EQ(lookupError(1001), "Localization was not set.");
  EXPECT_EQ(lookupError(5), "Localization was not set.");
  // Reading a data file's language does not set it.
  EXPECT_EQ(dataFileLanguage("<D><Languages><L code=\"ru\"/></Languages></D>"), "ru");
  EXPECT_EQ(lookupError(1001), "Localization was not set.");

  setLanguage("de");
  EXPECT_EQ(messageLanguage(), kLanguageEnglish);
  EXPECT_EQ(messageText(1001), "request is not allowed to access.\r\n");
}

}  // namespace
}  // namespace Quorvel_v4
