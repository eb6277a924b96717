// The screening request model: what parseInteraction and parsePatientProfile make of a request
// (items and their order, descriptors, forms, dosings, routes and route errors, health issues,
// allergies, the flags and the duplicate therapy level), what makes a request unusable, and how
// route errors and failures come back in a complete answer.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/well_formed.h"
#include "engine/messages.h"
#include "engine/request_numbers.h"
#include "screening/item_kinds.h"
#include "screening/screening_request.h"
#include "screening/screening_store.h"
#include "support/ov_exception.h"
#include "xml/reader.h"

namespace Quorvel_v4::testing::screening {
namespace {

// Builds screening requests as XML text from small string helpers and parses them the way the
// screening driver does, through parse and failureOf. The tests then check the fields of the
// resulting ScreeningRequest, the number helpers of request_numbers, and the messages that
// unusable requests raise. The last group runs whole requests through a ScreeningEngine over the
// small ScreeningStore built by store(), and compares the Interaction part of the answer, or its
// exception information. The k constants are references that all tests share. Each test builds and
// parses its own text, so the tests share no parsed state.
const std::string kA = ref("05", "A");
const std::string kB = ref("05", "B");
const std::string kC = ref("05", "C");
const std::string kD = ref("05", "D");
const std::string kE = ref("05", "E");
const std::string kF = ref("05", "F");
const std::string kG = ref("05", "10");
const std::string kH = ref("05", "11");
const std::string kR1 = ref("0C", "1");
const std::string kR2 = ref("0C", "2");
const std::string kR3 = ref("0C", "3");

// Turns reference text into an ovGUID, so that maps and sets keyed by ovGUID can be looked up with
// the k texts.
ovGUID guid(std::string_view text) {
  return ovGUID::fromText(text);
}

// A request parsed as the screening driver parses it, with its tree.
struct Parsed {
  // The parsed tree is held in the same object as the request built from it, so both live exactly
  // as long as the test's Parsed value.
  ovXML_Element root;
  ScreeningRequest request;
};

// Parses "<Request><Interaction>interaction</Interaction>[<PatientProfile>profile</...>]".
Parsed parse(std::string_view interaction, std::optional<std::string_view> profile = {}) {
  // Called before every parse, so each test runs under the same language whatever ran before it.
  setLanguage("en");
  std::string text = "<Request><Interaction>" + std::string(interaction) + "</Interaction>";
  if (profile) text += "<PatientProfile>" + std::string(*profile) + "</PatientProfile>";
  text += "</Request>";
  Parsed p;
  // The Interaction part and the optional profile are parsed into one tree, and both are looked up
  // as children of its root.
  p.root = parseXmlText(text);
  p.request = parseInteraction(p.root.child("Interaction", true));
  // The profile is parsed only when the element exists. An empty profile string still yields an
  // empty PatientProfile element, so parsePatientProfile runs for it, which is why the "empty
  // profile" case below differs from the "no profile" case.
  if (const ovXML_Element e = p.root.child("PatientProfile"); e.isValid()) {
    parsePatientProfile(p.request, e);
  }
  return p;
}

// The message of the ovException parsing raises; empty when it raises nothing.
std::string failureOf(std::string_view interaction, std::optional<std::string_view> profile = {}) {
  // Only ovException is caught. Any other exception leaves failureOf and fails the test. An empty
  // result therefore means parsing finished, and the cases that expect "" use it to assert that a
  // request is accepted.
  try {
    parse(interaction, profile);
  } catch (const ovException& e) {
    return std::string(e.message());
  }
  return {};
}

// Builds an element with its reference attribute first, then the extra attributes, self-closing
// when it has no children. For example, item("Product", kA, "<Form/>", "name=\"x\"") gives
// <Product reference="..." name="x"><Form/></Product>. Text is pasted verbatim, so callers write
// entities such as &amp; themselves.
std::string item(std::string_view element, const std::string& reference,
                 std::string_view children = {}, std::string_view attributes = {}) {
  std::string text = "<" + std::string(element) + " reference=\"" + reference + "\"";
  if (!attributes.empty()) text += " " + std::string(attributes);
  if (children.empty()) return text + "/>";
  return text + ">" + std::string(children) + "</" + std::string(element) + ">";
}

std::string product(const std::string& reference, std::string_view children = {}) {
  return item("Product", reference, children);
}

std::string prescribing(std::string_view items) {
  return "<Prescribing>" + std::string(items) + "</Prescribing>";
}

std::string routeByReference(const std::string& reference) {
  return "<RouteOfAdministration reference=\"" + reference + "\"/>";
}

std::string routeByName(std::string_view name) {
  return "<RouteOfAdministration name=\"" + std::string(name) + "\"/>";
}

// The references of the item entries in entry order, as text, so failures print readable values
// and repeated references stay visible.
std::vector<std::string> itemReferences(const ScreeningRequest& r) {
  std::vector<std::string> out;
  for (const ItemEntry& e : r.items)
    out.push_back(e.reference.toText());
  return out;
}

// Converts to text. The resulting std::set<std::string> is ordered by text, so comparisons do not
// depend on how ovGUID orders its values.
std::set<std::string> texts(const std::set<ovGUID>& set) {
  std::set<std::string> out;
  for (const ovGUID& g : set)
    out.insert(g.toText());
  return out;
}

// ---- Items, descriptors, forms and dosings ----

TEST(ScreeningRequest, ItemsKeepRequestOrderPrescribingThenPrescribedThenTheProfiles) {
  // Prescribed is written first but read after Prescribing; white space between items is no item.
  const Parsed p =
      parse("<Prescribed>" + product(kG) + "</Prescribed>\n<Prescribing>\n  " + product(kA) +
                "\n  " + item("GGPI", kB) + item("GenericItem", kC) + item("SpecificItem", kD) +
                item("ActiveComposition", kE) + item("ActiveCompositionGroup", kF) +
                item("Product", kA, {}, "name=\"Later\"") + "\n</Prescribing>",
            "<Prescribed>" + item("SpecificItem", kH) + "</Prescribed>");
  // Nine entries: the seven Prescribing items in document order, kA twice among them, then kG from
  // Interaction's Prescribed, then kH from the profile's Prescribed. There are only eight distinct
  // references, hence eight descriptors below.
  EXPECT_EQ(itemReferences(p.request),
            (std::vector<std::string>{kA, kB, kC, kD, kE, kF, kA, kG, kH}));
  // One descriptor per reference: the later item of a repeated reference replaces the earlier.
  EXPECT_EQ(p.request.descriptors.size(), 8u);
  // The second kA item carried name="Later", and its descriptor replaced that of the first.
  EXPECT_EQ(p.request.descriptor(guid(kA)).name, "Later");
  for (const ItemEntry& e : p.request.items)
    EXPECT_TRUE(e.routes.empty());
}

TEST(ScreeningRequest, DescriptorsCarryKindCodeNameAndWhetherARouteWasGiven) {
  struct Case {
    std::string element;
    std::string attributes;
    std::string children;
    std::string_view code;
    std::string name;
    bool routeGiven;
  };
  // Each case places a single item under kA. The code is the descriptor's kindCode for that
  // element name, and the name is the attribute value after entity decoding.
  const Case cases[] = {
      {"Product", "", "", "PRO", "", false},
      {"GGPI", "name=\"Ggpi 5\"", "", "GGPI", "Ggpi 5", false},
      {"GenericItem", "name=\"\"", "", "GI", "", false},
      {"SpecificItem", "name=\"A &amp; B &lt;1&gt;\"", "", "SI", "A & B <1>", false},
      {"ActiveComposition", "", "<Form name=\"Tablet\"/>", "AC", "", false},
      // A route element without attributes stores no route, but a route was given.
      {"ActiveCompositionGroup", "", "<RouteOfAdministration/>", "ACG", "", true},
      {"Product", "", routeByReference(kR1), "PRO", "", true},
      {"Product", "", routeByName("Oral"), "PRO", "", true},
      // Unknown children of an item are ignored.
      {"Product", "name=\"P\"", "<Strength/><Other name=\"x\"/>", "PRO", "P", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element + " " + c.attributes + c.children);
    // A fresh request per case, so descriptors of earlier cases cannot leak into later ones.
    const Parsed p = parse(prescribing(item(c.element, kA, c.children, c.attributes)));
    const ItemDescriptor& d = p.request.descriptor(guid(kA));
    EXPECT_EQ(d.kindCode, c.code);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.routeGiven, c.routeGiven);
  }
}

TEST(ScreeningRequest, ALaterItemOfTheSameReferenceReplacesTheWholeDescriptor) {
  // The first kA item has a name and a route; the second has neither.
  const Parsed p = parse(
      prescribing(item("Product", kA, routeByReference(kR1), "name=\"First\"") + item("GGPI", kA)));
  const ItemDescriptor& d = p.request.descriptor(guid(kA));
  // Every field comes from the later GGPI item: its kind, its missing name, and no route flag.
  // Nothing is merged from the first item.
  EXPECT_EQ(d.kindCode, "GGPI");
  EXPECT_EQ(d.name, "");
  EXPECT_FALSE(d.routeGiven);
  // The routes stay with the entry that gave them.
  ASSERT_EQ(p.request.items.size(), 2u);
  EXPECT_EQ(texts(p.request.items[0].routes), (std::set<std::string>{kR1}));
  EXPECT_TRUE(p.request.items[1].routes.empty());
}

TEST(ScreeningRequest, FormsAreKeptPerItemWithTheAttributesGiven) {
  const std::string kTablet = ref("0F", "1");
  const std::string kSyrup = ref("0F", "2");
  const Parsed p = parse(
      prescribing(product(kA, "<Form name=\"Tablet\"/>") +
                  product(kB, "<Form reference=\"" + kTablet + "\"/>") +
                  product(kC, "<Form name=\"Syrup\" reference=\"" + kSyrup + "\"/>") + product(kD) +
                  // Two forms on one item: each attribute given is stored over the last.
                  product(kE, "<Form name=\"First\"/><Form reference=\"" + kSyrup + "\"/>")));
  // Four entries, because kD carries no Form and so gets no entry at all rather than an empty one.
  const auto& forms = p.request.forms;
  ASSERT_EQ(forms.size(), 4u);
  EXPECT_EQ(forms.at(guid(kA)).name, "Tablet");
  EXPECT_TRUE(forms.at(guid(kA)).reference.isNull());
  EXPECT_EQ(forms.at(guid(kB)).name, "");
  EXPECT_EQ(forms.at(guid(kB)).reference, guid(kTablet));
  EXPECT_EQ(forms.at(guid(kC)).name, "Syrup");
  EXPECT_EQ(forms.at(guid(kC)).reference, guid(kSyrup));
  EXPECT_EQ(forms.count(guid(kD)), 0u);
  // kE had two Form elements. The name comes from the first and the reference from the second,
  // since an attribute missing from a later Form leaves the earlier value in place.
  EXPECT_EQ(forms.at(guid(kE)).name, "First");
  EXPECT_EQ(forms.at(guid(kE)).reference, guid(kSyrup));
}

TEST(ScreeningRequest, DosingIsKeptPerItemTheLastGivenForAReference) {
  // A minimal Dosing element holding one dose value.
  const auto dosing = [](const char* value) {
    return std::string("<Dosing><Dose><Value>") + value + "</Value></Dose></Dosing>";
  };
  const Parsed p =
      parse(prescribing(product(kA, dosing("1")) + product(kB) +
                        product(kC, dosing("3") + dosing("4")) + product(kA, dosing("2"))) +
                "<Prescribed>" + item("GGPI", kD, "<Dosing/>") + "</Prescribed>",
            "<Prescribed>" + product(kE, dosing("5")) + "</Prescribed>");
  // Collects dose values by reference text. kB had no Dosing and does not appear. kA appears twice
  // in the request and keeps 2, from its later item. kC had two Dosing elements and keeps 4, the
  // last. kD's empty Dosing stores -1 as its value. kE comes from the profile's Prescribed.
  std::map<std::string, double> dosings;
  for (const auto& [reference, record] : p.request.dosings)
    dosings[reference.toText()] = record.dose.value;
  EXPECT_EQ(dosings, (std::map<std::string, double>{
                         {kA, 2},
                         {kC, 4},
                         {kD, -1},
                         {kE, 5},
                     }));
}

// ---- Routes ----

TEST(ScreeningRequest, RoutesByReferenceGoToTheirEntryAndNamesToTheRouteNames) {
  // kA's first entry lists kR2, kR1 and kR2 again; its second entry lists kR3. kB names its route,
  // and kC has a route element with no attributes.
  const Parsed p = parse(prescribing(
      product(kA, routeByReference(kR2) + routeByReference(kR1) + routeByReference(kR2)) +
      product(kB, routeByName("Oral &amp; more")) + product(kA, routeByReference(kR3)) +
      product(kC, "<RouteOfAdministration/>")));
  const ScreeningRequest& r = p.request;
  EXPECT_EQ(r.routeError, RouteError::kNone);
  ASSERT_EQ(r.items.size(), 4u);
  // Ordered and each route once; every entry has its own set.
  EXPECT_EQ(texts(r.items[0].routes), (std::set<std::string>{kR1, kR2}));
  EXPECT_TRUE(r.items[1].routes.empty());
  EXPECT_EQ(texts(r.items[2].routes), (std::set<std::string>{kR3}));
  EXPECT_TRUE(r.items[3].routes.empty());
  // Named routes are keyed by item reference, not by entry, and have a null reference. kB is the
  // only item that named one.
  ASSERT_EQ(r.routeNames.size(), 1u);
  EXPECT_EQ(r.routeNames.at(guid(kB)).name, "Oral & more");
  EXPECT_TRUE(r.routeNames.at(guid(kB)).reference.isNull());
  // kC stored no route, yet its descriptor records that one was given.
  EXPECT_TRUE(r.descriptor(guid(kC)).routeGiven);
}

TEST(ScreeningRequest, RouteErrorsStopTheWalkOfEveryItemFromTheChildThatMadeThem) {
  // A route with both attributes, which is what raises the reference-and-name error.
  const std::string both = "<RouteOfAdministration reference=\"" + kR1 + "\" name=\"Oral\"/>";
  const std::string form = "<Form name=\"F\"/>";
  struct Case {
    const char* what;
    std::string items;
    RouteError error;
    // Per item entry: its route references; and one digit each, 1 when its descriptor says a
    // route was given.
    std::vector<std::set<std::string>> routes;
    // One character per entry, '1' or '0', built the same way in the loop below.
    std::string routeGiven;
    std::map<std::string, std::string> names;
    std::set<std::string> forms;
  };
  // In the third case, kA's route with both attributes sets error 1, so kA's Form is never read
  // and kA has no form. kB reads only its first child, the Form, so kB has a form but its route is
  // unread, and its flag is 0. kC reads only its first child, the kR3 route, so its Form is
  // unread. That gives the routes {}, {}, {kR3}, the flags "101" and the forms {kB}.
  const Case cases[] = {
      {"references only: no error",
       product(kA, routeByReference(kR1) + routeByReference(kR2) + form),
       RouteError::kNone,
       {{kR1, kR2}},
       "1",
       {},
       {kA}},
      {"one name on each item: no error",
       product(kA, routeByName("Oral")) + product(kB, routeByName("IV")),
       RouteError::kNone,
       {{}, {}},
       "11",
       {{kA, "Oral"}, {kB, "IV"}},
       {}},
      {"reference and name on one route: error 1, nothing stored, the item's later children and "
       "every later item's from its second child unread",
       product(kA, both + form) + product(kB, form + routeByReference(kR2)) +
           product(kC, routeByReference(kR3) + form),
       RouteError::kReferenceAndName,
       {{}, {}, {kR3}},
       "101",
       {},
       {kB}},
      {"a name repeated: error 2, the second name kept",
       product(kA, routeByName("Oral") + routeByName("IV") + form),
       RouteError::kMixed,
       {{}},
       "1",
       {{kA, "IV"}},
       {}},
      {"a reference, then a name: error 2, the name still stored",
       product(kA, routeByReference(kR1) + routeByName("Oral") + form),
       RouteError::kMixed,
       {{kR1}},
       "1",
       {{kA, "Oral"}},
       {}},
      {"a name, then a reference: error 2, the reference still stored",
       product(kA, routeByName("Oral") + routeByReference(kR1)),
       RouteError::kMixed,
       {{kR1}},
       "1",
       {{kA, "Oral"}},
       {}},
      {"an error of an earlier item is never cleared: later items read their first child only",
       product(kA, routeByName("Oral") + routeByName("IV")) +
           product(kB, routeByReference(kR1) + routeByReference(kR2)) +
           product(kC, form + routeByReference(kR3)),
       RouteError::kMixed,
       {{}, {kR1}, {}},
       "110",
       {{kA, "IV"}},
       {kC}},
      {"a later route with both attributes makes the error 1",
       product(kA, routeByName("Oral") + routeByName("IV")) + product(kB, both),
       RouteError::kReferenceAndName,
       {{}, {}},
       "11",
       {{kA, "IV"}},
       {}},
      {"a route without attributes in between counts as no route",
       product(kA, routeByName("Oral") + "<RouteOfAdministration/>" + routeByReference(kR1)),
       RouteError::kMixed,
       {{kR1}},
       "1",
       {{kA, "Oral"}},
       {}},
  };
  // Each case parses its items under Prescribing alone, then collects per-entry routes and flags,
  // route names and form keys, all as text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed p = parse(prescribing(c.items));
    const ScreeningRequest& r = p.request;
    EXPECT_EQ(r.routeError, c.error);
    std::vector<std::set<std::string>> routes;
    std::string routeGiven;
    for (const ItemEntry& e : r.items) {
      routes.push_back(texts(e.routes));
      // The flag is read through the descriptor of the entry's reference, so a repeated reference
      // would show the later item's flag on both entries.
      routeGiven += r.descriptor(e.reference).routeGiven ? '1' : '0';
    }
    EXPECT_EQ(routes, c.routes);
    EXPECT_EQ(routeGiven, c.routeGiven);
    std::map<std::string, std::string> names;
    for (const auto& [reference, name] : r.routeNames)
      names[reference.toText()] = std::string(name.name);
    EXPECT_EQ(names, c.names);
    std::set<std::string> forms;
    for (const auto& [reference, f] : r.forms)
      forms.insert(reference.toText());
    EXPECT_EQ(forms, c.forms);
  }
}

// ---- Health issues and allergies ----

TEST(ScreeningRequest, HealthIssuesAndCodesAreOrderedSetsOfTheirElements) {
  const std::string kH1 = ref("0B", "1");
  const std::string kH2 = ref("0B", "2");
  // The Other child and the second kH2 are both dropped, leaving the set {kH1, kH2}. Among the
  // codes, the Other child is ignored, and the repeated J45/ICD10/Asthma code is kept once.
  const Parsed p = parse(prescribing("") + "<HealthIssues><HealthIssue reference=\"" + kH2 +
                         "\"/><Other reference=\"x\"/><HealthIssue reference=\"" + kH1 +
                         "\"/><HealthIssue reference=\"" + kH2 +
                         "\"/></HealthIssues>"
                         "<HealthIssueCodes><HealthIssueCode code=\"J45\" codeType=\"ICD10\" "
                         "name=\"Asthma\"/><Other/><HealthIssueCode codeType=\"ICD10\" "
                         "code=\"I10\"/><HealthIssueCode code=\"J45\" codeType=\"ICD10\" "
                         "name=\"Asthma\"/><HealthIssueCode code=\"J45\" codeType=\"ICPC\"/>"
                         "</HealthIssueCodes>");
  const ScreeningRequest& r = p.request;
  EXPECT_EQ(texts(r.healthIssues), (std::set<std::string>{kH1, kH2}));
  const std::vector<HealthIssueCode> codes(r.healthIssueCodes.begin(), r.healthIssueCodes.end());
  // The codes come out sorted: I10 before J45, and the two J45 codes are told apart and ordered by
  // codeType. A name is kept only where one was given.
  EXPECT_EQ(codes, (std::vector<HealthIssueCode>{
                       {"I10", "ICD10", ""}, {"J45", "ICD10", "Asthma"}, {"J45", "ICPC", ""}}));
  EXPECT_TRUE(r.healthIssuesGiven);
  EXPECT_TRUE(r.healthIssueCodesGiven);
}

TEST(ScreeningRequest, TheProfileSaysWhetherHealthIssuesWereGivenWhileTheSetsAccumulate) {
  const std::string kH1 = ref("0B", "1");
  const std::string kH2 = ref("0B", "2");
  // One health issue and one ICD10 code with the given code text.
  auto issues = [](const std::string& h, const std::string& code) {
    return "<HealthIssues><HealthIssue reference=\"" + h +
           "\"/></HealthIssues><HealthIssueCodes><HealthIssueCode code=\"" + code +
           "\" codeType=\"ICD10\"/></HealthIssueCodes>";
  };
  struct Case {
    const char* what;
    std::string interaction;
    std::optional<std::string> profile;
    bool given;
    std::set<std::string> issues;
    std::set<std::string> codes;
  };
  // The given flags follow the profile whenever one is parsed. A profile without the lists sets
  // them false, even though Interaction gave issues, while empty lists in a profile set them true.
  // Issues and codes from both parts collect into the same sets.
  const Case cases[] = {
      {"in Interaction, no profile", issues(kH1, "A"), std::nullopt, true, {kH1}, {"A"}},
      {"in Interaction, a profile without them",
       issues(kH1, "A"),
       "<Gender>f</Gender>",
       false,
       {kH1},
       {"A"}},
      {"in Interaction, an empty profile", issues(kH1, "A"), "", false, {kH1}, {"A"}},
      {"only in the profile", "", issues(kH2, "B"), true, {kH2}, {"B"}},
      {"in both", issues(kH1, "A"), issues(kH2, "B"), true, {kH1, kH2}, {"A", "B"}},
      {"in Interaction, empty lists in the profile",
       issues(kH1, "A"),
       "<HealthIssues/><HealthIssueCodes/>",
       true,
       {kH1},
       {"A"}},
      {"in neither", "", "", false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case with no profile skips parsePatientProfile entirely, unlike an empty profile.
    const Parsed p = c.profile ? parse(prescribing("") + c.interaction, *c.profile)
                               : parse(prescribing("") + c.interaction);
    EXPECT_EQ(p.request.healthIssuesGiven, c.given);
    EXPECT_EQ(p.request.healthIssueCodesGiven, c.given);
    EXPECT_EQ(texts(p.request.healthIssues), c.issues);
    std::set<std::string> codes;
    for (const HealthIssueCode& code : p.request.healthIssueCodes)
      codes.insert(std::string(code.code));
    EXPECT_EQ(codes, c.codes);
  }
}

TEST(ScreeningRequest, AllergiesGoIntoTheSetOfTheirKind) {
  struct Case {
    const char* element;
    int kind;
    std::string_view descriptorCode;  // empty: no allergy descriptor
  };
  // Only the two active composition kinds get an allergy descriptor, with the kind codes used for
  // items.
  const Case cases[] = {
      {"Molecule", kMoleculeKind, {}},
      {"SubstanceClass", kSubstanceClassKind, {}},
      {"ActiveComposition", kActiveCompositionKind, "AC"},
      {"ActiveCompositionGroup", kActiveCompositionGroupKind, "ACG"},
      {"Product", kProductKind, {}},
      {"GGPI", kGgpiKind, {}},
      {"SpecificItem", kSpecificItemKind, {}},
      {"GenericItem", kGenericItemKind, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    // The same element is written in Interaction under kA, with a name, and in the profile under
    // kB, without one.
    const Parsed p = parse(prescribing("") + "<Allergies>" +
                               item(c.element, kA, {}, "name=\"Named\"") + "</Allergies>",
                           "<Allergies>" + item(c.element, kB) + "</Allergies>");
    const std::set<std::string> both = {kA, kB};
    // Every kind set except the case's own must be empty, and that one must hold the references
    // from both parts.
    for (int k = 0; k < kKindCount; ++k) {
      EXPECT_EQ(texts(p.request.allergies[static_cast<std::size_t>(k)]),
                k == c.kind ? both : std::set<std::string>())
          << "kind " << k;
    }
    if (c.descriptorCode.empty()) {
      EXPECT_TRUE(p.request.allergyDescriptors.empty());
    } else {
      ASSERT_EQ(p.request.allergyDescriptors.size(), 2u);
      const ItemDescriptor& named = p.request.allergyDescriptors.at(guid(kA));
      EXPECT_EQ(named.kindCode, c.descriptorCode);
      EXPECT_EQ(named.name, "Named");
      EXPECT_FALSE(named.routeGiven);
      EXPECT_EQ(p.request.allergyDescriptors.at(guid(kB)).name, "");
    }
    // Allergies are no items.
    EXPECT_TRUE(p.request.items.empty());
    EXPECT_TRUE(p.request.descriptors.empty());
  }
}

// ---- Flags and the duplicate therapy level ----

TEST(ScreeningRequest, PresenceFlagsFollowTheirElements) {
  struct Case {
    std::string elements;
    bool food, references, hideEmpty;
  };
  // Presence alone sets a flag; element content is not read, so <Food>no</Food> and a false
  // HideEmptyInteraction still count as true.
  const Case cases[] = {
      {"", false, false, false},
      {"<Food/>", true, false, false},
      {"<References/>", false, true, false},
      {"<HideEmptyInteraction/>", false, false, true},
      {"<Food>no</Food><References/><HideEmptyInteraction>false</HideEmptyInteraction>", true, true,
       true},
      // Only children of Interaction count.
      {"<Other><Food/><References/></Other>", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements);
    const Parsed p = parse(prescribing("") + c.elements);
    EXPECT_EQ(p.request.foodRequested, c.food);
    EXPECT_EQ(p.request.referencesRequested, c.references);
    EXPECT_EQ(p.request.hideEmpty, c.hideEmpty);
    // Neither flag is ever set by parsing: no case asks for delivered references, and no profile
    // is given here.
    EXPECT_FALSE(p.request.referencesDelivered);
    EXPECT_FALSE(p.request.profile.has_value());
  }
}

TEST(ScreeningRequest, DuplicateTherapyLevelAndSameDrugFlags) {
  struct Case {
    std::string elements;
    int32_t level;
    bool therapySameDrug;
    bool ingredient;
    bool ingredientSameDrug;
  };
  // The level is 3 when the element or its level attribute is absent, and otherwise the leading
  // integer of the text. For example, "" and "abc" give 0, "2x" gives 2, and values beyond the
  // int32 range stop at its limits. Only the exact text "true" turns either checkSameDrug flag on.
  const Case cases[] = {
      {"", 3, false, false, false},
      {"<DuplicateTherapy/>", 3, false, false, false},
      {"<DuplicateTherapy level=\"\"/>", 0, false, false, false},
      {"<DuplicateTherapy level=\"abc\"/>", 0, false, false, false},
      {"<DuplicateTherapy level=\"2x\"/>", 2, false, false, false},
      {"<DuplicateTherapy level=\"1\"/>", 1, false, false, false},
      {"<DuplicateTherapy level=\"0\"/>", 0, false, false, false},
      {"<DuplicateTherapy level=\" 2\"/>", 2, false, false, false},
      {"<DuplicateTherapy level=\"+4\"/>", 4, false, false, false},
      {"<DuplicateTherapy level=\"-1\"/>", -1, false, false, false},
      {"<DuplicateTherapy level=\"99999999999999999999\"/>", 2147483647, false, false, false},
      {"<DuplicateTherapy level=\"-99999999999\"/>", -2147483647 - 1, false, false, false},
      {"<DuplicateTherapy checkSameDrug=\"true\"/>", 3, true, false, false},
      {"<DuplicateTherapy checkSameDrug=\"TRUE\"/>", 3, false, false, false},
      {"<DuplicateTherapy checkSameDrug=\"True\"/>", 3, false, false, false},
      {"<DuplicateTherapy checkSameDrug=\"1\"/>", 3, false, false, false},
      {"<DuplicateTherapy level=\"\" checkSameDrug=\"true\"/>", 0, true, false, false},
      {"<DuplicateIngredient/>", 3, false, true, false},
      {"<DuplicateIngredient checkSameDrug=\"true\"/>", 3, false, true, true},
      {"<DuplicateIngredient checkSameDrug=\"TRUE\"/>", 3, false, true, false},
      {"<DuplicateTherapy level=\"1\"/><DuplicateIngredient checkSameDrug=\"true\"/>", 1, false,
       true, true},
      // The first element of the name is read.
      {"<DuplicateTherapy level=\"1\"/><DuplicateTherapy level=\"2\" checkSameDrug=\"true\"/>", 1,
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements);
    const Parsed p = parse(prescribing("") + c.elements);
    EXPECT_EQ(p.request.duplicateTherapyLevel, c.level);
    EXPECT_EQ(p.request.duplicateTherapySameDrug, c.therapySameDrug);
    EXPECT_EQ(p.request.duplicateIngredientRequested, c.ingredient);
    EXPECT_EQ(p.request.duplicateIngredientSameDrug, c.ingredientSameDrug);
  }
}

TEST(ScreeningRequestNumbers, LeadingIntegerReadsTheDigitsATextStartsWith) {
  // Leading spaces and tabs are skipped, and a sign must be followed directly by a digit, so "- 4"
  // gives 0. Digits are read until the first other character, so "1.9" gives 1. The result
  // saturates at the int32 limits instead of wrapping.
  const std::pair<std::string_view, int32_t> cases[] = {
      {"", 0},
      {"abc", 0},
      {"2x", 2},
      {"  7", 7},
      {"\t-3", -3},
      {"+4", 4},
      {"- 4", 0},
      {"1.9", 1},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-99999999999999999999", -2147483647 - 1},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(leadingInteger(text), value) << "'" << text << "'";
}

TEST(ScreeningRequestNumbers, WholeNumbersReportTextLeftAfterThem) {
  // Only leading white space is allowed, so "12 " and "12abc" give no value. Results saturate at
  // plus or minus 10^15, not at the int64 limits.
  const std::pair<std::string_view, std::optional<int64_t>> integers[] = {
      {"", std::nullopt},
      {"12", 12},
      {" 12", 12},
      {"12 ", std::nullopt},
      {"12abc", std::nullopt},
      {"-5", -5},
      {"+5", 5},
      {"1.5", std::nullopt},
      {"-", std::nullopt},
      {"99999999999999999999999", 1'000'000'000'000'000},
      {"-99999999999999999999999", -1'000'000'000'000'000},
  };
  for (const auto& [text, value] : integers)
    EXPECT_EQ(wholeInteger(text), value) << "'" << text << "'";

  // Any finite decimal written wholly in the text is accepted, including exponents, ".5" and "5.".
  // NaN, infinity in any spelling, the out-of-range 1e400, hex and a decimal comma all give no
  // value.
  const std::pair<std::string_view, std::optional<double>> decimals[] = {
      {"", std::nullopt},
      {"62.5", 62.5},
      {" 62.5", 62.5},
      {"62.5kg", std::nullopt},
      {"-1", -1.0},
      {"+70", 70.0},
      {"1e2", 100.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"+nan", std::nullopt},
      {"infinity", std::nullopt},
      {"1e400", std::nullopt},
      {"0x10", std::nullopt},
      {"+-1", std::nullopt},
      {"62,5", std::nullopt},
  };
  for (const auto& [text, value] : decimals)
    EXPECT_EQ(wholeDecimal(text), value) << "'" << text << "'";

  // The sum and product helpers clamp to the same plus or minus 10^15 bound. INT64_MAX times
  // itself, which does not fit in int64, still yields the bound.
  EXPECT_EQ(boundedSum(1'000'000'000'000'000, 1), 1'000'000'000'000'000);
  EXPECT_EQ(boundedProduct(1'000'000'000'000'000, -365), -1'000'000'000'000'000);
  EXPECT_EQ(boundedProduct(INT64_MAX, INT64_MAX), 1'000'000'000'000'000);
  EXPECT_EQ(boundedProduct(12, 7), 84);
}

// ---- Failures ----

TEST(ScreeningRequest, UnusableRequestsRaiseTheirMessages) {
  // Two malformed references. The cases below name the first too short and the second in lower
  // case, and they raise different messages, one about format and one about value.
  const std::string kBadFormat = "{05000000-0000-0000-0000-00000000001}";
  const std::string kBadValue = "{0a000000-0000-0000-0000-000000000001}";
  // The quoted path names the missing element or attribute and is completed by each case. Paths in
  // the profile start with Request/PatientProfile instead.
  const std::string kRequired = "Required path not found. 'Request/Interaction/";
  struct Case {
    const char* what;
    std::string interaction;
    std::optional<std::string> profile;
    std::string message;
  };
  // The last two cases expect an empty message, meaning parsing succeeds. In the final one, two
  // route names set the mixed error, so the third route and its malformed "x" reference are never
  // parsed.
  const Case cases[] = {
      {"no Prescribing", "<Prescribed/>", std::nullopt, kRequired + "Prescribing'"},
      {"a Prescribing below another element", "<Other>" + prescribing("") + "</Other>",
       std::nullopt, kRequired + "Prescribing'"},
      {"a molecule prescribed", prescribing(product(kA) + item("Molecule", kB)), std::nullopt,
       "Invalid prescribing element.\r\n"},
      {"an unknown prescribed item", prescribing("") + "<Prescribed><Drug/></Prescribed>",
       std::nullopt, "Invalid prescribed element.\r\n"},
      {"an unknown prescribed item in the profile", prescribing(""),
       "<Prescribed>" + item("Molecule", kA) + "</Prescribed>", "Invalid prescribed element.\r\n"},
      {"an unknown allergy",
       prescribing("") + "<Allergies>" + item("ProductLine", kA) + "</Allergies>", std::nullopt,
       "Invalid allergy element.\r\n"},
      {"an unknown allergy in the profile", prescribing(""),
       "<Allergies>" + item("HealthIssue", kA) + "</Allergies>", "Invalid allergy element.\r\n"},
      {"an item without reference", prescribing("<Product name=\"x\"/>"), std::nullopt,
       kRequired + "Prescribing/Product/@reference'"},
      {"a health issue without reference",
       prescribing("") + "<HealthIssues><HealthIssue/></HealthIssues>", std::nullopt,
       kRequired + "HealthIssues/HealthIssue/@reference'"},
      {"a code without code type",
       prescribing("") + "<HealthIssueCodes><HealthIssueCode code=\"I10\"/></HealthIssueCodes>",
       std::nullopt, kRequired + "HealthIssueCodes/HealthIssueCode/@codeType'"},
      {"a code without code",
       prescribing("") + "<HealthIssueCodes><HealthIssueCode codeType=\"ICD\"/></HealthIssueCodes>",
       std::nullopt, kRequired + "HealthIssueCodes/HealthIssueCode/@code'"},
      {"an allergy without reference", prescribing("") + "<Allergies><Molecule/></Allergies>",
       std::nullopt, kRequired + "Allergies/Molecule/@reference'"},
      {"a profile allergy without reference", prescribing(""), "<Allergies><GGPI/></Allergies>",
       "Required path not found. 'Request/PatientProfile/Allergies/GGPI/@reference'"},
      {"an item reference too short", prescribing(product(kBadFormat)), std::nullopt,
       "Bad GUID format."},
      {"an item reference in lower case", prescribing(product(kBadValue)), std::nullopt,
       "Bad GUID value."},
      {"a route reference", prescribing(product(kA, routeByReference("{oral}"))), std::nullopt,
       "Bad GUID format."},
      {"a form reference", prescribing(product(kA, "<Form reference=\"" + kBadValue + "\"/>")),
       std::nullopt, "Bad GUID value."},
      {"a health issue reference",
       prescribing("") + "<HealthIssues><HealthIssue reference=\"x\"/></HealthIssues>",
       std::nullopt, "Bad GUID format."},
      {"an allergy reference",
       prescribing("") + "<Allergies>" + product(kBadValue) + "</Allergies>", std::nullopt,
       "Bad GUID value."},
      {"a profile health issue reference", prescribing(""),
       "<HealthIssues><HealthIssue reference=\"" + kBadFormat + "\"/></HealthIssues>",
       "Bad GUID format."},
      // Fine: other children of HealthIssues are ignored, and a route after a route error is not
      // read at all.
      {"other children of HealthIssues",
       prescribing("") + "<HealthIssues><ProductLine reference=\"x\"/></HealthIssues>",
       std::nullopt, ""},
      {"a bad route after a route error",
       prescribing(product(kA, routeByName("a") + routeByName("b") + routeByReference("x"))),
       std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case without a profile passes none, so the profile is not parsed at all.
    EXPECT_EQ(c.profile ? failureOf(c.interaction, *c.profile) : failureOf(c.interaction),
              c.message);
  }
}

// ---- End to end ----

const std::string kOral = ref("0C", "1");

// Alpha is classified on the oral route; Beta is listed but not classified.
ScreeningStore store() {
  // Rows are added by table name and column values. Alpha has an IntProd row on the oral route;
  // Beta has only its ListProd row.
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListProd", {{"ProdRef", kA}, {"ProdName", "Alpha"}});
  s.add("ListProd", {{"ProdRef", kB}, {"ProdName", "Beta"}});
  s.add("IntProd", {{"ProdRef", kA},
                    {"ClasKind", 'D'},
                    {"RouRef", kOral},
                    {"ICRef", ref("12", "A")},
                    {"PresClas", "<PA/>"},
                    {"IntClass", "<IA/>"}});
  return s;
}

std::string warning(std::string_view id, std::string_view text) {
  // The text ends in \r\n inside the element, as the answer writes it.
  return "<Warning id=\"" + std::string(id) + "\">" + std::string(text) + "\r\n</Warning>";
}

const std::string kRefAndName = warning(
    "IDS_INCORRECT_ROA_REF_NAME_WARNING",
    "Incorrect route of administration. Cannot use reference and name attributes together.");
const std::string kMixed =
    warning("IDS_INCORRECT_ROA_WARNING",
            "Incorrect route of administration. Cannot use two different type of route together "
            "and name of route can be use only once for each item.");

TEST(ScreeningRequestAnswer, RouteErrorsAnswerTheirWarningAfterThoseOfTheProfile) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const std::string alpha = "<Product reference=\"" + kA + "\" name=\"Alpha\">";
  const std::string oral = "<Route name=\"Oral\" reference=\"" + kOral + "\">";
  struct Case {
    const char* what;
    std::string interaction;
    std::string profile;
    std::string answer;  // the content of the answer's Interaction element
  };
  // The expected content runs in answer order: products with their routes, then Warnings, then
  // DuplicateTherapy when the level asks for it. In the fourth case the profile's gender warning
  // comes before the route warning. In the last, level="" gives 0, so no DuplicateTherapy element
  // appears.
  const Case cases[] = {
      {"a route by reference", prescribing(product(kA, routeByReference(kOral))), "",
       alpha + oral + "</Route></Product><DuplicateTherapy/>"},
      // The route was given but none was stored: Alpha is screened on no route.
      {"reference and name on one route",
       prescribing(
           product(kA, "<RouteOfAdministration reference=\"" + kOral + "\" name=\"Oral\"/>")),
       "", alpha + "</Product><Warnings>" + kRefAndName + "</Warnings><DuplicateTherapy/>"},
      {"a reference, then a name",
       prescribing(product(kA, routeByReference(kOral) + routeByName("Oral"))), "",
       alpha + oral + "</Route></Product><Warnings>" + kMixed + "</Warnings><DuplicateTherapy/>"},
      {"with a profile warning",
       prescribing(product(kA, routeByName("Oral") + routeByName("Oral"))) +
           "<HideEmptyInteraction/>",
       "<Gender>x</Gender>",
       alpha +
           "</Product><Warnings><Warning id=\"IDS_CANNOT_RECOGNIZE_GENDER_WARNING\">Cannot "
           "recognize gender in patient profile.\r\n</Warning>" +
           kMixed + "</Warnings><DuplicateTherapy/>"},
      {"an error on an earlier item also stops the later one",
       prescribing(product(kB, routeByName("Oral") + routeByName("IV")) +
                   product(kA, "<Form name=\"Tablet\"/>" + routeByReference(kOral))) +
           "<DuplicateTherapy level=\"\"/>",
       // Alpha's route is not read, so it is screened on its class routes, found empty and left
       // out.
       "",
       "<Product reference=\"" + kB + "\" name=\"Beta\"></Product>" + alpha +
           "</Product><Warnings>" + kMixed + "</Warnings>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Screened with the profile text of the case; an empty profile string is passed as it stands.
    const auto a = engine.screen(c.interaction, c.profile);
    EXPECT_EQ(a.interaction(), c.answer);
    // Besides its content, the whole result must be well-formed XML.
    EXPECT_EQ(wellFormedError(a.result), "");
  }
}

TEST(ScreeningRequestAnswer, HealthIssuesOfInteractionAreNotGivenWhenTheProfileLacksThem) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const std::string kIssue = ref("0B", "1");
  // Beta, which has no classification, with one health issue given only in Interaction.
  const std::string interaction = prescribing(product(kB)) +
                                  "<HealthIssues><HealthIssue reference=\"" + kIssue +
                                  "\"/></HealthIssues>";
  const std::string echo = "<HealthIssues><HealthIssue reference=\"" + kIssue +
                           "\" errorMessage=\"Not present in datafile.\r\n\"/></HealthIssues>";
  const std::string beta = "<Drug><Product reference=\"" + kB + "\" error=\"Not Classified\">";
  // Without a profile the unclassified drug is echoed as unchecked against health issues too.
  EXPECT_EQ(engine.screen(interaction).xml(), beta + "<Drug-Drug/><Drug-Health/></Product></Drug>" +
                                                  echo + "<HealthIssueCodes/><Allergy/>");
  // A profile without HealthIssues says no health issues were given; the set still holds them.
  EXPECT_EQ(engine.screen(interaction, "<Gender>f</Gender>").xml(),
            beta + "<Drug-Drug/></Product></Drug>" + echo + "<HealthIssueCodes/><Allergy/>");
}

TEST(ScreeningRequestAnswer, DuplicateTherapyLevelDecidesTheDuplicateElements) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const std::string alpha = "<Product reference=\"" + kA + "\" name=\"Alpha\"></Product>";
  // Levels 3, the default, and 2, from "2x", write a DuplicateTherapy element. Level 0, from "" or
  // "abc", and -1 write none, and DuplicateIngredient does not bring it back.
  const std::pair<std::string, std::string> cases[] = {
      {"", "<DuplicateTherapy/>"},
      {"<DuplicateTherapy/>", "<DuplicateTherapy/>"},
      {"<DuplicateTherapy level=\"2x\"/>", "<DuplicateTherapy/>"},
      {"<DuplicateTherapy level=\"\"/><DuplicateIngredient/>", ""},
      {"<DuplicateTherapy level=\"abc\"/>", ""},
      {"<DuplicateTherapy level=\"-1\"/>", ""},
  };
  for (const auto& [elements, duplicates] : cases) {
    SCOPED_TRACE(elements);
    // HideEmptyInteraction is given in every case, and the expected content shows Alpha listed
    // with an empty Product element.
    EXPECT_EQ(engine.screen(prescribing(product(kA)) + "<HideEmptyInteraction/>" + elements)
                  .interaction(),
              alpha + duplicates);
  }
}

TEST(ScreeningRequestAnswer, AnUnusableRequestIsAnsweredWithAnException) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const std::string open =
      "<ResultInformation><Exception requestName=\"Interaction\"><InternalError errorMessage=\"";
  const std::string close = "\"/></Exception></ResultInformation>";
  struct Case {
    std::string interaction;
    std::string profile;
    std::string message;
  };
  // Each malformed request, whether in Interaction or the profile, yields an exception carrying
  // the same message that parsing raises in the tests above.
  const Case cases[] = {
      {"", "", "Required path not found. 'Request/Interaction/Prescribing'"},
      {prescribing(item("Molecule", kA)), "", "Invalid prescribing element.\r\n"},
      {prescribing("") + "<Prescribed><Item/></Prescribed>", "", "Invalid prescribed element.\r\n"},
      {prescribing(""), "<Prescribed><Item/></Prescribed>", "Invalid prescribed element.\r\n"},
      {prescribing("") + "<Allergies><ProductLine/></Allergies>", "",
       "Invalid allergy element.\r\n"},
      {prescribing(product("{05000000-0000-0000-0000-00000000000A")), "", "Bad GUID format."},
      {prescribing(product("{05000000-0000-0000-0000-00000000000g}")), "", "Bad GUID value."},
      {prescribing(product(kA, routeByReference("{0C000000_0000-0000-0000-000000000001}"))), "",
       "Bad GUID format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interaction + c.profile);
    // An empty profile string is passed as it stands.
    const auto a = engine.screen(c.interaction, c.profile);
    // The message is set inside the InternalError's errorMessage attribute of an Exception named
    // for the Interaction request.
    EXPECT_EQ(a.information, open + c.message + close);
    // No result is written when the request is unusable.
    EXPECT_EQ(a.result, "");
  }
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
