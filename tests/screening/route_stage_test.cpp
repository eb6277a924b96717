// The route stage and drug resolution, seen through complete Interaction answers: the routes each
// drug is screened for (from its class rows, from route references, from route names resolved
// through ListRou and RouDRou, matched whole and case-folded), the echo of what the store cannot
// resolve into the information's Xml element, the two route warnings and what suppresses them,
// the opening tag of every item kind, the escaping of every request value that reaches an answer,
// and how a store lacking optional or mandatory tables screens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/well_formed.h"
#include "screening/screening_store.h"
#include "xml/reader.h"

namespace Quorvel_v4::testing::screening {
namespace {

// Report routes (ListDRou).
const std::string kOral = ref("0C", "1");
const std::string kIv = ref("0C", "2");
const std::string kRectal = ref("0C", "3");
const std::string kBuccal = ref("0C", "4");
const std::string kNoSuchRoute = ref("0C", "EE");
// Route names a request may use (ListRou); Enteral sorts before every report route.
const std::string kPo = ref("0D", "1");
const std::string kParenteral = ref("0D", "2");
const std::string kAmpersand = ref("0D", "3");
const std::string kTopical = ref("0D", "4");
const std::string kEnteral = ref("0B", "1");

const std::string kAlpha = ref("05", "1");
const std::string kBeta = ref("05", "2");
const std::string kGamma = ref("05", "3");
const std::string kUnknown = ref("05", "EE");
const std::string kClassA = ref("12", "A");
const std::string kClassB = ref("12", "B");
const std::string kClassP = ref("12", "C");
const std::string kClassG = ref("12", "D");

const std::string kNotPresent = "Not present in datafile.\r\n";
const std::string kInvalidRoute = "Invalid route of administration.\r\n";

const std::string kNoEcho =
    "<ResultInformation><Xml requestName=\"Interaction\"><Drug/><HealthIssues/>"
    "<HealthIssueCodes/><Allergy/></Xml></ResultInformation>";

// The information of an answer whose only echo is `drug`, the content of "Drug".
std::string drugEcho(const std::string& drug) {
  if (drug.empty()) return kNoEcho;
  return "<ResultInformation><Xml requestName=\"Interaction\"><Drug>" + drug +
         "</Drug><HealthIssues/><HealthIssueCodes/><Allergy/></Xml></ResultInformation>";
}

std::string routeEcho(const std::string& attribute, const std::string& value) {
  return "<RouteOfAdministration " + attribute + "=\"" + value + "\" errorMessage=\"" +
         kInvalidRoute + "\"/>";
}

void addRoutes(ScreeningStore& s) {
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListDRou", {{"RouRef", kIv}, {"RouName", "Intravenous"}});
  s.add("ListDRou", {{"RouRef", kRectal}, {"RouName", "Rectal"}});
  s.add("ListDRou", {{"RouRef", kBuccal}, {"RouName", "Buccal"}});
}

// Route names, added out of reference order so that a look-up by reference cannot rely on the
// table's row order. Parenteral stands for two routes; Topical for none.
void addRouteNames(ScreeningStore& s) {
  s.add("ListRou", {{"RouRef", kTopical}, {"RouName", "Topical"}});
  s.add("ListRou", {{"RouRef", kParenteral}, {"RouName", "Parenteral"}});
  s.add("ListRou", {{"RouRef", kAmpersand}, {"RouName", "a&amp;b"}});
  s.add("ListRou", {{"RouRef", kEnteral}, {"RouName", "Enteral"}});
  s.add("ListRou", {{"RouRef", kPo}, {"RouName", "Po"}});
  s.add("RouDRou", {{"RouGUID", kPo}, {"DRouGUID", kOral}});
  s.add("RouDRou", {{"RouGUID", kParenteral}, {"DRouGUID", kIv}});
  s.add("RouDRou", {{"RouGUID", kParenteral}, {"DRouGUID", kRectal}});
  s.add("RouDRou", {{"RouGUID", kAmpersand}, {"DRouGUID", kRectal}});
  s.add("RouDRou", {{"RouGUID", kEnteral}, {"DRouGUID", kOral}});
}

void addClass(ScreeningStore& s, const std::string& table, const std::string& key,
              const std::string& item, char kind, const std::string& route,
              const std::string& cls) {
  s.add(table, {{key, item},
                {"ClasKind", kind},
                {"RouRef", route},
                {"ICRef", cls},
                {"PresClas", "<P/>"},
                {"IntClass", "<I/>"}});
}

void addProductClass(ScreeningStore& s, const std::string& product, char kind,
                     const std::string& route, const std::string& cls) {
  addClass(s, "IntProd", "ProdRef", product, kind, route, cls);
}

// The drugs of an answer's report with the routes kept for each, as "Name[route,route]"
// separated by spaces; a route ListDRou does not name shows as its reference.
std::string reportRoutes(const ScreeningEngine::Answer& a) {
  const ovXML_Element interaction = parseXmlText(a.result).child("Interaction");
  std::string out;
  for (const ovXML_Element& drug : interaction.elements()) {
    // Warnings and the duplicate elements carry no reference.
    if (!drug.attribute("reference").isValid()) continue;
    if (!out.empty()) out += ' ';
    out += drug.attribute("name").value() + "[";
    bool first = true;
    for (const ovXML_Element& route : drug.elements()) {
      if (route.name() != "Route") continue;
      if (!first) out += ',';
      first = false;
      const std::string& name = route.attribute("name").value();
      out += name.empty() ? route.attribute("reference").value() : name;
    }
    out += "]";
  }
  return out;
}

// The answer's Warnings element, or the empty text.
std::string warnings(const ScreeningEngine::Answer& a) {
  const std::string report = a.report();
  const std::size_t begin = report.find("<Warnings>");
  if (begin == std::string::npos) return {};
  const std::size_t end = report.find("</Warnings>", begin);
  return report.substr(begin, end + 11 - begin);
}

void expectWellFormed(const ScreeningEngine::Answer& a) {
  EXPECT_EQ(wellFormedError(a.information), "") << a.information;
  EXPECT_EQ(wellFormedError(a.result), "") << a.result;
}

std::string prescribing(const std::string& items) {
  return "<Prescribing>" + items + "</Prescribing>";
}

// Without routes, a drug is screened on every route of its class rows, whatever their interaction
// kind (Alpha's oral route has only a pregnancy row); with references, on those alone, even
// without class rows, and a reference ListDRou lacks is echoed but screened all the same.
TEST(RouteStageRoutes, ClassRowsWithoutReferencesAndTheReferencesOtherwise) {
  ScreeningStore s;
  addRoutes(s);
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
  s.add("ListProd", {{"ProdRef", kBeta}, {"ProdName", "Beta"}});
  s.add("ListProd", {{"ProdRef", kGamma}, {"ProdName", "Gamma"}});
  addProductClass(s, kAlpha, 'P', kOral, kClassP);
  addProductClass(s, kAlpha, 'D', kIv, kClassA);
  addProductClass(s, kBeta, 'D', kOral, kClassB);
  addProductClass(s, kBeta, 'D', kIv, kClassB);
  s.add("IntD2D", {{"ICRef", kClassA}, {"IC2Ref", kClassB}, {"ClassInt", "<AB/>"}});
  s.add("IntD2D", {{"ICRef", kClassB}, {"IC2Ref", kClassA}, {"ClassInt", "<BA/>"}});
  s.declare("IntD2P");
  const ScreeningEngine engine(s);

  const auto a = engine.screen(
      prescribing("<Product reference=\"" + kAlpha + "\"/><Product reference=\"" + kBeta +
                  "\"><RouteOfAdministration reference=\"" + kIv +
                  "\"/></Product><Product reference=\"" + kGamma +
                  "\"><RouteOfAdministration reference=\"" + kNoSuchRoute +
                  "\"/><RouteOfAdministration reference=\"" + kRectal + "\"/></Product>"),
      "<Gender>f</Gender><Pregnancy><Week>20</Week></Pregnancy>");
  EXPECT_EQ(reportRoutes(a),
            "Alpha[Oral,Intravenous] Beta[Intravenous] Gamma[Rectal," + kNoSuchRoute + "]");
  EXPECT_EQ(a.information,
            drugEcho("<Product reference=\"" + kGamma + "\" error=\"Not Classified\"><Drug-Drug/>" +
                     routeEcho("reference", kNoSuchRoute) + "</Product>"));
  EXPECT_NE(a.result.find("<Route name=\"\" reference=\"" + kNoSuchRoute + "\"></Route>"),
            std::string::npos)
      << a.result;
}

struct NamedRouteCase {
  const char* label;
  std::string routes;  // the item's RouteOfAdministration elements
  std::string screened;
  std::string echo;  // the item's echo inside "Drug", or nothing
};

TEST(RouteStageRoutes, NamesResolveWholeAndCaseFoldedThroughListRou) {
  ScreeningStore s;
  addRoutes(s);
  addRouteNames(s);
  s.add("ListProd", {{"ProdRef", kGamma}, {"ProdName", "Gamma"}});
  addProductClass(s, kGamma, 'D', kBuccal, kClassG);
  const ScreeningEngine engine(s);

  auto nameEcho = [](const std::string& name) {
    return "<Product reference=\"" + kGamma + "\">" + routeEcho("name", name) + "</Product>";
  };
  const std::vector<NamedRouteCase> cases = {
      {"case folded", "<RouteOfAdministration name=\"pO\"/>", "Gamma[Oral]", ""},
      {"one name, two routes", "<RouteOfAdministration name=\"PARENTERAL\"/>",
       "Gamma[Intravenous,Rectal]", ""},
      {"escaped before the look-up", "<RouteOfAdministration name=\"A&amp;B\"/>", "Gamma[Rectal]",
       ""},
      {"a name leading to no route", "<RouteOfAdministration name=\"Topical\"/>", "Gamma[]", ""},
      {"% is no wildcard", "<RouteOfAdministration name=\"%\"/>", "Gamma[]", nameEcho("%")},
      {"nor is a trailing %", "<RouteOfAdministration name=\"PO%\"/>", "Gamma[]", nameEcho("PO%")},
      {"no prefix match", "<RouteOfAdministration name=\"P\"/>", "Gamma[]", nameEcho("P")},
      {"unknown name echoed escaped", "<RouteOfAdministration name=\"x&quot;&lt;&amp;&gt;'\"/>",
       "Gamma[]", nameEcho("x&quot;&lt;&amp;&gt;&apos;")},
      {"a ListRou reference stands for its name's routes",
       "<RouteOfAdministration reference=\"" + kParenteral + "\"/>", "Gamma[Intravenous,Rectal]",
       ""},
      // The first reference in order decides: a name's routes replace the other references...
      {"first reference a ListRou one",
       "<RouteOfAdministration reference=\"" + kRectal + "\"/><RouteOfAdministration reference=\"" +
           kEnteral + "\"/>",
       "Gamma[Oral]", ""},
      // ...and behind a report route, a ListRou reference is just an unknown route.
      {"first reference a report route",
       "<RouteOfAdministration reference=\"" + kPo + "\"/><RouteOfAdministration reference=\"" +
           kRectal + "\"/>",
       "Gamma[Rectal," + kPo + "]",
       "<Product reference=\"" + kGamma + "\">" + routeEcho("reference", kPo) + "</Product>"},
  };
  for (const NamedRouteCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto a = engine.screen(
        prescribing("<Product reference=\"" + kGamma + "\">" + c.routes + "</Product>"));
    EXPECT_EQ(reportRoutes(a), c.screened);
    EXPECT_EQ(a.information, drugEcho(c.echo));
    expectWellFormed(a);
  }
}

enum class RouteNameTables { kBoth, kNone, kNoRouDRou, kListRouUnindexedByRef };

struct RouteTablesCase {
  const char* label;
  RouteNameTables tables;
  std::string routes;
  std::string screened;
  std::string echo;
};

TEST(RouteStageRoutes, StoresWithoutTheRouteNameTablesOrTheirReferenceIndex) {
  const std::vector<RouteTablesCase> cases = {
      {"both tables", RouteNameTables::kBoth, "<RouteOfAdministration name=\"po\"/>", "Gamma[Oral]",
       ""},
      // Named routes are ignored, neither screened nor echoed.
      {"no ListRou nor RouDRou", RouteNameTables::kNone, "<RouteOfAdministration name=\"po\"/>",
       "Gamma[]", ""},
      {"ListRou alone", RouteNameTables::kNoRouDRou, "<RouteOfAdministration name=\"po\"/>",
       "Gamma[]", ""},
      {"ListRou alone, reference", RouteNameTables::kNoRouDRou,
       "<RouteOfAdministration reference=\"" + kPo + "\"/>", "Gamma[" + kPo + "]",
       "<Product reference=\"" + kGamma + "\">" + routeEcho("reference", kPo) + "</Product>"},
      {"unindexed, by name", RouteNameTables::kListRouUnindexedByRef,
       "<RouteOfAdministration name=\"PO\"/>", "Gamma[Oral]", ""},
      {"unindexed, by reference", RouteNameTables::kListRouUnindexedByRef,
       "<RouteOfAdministration reference=\"" + kParenteral + "\"/>", "Gamma[Intravenous,Rectal]",
       ""},
      {"unindexed, first by reference", RouteNameTables::kListRouUnindexedByRef,
       "<RouteOfAdministration reference=\"" + kEnteral +
           "\"/><RouteOfAdministration reference=\"" + kIv + "\"/>",
       "Gamma[Oral]", ""},
      {"unindexed, a report route", RouteNameTables::kListRouUnindexedByRef,
       "<RouteOfAdministration reference=\"" + kIv + "\"/>", "Gamma[Intravenous]", ""},
  };
  for (const RouteTablesCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScreeningStore s;
    addRoutes(s);
    if (c.tables == RouteNameTables::kListRouUnindexedByRef) {
      // A store made before ListRou had its RouRef index; the rows follow.
      storewriter::TableDeclaration& listRou = s.declare("ListRou");
      storewriter::TableDeclaration bare(listRou.name(), listRou.fields());
      for (const storewriter::IndexDeclaration& index : listRou.indices()) {
        if (index.name != "RouRef") bare.addIndex(index);
      }
      ASSERT_EQ(bare.indices().size() + 1, listRou.indices().size());
      listRou = bare;
    }
    if (c.tables != RouteNameTables::kNone) addRouteNames(s);
    if (c.tables == RouteNameTables::kNoRouDRou) s.without("RouDRou");
    s.add("ListProd", {{"ProdRef", kGamma}, {"ProdName", "Gamma"}});
    addProductClass(s, kGamma, 'D', kBuccal, kClassG);
    const ScreeningEngine engine(s);
    const auto a = engine.screen(
        prescribing("<Product reference=\"" + kGamma + "\">" + c.routes + "</Product>"));
    EXPECT_EQ(reportRoutes(a), c.screened);
    EXPECT_EQ(a.information, drugEcho(c.echo));
  }
}

struct ItemEchoCase {
  const char* label;
  std::string request;  // the Interaction element's content
  std::string echo;     // the content of "Drug"
};

// What the store cannot resolve is echoed into Xml and screened all the same; the four echo
// elements are there whether or not they hold anything.
TEST(RouteStageEcho, UnclassifiedAndUnknownItems) {
  ScreeningStore s;
  addRoutes(s);
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
  s.add("ListProd", {{"ProdRef", kGamma}, {"ProdName", "Gamma"}});
  addProductClass(s, kAlpha, 'D', kOral, kClassA);
  s.add("ListGGPI", {{"GGPIRef", kBeta}, {"GGPIName", "Beta"}});
  const ScreeningEngine engine(s);

  const std::string gamma = "<Product reference=\"" + kGamma + "\"/>";
  const std::string unclassified =
      "<Product reference=\"" + kGamma + "\" error=\"Not Classified\"><Drug-Drug/>";
  const std::vector<ItemEchoCase> cases = {
      {"classified", prescribing("<Product reference=\"" + kAlpha + "\"/>"), ""},
      {"not classified", prescribing(gamma), unclassified + "</Product>"},
      {"with food", prescribing(gamma) + "<Food/>", unclassified + "<Drug-Food/></Product>"},
      {"with health issues", prescribing(gamma) + "<HealthIssues/>",
       unclassified + "<Drug-Health/></Product>"},
      {"with both", prescribing(gamma) + "<HealthIssues/><Food/>",
       unclassified + "<Drug-Food/><Drug-Health/></Product>"},
      {"unknown product", prescribing("<Product reference=\"" + kUnknown + "\"/>"),
       "<Product reference=\"" + kUnknown + "\" errorMessage=\"" + kNotPresent + "\"/>"},
      {"unknown product, unknown route",
       prescribing("<Product reference=\"" + kUnknown + "\"><RouteOfAdministration reference=\"" +
                   kNoSuchRoute + "\"/></Product>"),
       "<Product reference=\"" + kUnknown + "\" errorMessage=\"" + kNotPresent + "\">" +
           routeEcho("reference", kNoSuchRoute) + "</Product>"},
      {"GGPI not classified", prescribing("<GGPI reference=\"" + kBeta + "\"/>"),
       "<GGPI reference=\"" + kBeta + "\" error=\"Not Classified\"><Drug-Drug/></GGPI>"},
      {"unknown composition", prescribing("<ActiveComposition reference=\"" + kUnknown + "\"/>"),
       "<ActiveComposition reference=\"" + kUnknown + "\" errorMessage=\"" + kNotPresent + "\"/>"},
      {"every item echoed, in order",
       prescribing("<Product reference=\"" + kUnknown + "\"/>" + gamma + "<Product reference=\"" +
                   kAlpha + "\"/>"),
       "<Product reference=\"" + kUnknown + "\" errorMessage=\"" + kNotPresent + "\"/>" +
           unclassified + "</Product>"},
  };
  for (const ItemEchoCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto a = engine.screen(c.request);
    EXPECT_EQ(a.information, drugEcho(c.echo));
  }
  // Unknown drugs are still written in the report, named by the request when it names them.
  EXPECT_EQ(
      engine
          .screen(prescribing("<Product reference=\"" + kUnknown + "\" name=\"Unknown\"/>" + gamma))
          .interaction(),
      "<Product reference=\"" + kUnknown + "\" name=\"Unknown\"></Product><Product reference=\"" +
          kGamma + "\" name=\"Gamma\"></Product><DuplicateTherapy/>");
}

// Health issues and codes the store lacks are echoed; codes are matched byte for byte, and what
// the request gave is written back escaped.
TEST(RouteStageEcho, HealthIssuesAndHealthIssueCodes) {
  const std::string known = ref("0E", "1");
  const std::string unknown = ref("0E", "2");
  ScreeningStore s;
  addRoutes(s);
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
  addProductClass(s, kAlpha, 'D', kOral, kClassA);
  s.add("ListHea", {{"HeaRef", known}, {"HeaName", "Hypertension"}});
  s.add("ListHeaC", {{"HeaRef", known}, {"Code", "I10"}, {"CodeType", "ICD10"}});
  const ScreeningEngine engine(s);

  const auto a =
      engine.screen(prescribing("<Product reference=\"" + kAlpha + "\"/>") +
                    "<HealthIssues><HealthIssue reference=\"" + known +
                    "\"/><HealthIssue reference=\"" + unknown +
                    "\"/></HealthIssues><HealthIssueCodes>"
                    "<HealthIssueCode code=\"I10\" codeType=\"ICD10\" name=\"n\"/>"
                    "<HealthIssueCode code=\"i10\" codeType=\"ICD10\"/>"
                    "<HealthIssueCode code=\"I10\" codeType=\"icd10\"/>"
                    "<HealthIssueCode code=\"a&quot;&amp;&lt;b&gt;\" codeType=\"T'&amp;\" "
                    "name=\"&lt;n&gt;\"/></HealthIssueCodes>");
  EXPECT_EQ(a.information,
            "<ResultInformation><Xml requestName=\"Interaction\"><Drug/><HealthIssues>"
            "<HealthIssue reference=\"" +
                unknown + "\" errorMessage=\"" + kNotPresent +
                "\"/></HealthIssues><HealthIssueCodes>"
                "<HealthIssueCode Code=\"I10\" CodeType=\"icd10\" errorMessage=\"" +
                kNotPresent +
                "\"/>"
                "<HealthIssueCode Code=\"a&quot;&amp;&lt;b&gt;\" CodeType=\"T&apos;&amp;\" "
                "errorMessage=\"" +
                kNotPresent +
                "\"/>"
                "<HealthIssueCode Code=\"i10\" CodeType=\"ICD10\" errorMessage=\"" +
                kNotPresent + "\"/></HealthIssueCodes><Allergy/></Xml></ResultInformation>");
  expectWellFormed(a);
}

// The two route warnings of a route given by name: one when a drug that is not a product has a
// product but no class row on the route, one when the route is not the one route list of the
// product's single item either. Both name the item as the request does. A Dosing element, or a
// class row of any kind on any of the name's routes, stands for both.
struct RouteWarningCase {
  const char* label;
  std::string item;
  std::string warnings;
};

TEST(RouteStageWarnings, RoutesGivenByNameThatDoNotFitTheDrug) {
  // GGPI n is sold as product n (none for GGPI 5); product 1 is a single item taken orally,
  // product 3 holds two such items, product 4 miscounts its routes.
  auto ggpi = [](const char* n) { return ref("06", n); };
  auto product = [](const char* n) { return ref("07", n); };
  const std::string oralItem = "<Item><Routes count=\"1\"><Route reference=\"" + kOral +
                               "\" name=\"Oral\"/></Routes></Item>";
  ScreeningStore s;
  addRoutes(s);
  addRouteNames(s);
  s.add("ListProd", {{"ProdRef", product("1")},
                     {"ProdName", "P1"},
                     {"DetItems", "<Items count=\"1\">" + oralItem + "</Items>"}});
  s.add("ListProd", {{"ProdRef", product("2")}, {"ProdName", "P2"}});
  s.add("ListProd", {{"ProdRef", product("3")},
                     {"ProdName", "P3"},
                     {"DetItems", "<Items count=\"2\">" + oralItem + oralItem + "</Items>"}});
  s.add("ListProd",
        {{"ProdRef", product("4")},
         {"ProdName", "P4"},
         {"DetItems", "<Items count=\"1\"><Item><Routes count=\"2\"><Route reference=\"" + kOral +
                          "\" name=\"Oral\"/></Routes></Item></Items>"}});
  for (const char* n : {"1", "2", "3", "4"}) {
    s.add("GGPIProd", {{"GGPIRef", ggpi(n)}, {"ProdRef", product(n)}});
    addProductClass(s, product(n), 'D', kBuccal, kClassG);
  }
  for (const char* n : {"1", "2", "3", "4", "5", "6"}) {
    s.add("ListGGPI", {{"GGPIRef", ggpi(n)}, {"GGPIName", std::string("Stored ") + n}});
    addClass(s, "IntGGPI", "GGPIRef", ggpi(n), 'D', kBuccal, kClassG);
  }
  s.add("GGPIProd", {{"GGPIRef", ggpi("6")}, {"ProdRef", product("2")}});
  addClass(s, "IntGGPI", "GGPIRef", ggpi("6"), 'P', kIv, kClassP);
  const ScreeningEngine engine(s);

  auto item = [](const std::string& element, const std::string& reference,
                 const std::string& inside) {
    return "<" + element + " reference=\"" + reference + "\" name=\"Given\">" + inside + "</" +
           element + ">";
  };
  auto correspond = [](const std::string& route, const std::string& name) {
    return "<Warning id=\"IDS_ROUTE_DOES_NOT_CORRESPOND_WARNING\">" + route +
           " route does not correspond to\r\n " + name + "</Warning>";
  };
  auto cannot = [](const std::string& route, const std::string& name) {
    return "<Warning id=\"IDS_CANNOT_PROCESS_ROUTE_WARNING\">Cannot process\r\n " + route +
           " route. Please specify particular product instead\r\n " + name + "</Warning>";
  };
  auto both = [&](const std::string& route) {
    return "<Warnings>" + correspond(route, "Given") + cannot(route, "Given") + "</Warnings>";
  };
  const std::string po = "<RouteOfAdministration name=\"po\"/>";
  const std::vector<RouteWarningCase> cases = {
      {"no DetItems", item("GGPI", ggpi("2"), po), both("po")},
      {"the product's one item has the route", item("GGPI", ggpi("1"), po),
       "<Warnings>" + correspond("po", "Given") + "</Warnings>"},
      {"two items", item("GGPI", ggpi("3"), po), both("po")},
      {"route count off", item("GGPI", ggpi("4"), po), both("po")},
      {"no product", item("GGPI", ggpi("5"), po),
       "<Warnings>" + cannot("po", "Given") + "</Warnings>"},
      {"a product", item("Product", product("2"), po),
       "<Warnings>" + cannot("po", "Given") + "</Warnings>"},
      {"a product whose item has the route", item("Product", product("1"), po), ""},
      {"dosed", item("GGPI", ggpi("2"), "<Dosing/>" + po), ""},
      {"dosed after the route", item("GGPI", ggpi("2"), po + "<Dosing/>"), ""},
      {"class row of another kind on one of the name's routes",
       item("GGPI", ggpi("6"), "<RouteOfAdministration name=\"Parenteral\"/>"), ""},
      {"a name leading to no route",
       item("GGPI", ggpi("2"), "<RouteOfAdministration name=\"Topical\"/>"), both("Topical")},
      {"an unknown name", item("GGPI", ggpi("2"), "<RouteOfAdministration name=\"Nasal\"/>"), ""},
      {"a route by reference",
       item("GGPI", ggpi("2"), "<RouteOfAdministration reference=\"" + kOral + "\"/>"), ""},
      {"the request's texts escaped",
       "<GGPI reference=\"" + ggpi("2") +
           "\" name=\"G &quot;&lt;2&gt;&quot; &amp; '\"><RouteOfAdministration "
           "name=\"A&amp;B\"/></GGPI>",
       "<Warnings>" + correspond("A&amp;B", "G &quot;&lt;2&gt;&quot; &amp; &apos;") +
           cannot("A&amp;B", "G &quot;&lt;2&gt;&quot; &amp; &apos;") + "</Warnings>"},
  };
  for (const RouteWarningCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto a = engine.screen(prescribing(c.item));
    EXPECT_EQ(warnings(a), c.warnings);
    expectWellFormed(a);
  }
}

struct EntityTagCase {
  const char* label;
  std::string item;
  std::string report;  // the drug as the report writes it, without routes
};

// Every kind names its drug from its list table (compositions and groups from the root of their
// Data, escaped again), and by the request's name, escaped, when the list table lacks it.
TEST(RouteStageTags, EveryItemKindNamedFromItsListTable) {
  const std::string composition = ref("02", "1");
  const std::string unnamed = ref("02", "2");
  const std::string group = ref("03", "1");
  const std::string ggpi = ref("06", "1");
  const std::string generic = ref("08", "1");
  const std::string specific = ref("09", "1");
  ScreeningStore s;
  addRoutes(s);
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha \"A\" & <B>"}});
  s.add("ListGGPI", {{"GGPIRef", ggpi}, {"GGPIName", "G&G"}});
  s.add("ListGI", {{"GIRef", generic}, {"GIName", "Generic <1>"}});
  s.add("ListSI", {{"SIRef", specific}, {"SIName", "Specific \"1\""}});
  s.add("ListAC",
        {{"ACRef", composition},
         {"Data", "<ActiveComposition reference=\"x\" name=\"Para &amp; &lt;C&gt; &quot;\">"},
         {"CloseXML", "</ActiveComposition>"}});
  s.add("ListAC", {{"ACRef", unnamed},
                   {"Data", "<ActiveComposition reference=\"y\">"},
                   {"CloseXML", "</ActiveComposition>"}});
  s.add("ListACG", {{"ACGRef", group},
                    {"Data", "<ActiveCompositionGroup name=\"Group &amp; co\">"},
                    {"CloseXML", "</ActiveCompositionGroup>"}});
  const ScreeningEngine engine(s);

  auto tag = [](const std::string& element, const std::string& reference, const std::string& name) {
    return "<" + element + " reference=\"" + reference + "\" name=\"" + name + "\"></" + element +
           ">";
  };
  const std::string given = " name=\"Given\"";
  const std::vector<EntityTagCase> cases = {
      {"product", "<Product reference=\"" + kAlpha + "\"" + given + "/>",
       tag("Product", kAlpha, "Alpha &quot;A&quot; &amp; &lt;B&gt;")},
      {"GGPI", "<GGPI reference=\"" + ggpi + "\"" + given + "/>", tag("GGPI", ggpi, "G&amp;G")},
      {"generic item", "<GenericItem reference=\"" + generic + "\"" + given + "/>",
       tag("GenericItem", generic, "Generic &lt;1&gt;")},
      {"specific item", "<SpecificItem reference=\"" + specific + "\"" + given + "/>",
       tag("SpecificItem", specific, "Specific &quot;1&quot;")},
      {"active composition", "<ActiveComposition reference=\"" + composition + "\"" + given + "/>",
       tag("ActiveComposition", composition, "Para &amp; &lt;C&gt; &quot;")},
      {"composition without a name",
       "<ActiveComposition reference=\"" + unnamed + "\"" + given + "/>",
       tag("ActiveComposition", unnamed, "")},
      {"composition group", "<ActiveCompositionGroup reference=\"" + group + "\"" + given + "/>",
       tag("ActiveCompositionGroup", group, "Group &amp; co")},
      {"unknown, named by the request",
       "<GenericItem reference=\"" + kUnknown + "\" name=\"a &quot;b&quot; &amp; &lt;c&gt; '\"/>",
       tag("GenericItem", kUnknown, "a &quot;b&quot; &amp; &lt;c&gt; &apos;")},
      {"unknown, unnamed", "<SpecificItem reference=\"" + kUnknown + "\"/>",
       tag("SpecificItem", kUnknown, "")},
  };
  for (const EntityTagCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto a = engine.screen(prescribing(c.item));
    EXPECT_EQ(a.interaction(), c.report + "<DuplicateTherapy/>");
    expectWellFormed(a);
  }
}

// None of the optional tables is needed: their checks switch off, and a route given by name is
// ignored. With the tables (empty but for the route name), the same request finds a pregnancy
// row and screens the named route.
TEST(RouteStageTables, StoreWithoutTheOptionalTablesScreens) {
  for (const bool optional : {false, true}) {
    SCOPED_TRACE(optional ? "with the optional tables" : "without them");
    ScreeningStore s;
    addRoutes(s);
    s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
    s.add("ListProd", {{"ProdRef", kBeta}, {"ProdName", "Beta"}});
    addProductClass(s, kAlpha, 'P', kOral, kClassP);
    addProductClass(s, kAlpha, 'L', kOral, kClassP);
    addProductClass(s, kAlpha, 'D', kOral, kClassA);
    addProductClass(s, kBeta, 'D', kOral, kClassB);
    s.add("ProdMol", {{"ProdRef", kAlpha}, {"MolRef", ref("01", "1")}});
    s.add("ProdMol", {{"ProdRef", kBeta}, {"MolRef", ref("01", "1")}});
    if (optional) {
      for (const char* table : {"IntD2P", "IntD2WOC", "IntD2L", "IntMol"})
        s.declare(table);
      s.add("ListRou", {{"RouRef", kPo}, {"RouName", "oral"}});
      s.add("RouDRou", {{"RouGUID", kPo}, {"DRouGUID", kOral}});
    }
    const ScreeningEngine engine(s);
    const auto a = engine.screen(
        prescribing("<Product reference=\"" + kAlpha + "\"/><Product reference=\"" + kBeta +
                    "\"><RouteOfAdministration name=\"Oral\"/></Product>") +
            "<Food/><DuplicateIngredient/>",
        "<Gender>f</Gender><Age><Year>30</Year></Age><Pregnancy><Week>20</Week></Pregnancy>"
        "<Nursing>true</Nursing>");
    EXPECT_EQ(a.information.find("Exception"), std::string::npos) << a.information;
    EXPECT_EQ(reportRoutes(a), optional ? "Alpha[Oral] Beta[Oral]" : "Alpha[] Beta[]");
    expectWellFormed(a);
  }
}

TEST(RouteStageTables, StoreLackingAMandatoryTableAnswersAnException) {
  for (const char* table : {"IntD2D", "ListDRou", "IntGI", "ListHeaC", "ListACG"}) {
    SCOPED_TRACE(table);
    ScreeningStore s;
    s.without(table);
    const ScreeningEngine engine(s);
    const auto a = engine.screen(prescribing("<Product reference=\"" + kAlpha + "\"/>"));
    EXPECT_EQ(a.information,
              "<ResultInformation><Exception requestName=\"Interaction\"><InternalError "
              "errorMessage=\"table not found in\"/></Exception></ResultInformation>");
    EXPECT_EQ(a.result, "");
  }
}

TEST(RouteStageTables, CustomizingStoreWithoutCmD2DFailsEveryScreening) {
  ScreeningStore data;
  addRoutes(data);
  data.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
  ScreeningStore customizing(true);
  customizing.declare("CmDCS");
  const ScreeningEngine engine(data, &customizing);
  for (const std::string& request :
       {prescribing("<Product reference=\"" + kAlpha + "\"/>"), prescribing("")}) {
    const auto a = engine.screen(request);
    EXPECT_NE(a.information.find("<Exception requestName=\"Interaction\">"), std::string::npos)
        << a.information;
    EXPECT_NE(a.information.find("table not found in"), std::string::npos) << a.information;
  }

  // With both customizing tables, the same store screens.
  customizing.declare("CmD2D");
  const ScreeningEngine complete(data, &customizing);
  EXPECT_EQ(complete.screen(prescribing("<Product reference=\"" + kAlpha + "\"/>")).interaction(),
            "<Product reference=\"" + kAlpha + "\" name=\"Alpha\"></Product><DuplicateTherapy/>");
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
