// Drug-drug interactions in screening answers: the partners written under each drug, the mirror
// of a finding under its partner, which routes of a partner stay in the report, every class pair
// with a stored row (and only its first row), literature references and the note when none could
// be given, the same product listed twice, and the customizing file's interactions: which entry
// applies to which drugs and routes and in what order entries are tried, the rankings an entry
// imposes, the class texts of an interaction no stored class pair backs, and its text written
// back escaped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/well_formed.h"
#include "screening/screening_store.h"

namespace Quorvel_v4::testing::screening {
namespace {

// Both route references are stored by withRoutes under these names. Each expected report opens a
// route with the matching tag below and closes it with "</Route>".
const std::string kOral = ref("0C", "1");
const std::string kIv = ref("0C", "2");
const std::string kOralTag = "<Route name=\"Oral\" reference=\"" + kOral + "\">";
const std::string kIvTag = "<Route name=\"Intravenous\" reference=\"" + kIv + "\">";

// Product references of the four test drugs. Reports open a product under its reference and the
// name that addProduct stores for it.
const std::string kA = ref("05", "A");
const std::string kB = ref("05", "B");
const std::string kC = ref("05", "C");
const std::string kD = ref("05", "D");
// Product line references. threeProducts gives one to each product, and customizing entries typed
// "ProductLine" name them.
const std::string kLineA = ref("07", "A");
const std::string kLineB = ref("07", "B");
const std::string kLineC = ref("07", "C");
// Molecule references. threeProducts links one to each product, and customizing entries typed
// "Molecule" name them.
const std::string kMolA = ref("01", "A");
const std::string kMolB = ref("01", "B");
const std::string kMolC = ref("01", "C");

const std::string kAllPrescribing =
    "<PrescribingInteractionClass name=\"All\" reference=\"N.A.\" description=\"\">"
    "<PrescribingMolecule name=\"All\" reference=\"N.A.\" /></PrescribingInteractionClass>";
const std::string kAllInteracting =
    "<InteractionClass name=\"All\" reference=\"N.A.\" description=\"\">"
    "<Molecule name=\"All\" reference=\"N.A.\" /></InteractionClass>";

// A tag becomes a class reference here. addClass and addInteraction both call this, so the same
// tag in both joins a product's class to an IntD2D row.
std::string classOf(const std::string& tag) {
  return ref("12", tag);
}

// Every test store starts with both routes in ListDRou. That way a route reference in a class row
// resolves to the name that the Route tags carry.
ScreeningStore withRoutes() {
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListDRou", {{"RouRef", kIv}, {"RouName", "Intravenous"}});
  return s;
}

// The line defaults to kZero. A ProdMol row is added only when a molecule is given, so products
// made outside threeProducts have no molecule.
void addProduct(ScreeningStore& s, const std::string& reference, const std::string& name,
                const std::string& line = kZero, const std::string& molecule = "") {
  s.add("ListProd", {{"ProdRef", reference}, {"ProdName", name}, {"PrLnRef", line}});
  if (!molecule.empty()) s.add("ProdMol", {{"ProdRef", reference}, {"MolRef", molecule}});
}

// A class of the product on the route, described as "<P{tag}/>" when prescribed and "<I{tag}/>"
// when interacting; `kind` 'D' for drug-drug.
void addClass(ScreeningStore& s, const std::string& product, const std::string& route,
              const std::string& tag, char kind = 'D') {
  s.add("IntProd", {{"ProdRef", product},
                    {"ClasKind", kind},
                    {"RouRef", route},
                    {"ICRef", classOf(tag)},
                    {"PresClas", "<P" + tag + "/>"},
                    {"IntClass", "<I" + tag + "/>"}});
}

// One directed IntD2D row: `from` is the prescribed class and `to` the interacting one. A finding
// shows as "<P{from}/><I{to}/>" followed by content and references. An A-to-B row says nothing for
// B-to-A, so each direction needs its own row.
void addInteraction(ScreeningStore& s, const std::string& from, const std::string& to,
                    const std::string& content, const std::string& references = "") {
  s.add("IntD2D", {{"ICRef", classOf(from)},
                   {"IC2Ref", classOf(to)},
                   {"ClassInt", content},
                   {"IntRefs", references}});
}

// A prescribed product. Without a routes element it is screened on every route of its classes;
// routeGiven names one route instead.
std::string item(const std::string& reference, const std::string& routes = "") {
  return "<Product reference=\"" + reference + "\">" + routes + "</Product>";
}

std::string routeGiven(const std::string& route) {
  return "<RouteOfAdministration reference=\"" + route + "\"/>";
}

// An Interaction request of the items, without the duplicate therapy checks.
std::string prescribing(const std::vector<std::string>& items, const std::string& more = "") {
  // `more` goes after the DuplicateTherapy element. The tests use it to add "<References/>" to the
  // request.
  std::string text = "<Prescribing>";
  for (const std::string& i : items)
    text += i;
  return text + "</Prescribing><DuplicateTherapy level=\"0\"/>" + more;
}

// The expected opening of a Product element. `mirror` adds Mirror="true", which the tests expect
// when a drug is written under a partner that appears earlier in the request.
std::string open(const std::string& reference, const std::string& name, bool mirror = false) {
  return "<Product reference=\"" + reference + "\" name=\"" + name + "\"" +
         (mirror ? " Mirror=\"true\"" : "") + ">";
}

std::string found(const std::string& content) {
  return "<ClassInteraction>" + content + "</ClassInteraction>";
}

// The contents of every ClassInteraction of a report, in order.
std::vector<std::string> classInteractions(const std::string& report) {
  // The search for the next start tag resumes at the end tag just found, so each ClassInteraction
  // is read once in report order. Nested ClassInteraction elements are not expected.
  const std::string start = "<ClassInteraction>";
  const std::string end = "</ClassInteraction>";
  std::vector<std::string> contents;
  for (std::size_t at = report.find(start); at != std::string::npos; at = report.find(start, at)) {
    const std::size_t from = at + start.size();
    at = report.find(end, from);
    contents.push_back(report.substr(from, at - from));
  }
  return contents;
}

// xml() in these tests when no references note is added. The note, when written, follows it.
const std::string kEmptyEcho = "<Drug/><HealthIssues/><HealthIssueCodes/><Allergy/>";
// The expected note when references are asked but no finding carries any. The trailing \r\n is
// part of the text compared.
const std::string kReferencesNote =
    "<Note>Requested References info is not available in this build of VDX file!\r\n</Note>";

// Alpha and Beta have rows in both directions, Gamma has none. Each drug in request order gets its
// own entry, with its partners nested inside its route.
TEST(DrugDrugReport, FindingIsWrittenUnderBothDrugsAndMirroredUnderTheSecond) {
  ScreeningStore s = withRoutes();
  addProduct(s, kA, "Alpha");
  addProduct(s, kB, "Beta");
  addProduct(s, kC, "Gamma");
  addClass(s, kA, kOral, "A");
  addClass(s, kB, kOral, "B");
  addClass(s, kC, kOral, "C");
  addInteraction(s, "A", "B", "<AB/>");
  addInteraction(s, "B", "A", "<BA/>");
  const ScreeningEngine engine(s);
  // Gamma has drug-drug classes but no row with either: it is listed as a partner without a
  // route, and with nothing found on its own route (not named in the request) only its tags stay.
  const auto a = engine.screen(prescribing({item(kA), item(kB), item(kC)}));
  // Under Beta, Alpha is written with Mirror since Alpha came first. Its finding still uses the
  // B-to-A row and Beta's class as the prescribing one, so mirroring does not swap the texts.
  // Gamma follows inside each route and again at the top level.
  EXPECT_EQ(a.interaction(),
            open(kA, "Alpha") + kOralTag + open(kB, "Beta") + kOralTag + found("<PA/><IB/><AB/>") +
                "</Route></Product>" + open(kC, "Gamma") + "</Product></Route></Product>" +
                open(kB, "Beta") + kOralTag + open(kA, "Alpha", true) + kOralTag +
                found("<PB/><IA/><BA/>") + "</Route></Product>" + open(kC, "Gamma") +
                "</Product></Route></Product>" + open(kC, "Gamma") + "</Product>");
  // No References element was sent, so no note is added.
  EXPECT_EQ(a.xml(), kEmptyEcho);
}

// Alpha has classes A1 and A2 on the oral route; Beta has B1 on oral and B2 on intravenous. A2
// with B2 has no row and yields nothing.
TEST(DrugDrugReport, EveryClassPairWithARowOnEveryRouteOfThePartner) {
  ScreeningStore s = withRoutes();
  addProduct(s, kA, "Alpha");
  addProduct(s, kB, "Beta");
  addClass(s, kA, kOral, "A1");
  addClass(s, kA, kOral, "A2");
  addClass(s, kB, kOral, "B1");
  addClass(s, kB, kIv, "B2");
  addInteraction(s, "A1", "B1", "<X11/>");
  addInteraction(s, "A2", "B1", "<X21/>");
  addInteraction(s, "A1", "B2", "<X12/>");
  const ScreeningEngine engine(s);
  // No row states what Beta does to Alpha, so Beta's own routes find nothing and are dropped.
  EXPECT_EQ(engine.screen(prescribing({item(kA), item(kB)})).interaction(),
            open(kA, "Alpha") + kOralTag + open(kB, "Beta") + kOralTag +
                found("<PA1/><IB1/><X11/>") + found("<PA2/><IB1/><X21/>") + "</Route>" + kIvTag +
                found("<PA1/><IB2/><X12/>") + "</Route></Product></Route></Product>" +
                open(kB, "Beta") + "</Product>");
}

// Only Alpha has a drug-drug class, so no pair is ever found, and the report shows which routes
// survive anyway.
TEST(DrugDrugReport, PartnerWithoutClassesKeepsOnlyANamedRouteThatIsNotOral) {
  ScreeningStore s = withRoutes();
  addProduct(s, kA, "Alpha");
  addProduct(s, kB, "Beta");
  addProduct(s, kC, "Gamma");
  addProduct(s, kD, "Delta");
  addClass(s, kA, kOral, "A");
  // The others have food classes only: known, classified, but never in a drug-drug pair.
  addClass(s, kB, kOral, "FB", 'F');
  addClass(s, kC, kOral, "FC", 'F');
  addClass(s, kD, kOral, "FD", 'F');
  const ScreeningEngine engine(s);
  // Alpha and Delta name the oral route, Beta the intravenous one, Gamma none.
  const auto a = engine.screen(prescribing({item(kA, routeGiven(kOral)), item(kB, routeGiven(kIv)),
                                            item(kC), item(kD, routeGiven(kOral))}));
  // These are the partner forms. Beta keeps its named intravenous route as an empty element. Alpha
  // and Delta, which named the oral route, and Gamma, which named none, are written with no route
  // at all.
  const std::string alpha = open(kA, "Alpha") + "</Product>";
  const std::string beta = open(kB, "Beta") + kIvTag + "</Route></Product>";
  const std::string gamma = open(kC, "Gamma") + "</Product>";
  const std::string delta = open(kD, "Delta") + "</Product>";
  // Under its own entry, a drug that named a route keeps it: Alpha oral, Beta intravenous, Delta
  // oral. Gamma stands alone with no route.
  EXPECT_EQ(a.interaction(), open(kA, "Alpha") + kOralTag + beta + gamma + delta +
                                 "</Route></Product>" + open(kB, "Beta") + kIvTag + alpha + gamma +
                                 delta + "</Route></Product>" + gamma + open(kD, "Delta") +
                                 kOralTag + alpha + beta + gamma + "</Route></Product>");
  // The empty route elements and bare products must still close properly, so the whole result is
  // checked for well-formedness.
  EXPECT_EQ(wellFormedError(a.result), "");
}

// Two rows for the same A-to-B pair. References are asked, so the first row's IntRefs text follows
// its content, and the second row appears nowhere.
TEST(DrugDrugReport, OnlyTheFirstRowOfAClassPairIsUsed) {
  ScreeningStore s = withRoutes();
  addProduct(s, kA, "Alpha");
  addProduct(s, kB, "Beta");
  addClass(s, kA, kOral, "A");
  addClass(s, kB, kOral, "B");
  addInteraction(s, "A", "B", "<First/>", "<R1/>");
  addInteraction(s, "A", "B", "<Second/>", "<R2/>");
  const ScreeningEngine engine(s);
  const auto a = engine.screen(prescribing({item(kA), item(kB)}, "<References/>"));
  EXPECT_EQ(classInteractions(a.interaction()),
            std::vector<std::string>{"<PA/><IB/><First/><R1/>"});
}

// Alpha is listed twice, so each Alpha entry treats the other as a partner, besides meeting Beta.
TEST(DrugDrugReport, SameProductListedTwiceIsAnotherDrug) {
  ScreeningStore s = withRoutes();
  addProduct(s, kA, "Alpha");
  addProduct(s, kB, "Beta");
  addClass(s, kA, kOral, "A");
  addClass(s, kB, kOral, "B");
  // Alpha's class interacts with itself: the two entries of Alpha meet each other.
  addInteraction(s, "A", "A", "<AA/>");
  addInteraction(s, "A", "B", "<AB/>");
  addInteraction(s, "B", "A", "<BA/>");
  const ScreeningEngine engine(s);
  // Beta comes after both Alpha entries, so it is never mirrored under Alpha.
  const std::string betaUnderAlpha =
      open(kB, "Beta") + kOralTag + found("<PA/><IB/><AB/>") + "</Route></Product>";
  // Under Beta, each Alpha entry gives its own mirrored partner, so this block appears twice.
  const std::string alphaUnderBeta =
      open(kA, "Alpha", true) + kOralTag + found("<PB/><IA/><BA/>") + "</Route></Product>";
  EXPECT_EQ(engine.screen(prescribing({item(kA), item(kA), item(kB)})).interaction(),
            // The first entry is the first to find Alpha with Alpha, so the second entry writes
            // it as a mirror.
            open(kA, "Alpha") + kOralTag + open(kA, "Alpha") + kOralTag + found("<PA/><IA/><AA/>") +
                "</Route></Product>" + betaUnderAlpha + "</Route></Product>" + open(kA, "Alpha") +
                kOralTag + open(kA, "Alpha", true) + kOralTag + found("<PA/><IA/><AA/>") +
                "</Route></Product>" + betaUnderAlpha + "</Route></Product>" + open(kB, "Beta") +
                kOralTag + alphaUnderBeta + alphaUnderBeta + "</Route></Product>");
}

// An IntD2D without the IntRefs field, as older data files have it.
void declareWithoutReferences(ScreeningStore& s) {
  using storewriter::TableDeclaration;
  TableDeclaration& t = s.declare("IntD2D");
  t = TableDeclaration("IntD2D", {{"ICRef", FieldKind::kReference},
                                  {"IC2Ref", FieldKind::kReference},
                                  {"ClassInt", FieldKind::kText}});
  t.addIndex({"ICRef", {"ICRef", "IC2Ref"}});
}

TEST(DrugDrugReport, ReferencesAreWrittenWhenAskedAndNotedWhenNoneWereGiven) {
  // Each case sets whether references are asked, whether IntRefs exists, the A-to-B references,
  // and whether rows are stored, then gives the expected findings and xml().
  struct Case {
    const char* what;
    bool asked;
    bool field;  // IntD2D has IntRefs
    // IntRefs of the A-to-B row. An empty value means that row has no references to add.
    std::string referencesAB;
    bool interacting;
    std::vector<std::string> interactions;
    std::string xml;
  };
  // Taken together, the cases show that a finding's references follow its content only when asked.
  // The note appears when references are asked and no finding carried any, including when nothing
  // is found at all.
  const std::vector<Case> cases = {
      {"not asked",
       false,
       true,
       "<Ref n=\"1\"/>",
       true,
       {"<PA/><IB/><AB/>", "<PB/><IA/><BA/>"},
       kEmptyEcho},
      // Beta's row has no references: nothing follows its content.
      {"asked",
       true,
       true,
       "<Ref n=\"1\"/>",
       true,
       {"<PA/><IB/><AB/><Ref n=\"1\"/>", "<PB/><IA/><BA/>"},
       kEmptyEcho},
      {"asked, none stored",
       true,
       true,
       "",
       true,
       {"<PA/><IB/><AB/>", "<PB/><IA/><BA/>"},
       kEmptyEcho + kReferencesNote},
      {"asked, no field",
       true,
       false,
       "",
       true,
       {"<PA/><IB/><AB/>", "<PB/><IA/><BA/>"},
       kEmptyEcho + kReferencesNote},
      {"asked, nothing found", true, true, "", false, {}, kEmptyEcho + kReferencesNote},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreeningStore s = withRoutes();
    if (!c.field) declareWithoutReferences(s);
    addProduct(s, kA, "Alpha");
    addProduct(s, kB, "Beta");
    addClass(s, kA, kOral, "A");
    addClass(s, kB, kOral, "B");
    if (c.interacting) {
      if (c.field) {
        addInteraction(s, "A", "B", "<AB/>", c.referencesAB);
        addInteraction(s, "B", "A", "<BA/>");
      } else {
        s.add("IntD2D", {{"ICRef", classOf("A")}, {"IC2Ref", classOf("B")}, {"ClassInt", "<AB/>"}});
        s.add("IntD2D", {{"ICRef", classOf("B")}, {"IC2Ref", classOf("A")}, {"ClassInt", "<BA/>"}});
      }
    }
    const ScreeningEngine engine(s);
    const auto a = engine.screen(prescribing({item(kA), item(kB)}, c.asked ? "<References/>" : ""));
    EXPECT_EQ(classInteractions(a.interaction()), c.interactions);
    EXPECT_EQ(a.xml(), c.xml);
  }
}

// Customizing files.

struct Entry {
  // The two drug references an entry names, which may be products, lines or molecules.
  std::string drug1;
  std::string drug2;
  // The kinds of drug1 and drug2. The tests use an empty type only alongside a kZero reference,
  // for a side that matches any drug.
  std::string type1;
  std::string type2;
  // Text that replaces a found pair's stored content.
  std::string data;
  std::string route1 = kZero;
  std::string route2 = kZero;
  int severity = 0;
  int documentation = 0;
};

ScreeningStore customizing(const std::vector<Entry>& entries) {
  // Both customizing tables are declared even when `entries` is empty, as in the "no entry" case.
  // Rows go into CmD2D in list order, one per entry.
  ScreeningStore c(true);
  c.declare("CmD2D");
  c.declare("CmDCS");
  for (const Entry& e : entries) {
    c.add("CmD2D", {{"DrugRef1", e.drug1},
                    {"DrugRef2", e.drug2},
                    {"ROA1", e.route1},
                    {"ROA2", e.route2},
                    {"MType1", e.type1},
                    {"MType2", e.type2},
                    {"SevLevel", e.severity},
                    {"DocLevel", e.documentation},
                    {"Data", e.data}});
  }
  return c;
}

// Alpha, Beta and Gamma: products of their own lines, each of one molecule and one drug-drug
// class on the oral route; `stored` pairs of their classes have the row "<Stored/>".
ScreeningStore threeProducts(const std::vector<std::pair<std::string, std::string>>& stored) {
  ScreeningStore s = withRoutes();
  addProduct(s, kA, "Alpha", kLineA, kMolA);
  addProduct(s, kB, "Beta", kLineB, kMolB);
  addProduct(s, kC, "Gamma", kLineC, kMolC);
  addClass(s, kA, kOral, "A");
  addClass(s, kB, kOral, "B");
  addClass(s, kC, kOral, "C");
  // Each pair is one directed row, so A-to-B and B-to-A must both be listed for findings under
  // both drugs.
  for (const auto& [from, to] : stored)
    addInteraction(s, from, to, "<Stored/>");
  return s;
}

TEST(DrugDrugCustomized, TextReplacesTheStoredContentWithTheRankingsItImposes) {
  struct Case {
    int severity;
    int documentation;
    std::string data;
    std::string text;
  };
  // Data whose stored rankings are 2 and 3. Each case keeps or overrides them.
  const std::string ranked =
      "<Severity ranking=\"2\"/><Documentation ranking=\"3\"/><Text>T</Text>";
  // {4, 0} gives severity 4 with documentation staying at 3. {0, 1} keeps 2 and sets 1. Data
  // without ranking elements gets none added.
  const std::vector<Case> cases = {
      {0, 0, ranked, ranked},
      {4, 0, ranked, "<Severity ranking=\"4\"/><Documentation ranking=\"3\"/><Text>T</Text>"},
      {0, 1, ranked, "<Severity ranking=\"2\"/><Documentation ranking=\"1\"/><Text>T</Text>"},
      {4, 1, ranked, "<Severity ranking=\"4\"/><Documentation ranking=\"1\"/><Text>T</Text>"},
      // Nothing to rank: the text is left as it is.
      {4, 1, "<Text>T</Text>", "<Text>T</Text>"},
      // Escapes in the data stay escapes, in texts and in attribute values.
      {4, 0, "<Severity ranking=\"1\" note=\"a &amp; b &lt; c\"/><Text>x &amp; y &lt; z</Text>",
       "<Severity ranking=\"4\" note=\"a &amp; b &lt; c\"/><Text>x &amp; y &lt; z</Text>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data + " " + std::to_string(c.severity) + "/" + std::to_string(c.documentation));
    // Rows exist both ways, so the entry's text replaces "<Stored/>" under both drugs. The class
    // descriptions stay in front of it.
    ScreeningStore s = threeProducts({{"A", "B"}, {"B", "A"}});
    ScreeningStore custom = customizing({{.drug1 = kA,
                                          .drug2 = kB,
                                          .type1 = "Product",
                                          .type2 = "Product",
                                          .data = c.data,
                                          .severity = c.severity,
                                          .documentation = c.documentation}});
    const ScreeningEngine engine(s, &custom);
    const auto a = engine.screen(prescribing({item(kA), item(kB)}));
    // Under Beta the entry is found the other way round.
    EXPECT_EQ(classInteractions(a.interaction()),
              (std::vector<std::string>{"<PA/><IB/>" + c.text, "<PB/><IA/>" + c.text}));
    EXPECT_EQ(wellFormedError(a.result), "");
  }
}

TEST(DrugDrugCustomized, EntryAppliesToItsRoutesAndWhatItNames) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    bool applies;
  };
  // An entry applies only if each named route matches the drug's route (Alpha and Beta are oral
  // only) and each type matches the kind of reference given. A non-wildcard reference under an
  // empty type never matches.
  const std::vector<Case> cases = {
      {"any routes", {{kA, kB, "Product", "Product", "<Custom/>"}}, true},
      {"route of Alpha", {{kA, kB, "Product", "Product", "<Custom/>", kOral}}, true},
      {"both routes", {{kA, kB, "Product", "Product", "<Custom/>", kOral, kOral}}, true},
      {"other route of Alpha", {{kA, kB, "Product", "Product", "<Custom/>", kIv}}, false},
      {"other route of Beta", {{kA, kB, "Product", "Product", "<Custom/>", kZero, kIv}}, false},
      // Only the first entry of a pair of references is looked at.
      {"first entry of the pair for another route",
       {{kA, kB, "Product", "Product", "<Other/>", kIv},
        {kA, kB, "Product", "Product", "<Custom/>", kOral}},
       false},
      {"lines", {{kLineA, kLineB, "ProductLine", "ProductLine", "<Custom/>"}}, true},
      {"product with line", {{kA, kLineB, "Product", "ProductLine", "<Custom/>"}}, true},
      {"molecules", {{kMolA, kMolB, "Molecule", "Molecule", "<Custom/>"}}, true},
      {"molecule with product", {{kMolA, kB, "Molecule", "Product", "<Custom/>"}}, true},
      {"product typed as a line", {{kA, kB, "ProductLine", "Product", "<Custom/>"}}, false},
      {"molecule typed as a product", {{kMolA, kMolB, "Product", "Molecule", "<Custom/>"}}, false},
      {"pair typed as a wildcard", {{kA, kB, "Product", "", "<Custom/>"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreeningStore s = threeProducts({{"A", "B"}, {"B", "A"}});
    ScreeningStore custom = customizing(c.entries);
    const ScreeningEngine engine(s, &custom);
    // When the entry does not apply, the stored row's content is kept unchanged.
    const std::string text = c.applies ? "<Custom/>" : "<Stored/>";
    EXPECT_EQ(classInteractions(engine.screen(prescribing({item(kA), item(kB)})).interaction()),
              (std::vector<std::string>{"<PA/><IB/>" + text, "<PB/><IA/>" + text}));
  }
}

TEST(DrugDrugCustomized, WildcardsOfProductAndLineComeBeforeEntriesNamingThePartner) {
  const Entry pair{kA, kB, "Product", "Product", "<Pair/>"};
  const Entry lines{kLineA, kLineB, "ProductLine", "ProductLine", "<Lines/>"};
  const Entry molecules{kMolA, kMolB, "Molecule", "Molecule", "<Molecules/>"};
  const Entry productAny{kA, kZero, "Product", "", "<ProductAny/>"};
  const Entry lineAny{kLineA, kZero, "ProductLine", "", "<LineAny/>"};
  const Entry moleculeAny{kMolA, kZero, "Molecule", "", "<MoleculeAny/>"};
  struct Case {
    std::vector<Entry> entries;
    std::string withBeta;
    std::string withGamma;
  };
  // Pair is listed first in several cases, yet lineAny and then productAny win, so list order does
  // not decide. A line wildcard beats the exact pair, and a product wildcard beats a line
  // wildcard. The pair and line entries beat the molecule wildcard, and the molecule wildcard
  // beats the molecule pair.
  const std::vector<Case> cases = {
      {{pair}, "<Pair/>", "<Stored/>"},
      {{pair, lineAny}, "<LineAny/>", "<LineAny/>"},
      {{pair, lineAny, productAny}, "<ProductAny/>", "<ProductAny/>"},
      {{lines, molecules}, "<Lines/>", "<Stored/>"},
      {{pair, moleculeAny}, "<Pair/>", "<MoleculeAny/>"},
      {{molecules, moleculeAny}, "<MoleculeAny/>", "<MoleculeAny/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.withBeta + c.withGamma);
    // All six directed pairs are stored, so every drug finds every partner, and only the entry's
    // text differs.
    ScreeningStore s =
        threeProducts({{"A", "B"}, {"A", "C"}, {"B", "A"}, {"B", "C"}, {"C", "A"}, {"C", "B"}});
    ScreeningStore custom = customizing(c.entries);
    const ScreeningEngine engine(s, &custom);
    const auto a = engine.screen(prescribing({item(kA), item(kB), item(kC)}));
    // Every entry names Alpha on its first side: Beta with Gamma keeps the stored text.
    EXPECT_EQ(classInteractions(a.interaction()),
              (std::vector<std::string>{"<PA/><IB/>" + c.withBeta, "<PA/><IC/>" + c.withGamma,
                                        "<PB/><IA/>" + c.withBeta, "<PB/><IC/><Stored/>",
                                        "<PC/><IA/>" + c.withGamma, "<PC/><IB/><Stored/>"}));
  }
}

TEST(DrugDrugCustomized, ProductListedTwiceIsNotCustomizedWithItself) {
  // Stored rows A-A, A-B and B-A. The entry names Alpha with any drug.
  ScreeningStore s = threeProducts({{"A", "A"}, {"A", "B"}, {"B", "A"}});
  ScreeningStore custom = customizing({{kA, kZero, "Product", "", "<Custom/>"}});
  const ScreeningEngine engine(s, &custom);
  const auto a = engine.screen(prescribing({item(kA), item(kA), item(kB)}));
  // Alpha's entry for any drug applies to Beta but not to Alpha's other entry.
  EXPECT_EQ(classInteractions(a.interaction()),
            (std::vector<std::string>{"<PA/><IA/><Stored/>", "<PA/><IB/><Custom/>",
                                      "<PA/><IA/><Stored/>", "<PA/><IB/><Custom/>",
                                      "<PB/><IA/><Custom/>", "<PB/><IA/><Custom/>"}));
}

TEST(DrugDrugCustomized, DrugThatIsNotAProductIsKnownOnlyByItsMolecules) {
  // An active composition given as a drug. It has one molecule and a drug-drug class tagged E on
  // the oral route.
  const std::string composition = ref("02", "A");
  const std::string molecule = ref("01", "E");
  struct Case {
    const char* what;
    Entry entry;
    bool applies;
  };
  // Entries naming the composition as a Product never apply, on either side. Entries naming its
  // molecule apply on either side, including with a wildcard partner.
  const std::vector<Case> cases = {
      {"composition as a product", {composition, kB, "Product", "Product", "<Custom/>"}, false},
      {"composition as a product with any drug",
       {composition, kZero, "Product", "", "<Custom/>"},
       false},
      {"product with composition", {kB, composition, "Product", "Product", "<Custom/>"}, false},
      {"molecule with product", {molecule, kB, "Molecule", "Product", "<Custom/>"}, true},
      {"molecule with any drug", {molecule, kZero, "Molecule", "", "<Custom/>"}, true},
      {"product with molecule", {kB, molecule, "Product", "Molecule", "<Custom/>"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreeningStore s = withRoutes();
    // ListAC gives the composition its opening and closing text. MolAC links it to `molecule`, and
    // IntAC gives it class E with its descriptions.
    s.add("ListAC", {{"ACRef", composition},
                     {"Data", "<ActiveComposition name=\"Epsilon\">"},
                     {"CloseXML", "</ActiveComposition>"}});
    s.add("MolAC", {{"ACRef", composition}, {"MolRef", molecule}, {"MolName", "epsilon"}});
    s.add("IntAC", {{"ACRef", composition},
                    {"ClasKind", 'D'},
                    {"RouRef", kOral},
                    {"ICRef", classOf("E")},
                    {"PresClas", "<PE/>"},
                    {"IntClass", "<IE/>"}});
    addProduct(s, kB, "Beta", kLineB, kMolB);
    addClass(s, kB, kOral, "B");
    addInteraction(s, "E", "B", "<Stored/>");
    addInteraction(s, "B", "E", "<Stored/>");
    ScreeningStore custom = customizing({c.entry});
    const ScreeningEngine engine(s, &custom);
    // The composition is requested with its own element, not as a Product item.
    const auto a = engine.screen(
        prescribing({"<ActiveComposition reference=\"" + composition + "\"/>", item(kB)}));
    const std::string text = c.applies ? "<Custom/>" : "<Stored/>";
    EXPECT_EQ(classInteractions(a.interaction()),
              (std::vector<std::string>{"<PE/><IB/>" + text, "<PB/><IE/>" + text}));
  }
}

TEST(DrugDrugCustomized, InteractionWithoutAStoredClassPairIsDescribedByItsMolecules) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    bool intMol;
    std::vector<std::string> interactions;
  };
  // With IntMol rows, a molecule entry takes its descriptions from them. Without them, the All
  // texts are used. A product entry gets no descriptions when IntMol rows exist and the All texts
  // when they do not. No entry and no stored pair gives no finding.
  const std::vector<Case> cases = {
      // Found the other way round under Beta, the sides are described the other way round.
      {"molecules described",
       {{kMolA, kMolB, "Molecule", "Molecule", "<Custom/>"}},
       true,
       {"<PmA/><ImB/><Custom/>", "<PmB/><ImA/><Custom/>"}},
      {"no molecule descriptions",
       {{kMolA, kMolB, "Molecule", "Molecule", "<Custom/>"}},
       false,
       {kAllPrescribing + kAllInteracting + "<Custom/>",
        kAllPrescribing + kAllInteracting + "<Custom/>"}},
      // The wildcard side is any drug.
      {"molecule with any drug",
       {{kMolA, kZero, "Molecule", "", "<Custom/>"}},
       true,
       {"<PmA/>" + kAllInteracting + "<Custom/>", kAllPrescribing + "<ImA/><Custom/>"}},
      // Products are not molecules: the descriptions stay empty.
      {"products", {{kA, kB, "Product", "Product", "<Custom/>"}}, true, {"<Custom/>", "<Custom/>"}},
      {"products, no molecule descriptions",
       {{kA, kB, "Product", "Product", "<Custom/>"}},
       false,
       {kAllPrescribing + kAllInteracting + "<Custom/>",
        kAllPrescribing + kAllInteracting + "<Custom/>"}},
      {"no entry", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreeningStore s = threeProducts({});
    if (c.intMol) {
      // Molecules A and B get oral classes tagged DA and DB. No IntD2D rows exist, so only the
      // customizing entry can produce a finding.
      for (const std::string& tag : {std::string("A"), std::string("B")}) {
        s.add("IntMol", {{"MolRef", ref("01", tag)},
                         {"ClasKind", 'D'},
                         {"RouRef", kOral},
                         {"ICRef", classOf("D" + tag)},
                         {"PresClas", "<Pm" + tag + "/>"},
                         {"IntClass", "<Im" + tag + "/>"}});
      }
    }
    ScreeningStore custom = customizing(c.entries);
    const ScreeningEngine engine(s, &custom);
    const auto a = engine.screen(prescribing({item(kA), item(kB)}));
    EXPECT_EQ(classInteractions(a.interaction()), c.interactions);
    EXPECT_EQ(wellFormedError(a.result), "");
  }
}

TEST(DrugDrugCustomized, InteractionWithoutAStoredPairIsFoundForEveryPartnerAndRoute) {
  ScreeningStore s = threeProducts({});
  // A second Beta class on the intravenous route makes Beta meet Alpha on both routes.
  addClass(s, kB, kIv, "B2");
  ScreeningStore custom =
      customizing({{kA, kB, "Product", "Product", "<Text>Beta &amp; Alpha</Text>"}});
  const ScreeningEngine engine(s, &custom);
  // Beta is not the last drug, and is met on both its routes.
  const auto a = engine.screen(prescribing({item(kA), item(kB), item(kC)}));
  // No molecule descriptions exist, so both sides use the All texts. The escaped ampersand in the
  // entry's data is written back escaped.
  const std::string customized =
      found(kAllPrescribing + kAllInteracting + "<Text>Beta &amp; Alpha</Text>");
  const std::string gamma = open(kC, "Gamma") + "</Product>";
  const std::string alphaUnderBeta =
      open(kA, "Alpha", true) + kOralTag + customized + "</Route></Product>";
  // Gamma, with nothing found, is listed inside every route and once on its own at the end. Under
  // Beta, the mirrored Alpha appears in both of Beta's routes.
  EXPECT_EQ(a.interaction(), open(kA, "Alpha") + kOralTag + open(kB, "Beta") + kOralTag +
                                 customized + "</Route>" + kIvTag + customized +
                                 "</Route></Product>" + gamma + "</Route></Product>" +
                                 open(kB, "Beta") + kOralTag + alphaUnderBeta + gamma + "</Route>" +
                                 kIvTag + alphaUnderBeta + gamma + "</Route></Product>" + gamma);
  EXPECT_EQ(wellFormedError(a.result), "");
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
