/*
 * Tests PrivilegeChecker against a store whose Priv table lists the permitted request names. The
 * checker composes a name such as Request-Interaction-Prescribing from the root, the first family
 * element and its child. checkRequest returns whether the request passes, leaving errorText empty
 * on success or set to a catalogue message or a name followed by one. The expected messages come
 * from the catalogue, so English is set before they are built.
 */
#include "engine/privilege_checker.h"

#include <gtest/gtest.h>

#include "engine/messages.h"
#include "store/store_fixture.h"
#include "xml/reader.h"

namespace Quorvel_v4 {
namespace {

// Each allowed name becomes one row of the Priv table's single Request field.
testing::FixtureStore privilegeStore(const std::vector<std::string>& allowed) {
  storewriter::StoreDeclaration declaration;
  auto& priv = declaration.addTable("Priv", {{"Request", storewriter::FieldKind::kText}});
  for (const std::string& name : allowed)
    priv.addRowInOrder({name});
  return testing::FixtureStore(storewriter::writeStore(declaration));
}

TEST(PrivilegeChecker, ComposesNamesFromTheRequestShape) {
  setLanguage("en");
  const auto store =
      privilegeStore({"Request-Interaction-Prescribing", "Request-Detail-Product",
                      "Request-PatientProfile-Age", "Request-DoseRange", "Request-Content-Image"});
  struct Case {
    const char* request;
    const char* excluded;
    bool allowed;
    std::string error;
  };
  // Only the first family is checked, and within it every child. Food, which is not listed, is
  // refused by its name followed by 1001, while Dosing gives 1003 and Shoe under PatientProfile
  // gives 1034. A missing family or child gives 1003, and a wrong root or an unknown family gives
  // 1005. DoseRange passes with no child, and a listed name passed as excluded is refused.
  const Case cases[] = {
      {"<Request><SysAdmin><Tables/></SysAdmin></Request>", "", true, ""},
      {"<Request><Detail><Product/></Detail></Request>", "", true, ""},
      {"<Request><Detail/></Request>", "", false, messageText(1003)},
      {"<Request/>", "", false, messageText(1003)},
      {"<Query><Detail><Product/></Detail></Query>", "", false, messageText(1005)},
      {"<Request><Unknown/></Request>", "", false, messageText(1005)},
      {"<Request><DoseRange/></Request>", "", true, ""},
      {"<Request><Interaction><Prescribing/></Interaction></Request>", "", true, ""},
      {"<Request><Interaction><Prescribing/><Food/></Interaction></Request>", "", false,
       "Request-Interaction-Food " + messageText(1001)},
      {"<Request><Interaction><Prescribing/><Dosing/></Interaction></Request>", "", false,
       messageText(1003)},
      {"<Request><Interaction/></Request>", "", false, messageText(1003)},
      {"<Request><PatientProfile><Age/></PatientProfile></Request>", "", true, ""},
      {"<Request><PatientProfile><Age/><Shoe/></PatientProfile></Request>", "", false,
       messageText(1034)},
      {"<Request><PatientProfile/></Request>", "", false, messageText(1003)},
      // Only the first family is looked at.
      {"<Request><PatientProfile><Age/></PatientProfile><Interaction><Food/></Interaction>"
       "</Request>",
       "", true, ""},
      {"<Request><Content><Image/></Content></Request>", "Request-Content-Image", false,
       "Request-Content-Image " + messageText(1001)},
      {"<Request><Content><Image/></Content></Request>", "", true, ""},
  };
  for (const Case& c : cases) {
    // A fresh checker for each case, so that errorText cannot carry over from the previous one.
    PrivilegeChecker checker(store.db());
    ASSERT_TRUE(checker.tablePresent());
    EXPECT_EQ(checker.checkRequest(parseXmlText(c.request), c.excluded), c.allowed) << c.request;
    EXPECT_EQ(checker.errorText(), c.error) << c.request;
  }
}

TEST(PrivilegeChecker, StoreWithoutPrivilegeTableHasNone) {
  storewriter::StoreDeclaration declaration;
  declaration.addTable("Other", {{"Request", storewriter::FieldKind::kText}});
  testing::FixtureStore store(storewriter::writeStore(declaration));
  EXPECT_FALSE(PrivilegeChecker(store.db()).tablePresent());
}

}  // namespace
}  // namespace Quorvel_v4
