/*
 * Tests the health issue lists against a small fixture store of three issues and their codes.
 * Issues are found by name, reference or a code of a given type, and the codes of one issue are
 * filtered by type. healthStore writes the issue table and a code table from a list of Code rows,
 * so the shared store() and a store with a duplicated code row differ only in those rows. Each
 * case runs a List request through runList and compares entry names, totals or error messages.
 */
#include "lists/health_issue_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/list_harness.h"
#include "store/store_fixture.h"

namespace Quorvel_v4 {
namespace {

using storewriter::FieldKind;
using storewriter::StoreDeclaration;
using testing::attributeOf;
using testing::FixtureStore;
using testing::message;
using testing::ref;
using testing::runList;
using Names = std::vector<std::string>;

enum : unsigned { kIssue = 1, kConcept };

// One code row: issue number, code text, code type, and the number given to ref under kConcept for
// ICRef.
struct Code {
  unsigned issue;
  const char* code;
  const char* type;
  unsigned conceptRef;
};

// Asthma (1) has codes of three types, one of them (X1) also a local code of hypertension (2);
// J45 is also a code of chronic bronchitis (3).
const Code kCodes[] = {
    {1, "J45", "ICD10", 1}, {1, "195967001", "SNOMED", 1}, {1, "J45.9", "ICD10", 1},
    {1, "X1", "OTHER", 1},  {2, "I10", "ICD10", 2},        {2, "X1", "LOCAL", 2},
    {3, "J45", "ICD10", 3},
};

StoreDeclaration healthStore(const std::vector<Code>& codes) {
  StoreDeclaration d;
  auto& issues = d.addTable("ListHea", {{"HeaRef", FieldKind::kReference},
                                        {"HeaName", FieldKind::kText},
                                        {"Data", FieldKind::kText}});
  // Issue n is named names[n - 1]: 1 Asthma, 2 Hypertension, 3 Chronic bronchitis, the numbers
  // kCodes refers to.
  const char* names[] = {"Asthma", "Hypertension", "Chronic bronchitis"};
  for (unsigned n = 1; n <= 3; ++n) {
    issues.addRowInOrder({ref(kIssue, n), names[n - 1],
                          "<HealthIssue name=\"" + std::string(names[n - 1]) + "\"/>"});
  }
  issues.addIndex({"HeaRef", {"HeaRef"}});
  issues.addIndex({"HeaName", {"HeaName"}});

  auto& codeTable = d.addTable("ListHeaC", {{"HeaRef", FieldKind::kReference},
                                            {"Code", FieldKind::kText},
                                            {"CodeType", FieldKind::kText},
                                            {"ICRef", FieldKind::kReference},
                                            {"Data", FieldKind::kText}});
  for (const Code& c : codes) {
    codeTable.addRowInOrder({ref(kIssue, c.issue), c.code, c.type, ref(kConcept, c.conceptRef),
                             "<HealthIssueCode name=\"" + std::string(c.code) + "\"/>"});
  }
  codeTable.addIndex({"HeaRef", {"HeaRef", "CodeType"}, {"CodeType"}});
  // The two rows of the duplicated store agree on every field of this index's key.
  codeTable.addIndex({"Code", {"Code", "CodeType", "HeaRef", "ICRef"}, {"Code", "CodeType"}});
  return d;
}

// Built once from kCodes and shared by the tests.
const FixtureStore& store() {
  static const FixtureStore s(healthStore({std::begin(kCodes), std::end(kCodes)}));
  return s;
}

TEST(HealthIssueList, IssuesByNameReferenceOrCode) {
  struct Case {
    std::string criteria;  // the content of "HealthIssue"
    Names names;
  };
  const auto byCode = [](const char* code, const char* type) {
    return "<ByHealthIssueCode code=\"" + std::string(code) + "\" codeType=\"" + type + "\"/>";
  };
  // J45 of type ICD10 belongs to issues 1 and 3, so both are listed. X1 belongs to issue 2 as
  // LOCAL and to issue 1 as OTHER, so the type picks the issue.
  const Case cases[] = {
      {"<ByName>ASTH</ByName>", {"Asthma"}},
      {"<ByReference reference=\"" + ref(kIssue, 2) + "\"/>", {"Hypertension"}},
      {byCode("J45", "ICD10"), {"Asthma", "Chronic bronchitis"}},
      {byCode("X1", "LOCAL"), {"Hypertension"}},
      {byCode("X1", "OTHER"), {"Asthma"}},
      {byCode("x1", "OTHER"), {}},  // codes are raw: letter case counts
      {byCode("J45", "ICD9"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.criteria);
    const auto answer =
        runList(store().db(), "<List><HealthIssue>" + c.criteria + "</HealthIssue></List>");
    ASSERT_EQ(answer.error, "");
    EXPECT_EQ(attributeOf(answer.entries), c.names);
  }
}

TEST(HealthIssueList, CodesOfAnIssueAreListedOnceEachSortedByCode) {
  struct Case {
    std::string type;  // the "codeType" attribute, or empty for none
    Names codes;
  };
  // Codes sort in byte order, digits before capitals: 195967001, J45, J45.9, X1. LOCAL gives
  // nothing because issue 1's X1 is of type OTHER; the LOCAL X1 belongs to issue 2.
  const Case cases[] = {
      {"", {"195967001", "J45", "J45.9", "X1"}},
      {"ICD10", {"J45", "J45.9"}},
      {"SNOMED", {"195967001"}},
      {"LOCAL", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // An empty type leaves out the codeType attribute, and all four codes of issue 1 come back.
    const std::string type = c.type.empty() ? "" : " codeType=\"" + c.type + "\"";
    const auto answer =
        runList(store().db(), "<List><HealthIssueCode><ByHealthIssue reference=\"" +
                                  ref(kIssue, 1) + "\"" + type + "/></HealthIssueCode></List>");
    ASSERT_EQ(answer.error, "");
    EXPECT_EQ(attributeOf(answer.entries), c.codes);
    EXPECT_EQ(answer.total, std::to_string(c.codes.size()));
  }
}

TEST(HealthIssueList, MissingCriteriaAndDuplicateCodesFail) {
  // A store of its own holds the same J45 code twice for issue 1; listing its codes must fail with
  // message 1012 rather than list J45 twice.
  const FixtureStore duplicated(healthStore({{1, "J45", "ICD10", 1}, {1, "J45", "ICD10", 1}}));
  struct Case {
    const FixtureStore* store;
    std::string list;
    std::string error;
  };
  // A HealthIssue with no criterion, a HealthIssueCode with none, and a ByHealthIssue with no
  // reference each fail with message 1013.
  const Case cases[] = {
      {&store(), "<List><HealthIssue/></List>", message(1013)},
      {&store(), "<List><HealthIssueCode/></List>", message(1013)},
      {&store(), "<List><HealthIssueCode><ByHealthIssue/></HealthIssueCode></List>", message(1013)},
      {&duplicated,
       "<List><HealthIssueCode><ByHealthIssue reference=\"" + ref(kIssue, 1) +
           "\"/></HealthIssueCode></List>",
       message(1012)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(runList(c.store->db(), c.list).error, c.error);
  }
}

}  // namespace
}  // namespace Quorvel_v4
