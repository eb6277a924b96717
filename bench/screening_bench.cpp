// What an Interaction request costs against a Detail request of one product on the same store,
// for prescriptions of 2, 5, 10 and 20 products, measured in the same run through the engine
// (RequestXML: parse, dispatch, screening, serialisation) as clients send them.
//
// Every Interaction request screens drug-drug, food and health interactions, a substance class
// allergy, duplicate therapy to ATC level 3 and duplicate ingredients, with a patient profile
// (gender, age, weight, height). The Detail request asks for every section a product row holds.
// Two stores:
// - the bundled demonstration file (data/demo), small, with products chosen so that most pairs
//   interact (warfarin, acetylsalicylic acid, simvastatin, clarithromycin, NSAIDs, ...);
// - a synthetic store sized like a national file (about 240 MB), written to a temporary file once
//   per process from a fixed seed: 20,000 products of 4,000 molecules (one in ten a combination
//   of two) on one or two routes; 2,000 interaction classes (1,200 drug-drug, the rest food,
//   health, pregnancy and lactation); each molecule in 2 to 6 drug-drug classes and a few of the
//   other kinds, so that a product route has 8 class rows on average (about 200,000 IntProd
//   rows); 50,000 drug-drug class pairs stored both ways (100,000 IntD2D rows), whose partners
//   are skewed so that a few classes meet hundreds of others, as enzyme-inhibitor classes do; food,
//   health, pregnancy and lactation interactions, 400 substance classes with cross-sensitivities,
//   600 health issues with their codes, and the product, molecule, route and ATC links the
//   duplicate checks read. The other item kinds (ListAC, ListACG, ListGGPI, ListGI, ListSI and
//   their class and substance tables) have 200 entries each: only products are screened here, and
//   those tables are searched apart from the product ones.
// Before timing, a 10-item request on each store must answer without an Exception and with at
// least one ClassInteraction, or the program stops. The parse of the 10-item request text alone
// is also measured, to show what of a request is the parse's.
//
// Dosing is measured on the demonstration file: a 5-item request of the same kind whose items
// are given by the oral route, each with a Dosing (dose in mg, interval in hours, duration in
// days), against the same request without the Dosing elements, so that the difference is what
// dose checking adds (the routes alone already run the dose stage's profile selection). Before
// timing, the dosed answer must hold a DoseCheck with an IDS_DOSE_ warning and no Exception. The
// synthetic store has no dose classes: the dose stage reaches each item's profiles, conversions
// and frequencies through index searches, which a larger store lengthens but does not multiply.
//
// The goal for 10 items is at most 20x the Detail request, and for dosing at most 1.5x the
// request without it. Run with --benchmark_repetitions=10
// --benchmark_enable_random_interleaving=true on a busy machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench_store_engine.h"
#include "engine/request_engine.h"
#include "ratio_reporter.h"
#include "tools/store/clinical_schema.h"
#include "tools/store/seeded_random.h"
#include "tools/store/store_declaration.h"
#include "tools/temp_store.h"
#include "xml/reader.h"

namespace {

using namespace Quorvel_v4;
using bench::reference;
using storewriter::TableDeclaration;
using storewriter::Value;

constexpr int kItemCounts[] = {2, 5, 10, 20};
constexpr int kCheckedItems = 10;

// The parts of an Interaction request besides its products.
struct RequestParts {
  std::vector<std::string> products;  // in request order; the first is the one prescribed
  std::string healthIssue;
  std::string allergy;  // a substance class
};

// A product element, holding `content` (a route, a dosing) when there is some.
std::string productElement(const std::string& product, const std::string& content) {
  const std::string open = "<Product reference=\"" + product + "\"";
  return content.empty() ? open + "/>" : open + ">" + content + "</Product>";
}

// `content[i]`, when given, goes inside the i-th product element.
std::string interactionRequest(const RequestParts& parts, int items,
                               const std::vector<std::string>& content = {}) {
  const auto product = [&](int i) {
    const auto n = static_cast<std::size_t>(i);
    return productElement(parts.products[n], n < content.size() ? content[n] : std::string());
  };
  std::string text =
      "<Request><Interaction><Prescribing>" + product(0) + "</Prescribing><Prescribed>";
  for (int i = 1; i < items; ++i)
    text += product(i);
  text += "</Prescribed><HealthIssues><HealthIssue reference=\"" + parts.healthIssue +
          "\"/></HealthIssues><Allergies><SubstanceClass reference=\"" + parts.allergy +
          "\"/></Allergies><Food/><DuplicateTherapy level=\"3\"/><DuplicateIngredient/>"
          "</Interaction><PatientProfile><Gender>f</Gender><Age><Year>72</Year></Age>"
          "<Weight>61</Weight><Height>163</Height></PatientProfile></Request>";
  return text;
}

std::string detailRequest(const std::string& product) {
  return "<Request><Detail><Product reference=\"" + product +
         "\"><Items/><Packages/><Images/><TherapeuticClasses/><ATCCodes/><Companies/>"
         "<Identifiers/></Product></Detail></Request>";
}

// How one item of the dosed request is given: a dose in mg every `hours` hours for `days` days.
struct DosedItem {
  std::string product;
  const char* dose;
  const char* hours;
  const char* days;
};

constexpr int kDosedItems = 5;

// An engine with the requests measured on it.
struct Subject {
  std::string detail;
  std::map<int, std::string> interactions;
  // The dosed request, and the same request with routes and without Dosing elements: their
  // difference is what dose checking adds to a screening whose items are given by route.
  std::string dosed;
  std::string routed;

  void makeRequests(const RequestParts& parts) {
    detail = detailRequest(parts.products[0]);
    for (const int n : kItemCounts)
      interactions[n] = interactionRequest(parts, n);
  }

  void makeDoseRequests(RequestParts parts, const std::vector<DosedItem>& items,
                        const std::string& route) {
    const std::string routeElement = "<RouteOfAdministration reference=\"" + route + "\"/>";
    std::vector<std::string> withDosing, withoutDosing;
    parts.products.clear();
    for (const DosedItem& item : items) {
      parts.products.push_back(item.product);
      withoutDosing.push_back(routeElement);
      withDosing.push_back(routeElement + "<Dosing><Dose><Value>" + item.dose +
                           "</Value><Unit>mg</Unit></Dose><Frequency><Hour>" + item.hours +
                           "</Hour></Frequency><Duration><Day>" + item.days +
                           "</Day></Duration></Dosing>");
    }
    dosed = interactionRequest(parts, kDosedItems, withDosing);
    routed = interactionRequest(parts, kDosedItems, withoutDosing);
  }
};

// ---- The demonstration store ----------------------------------------------------------------

std::string demoProduct(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "{05000000-0000-0000-0000-%012d}", n);
  return text;
}

struct DemoSubject : Subject {
  DemoSubject() {
    ovString response;
    engine = std::make_unique<RequestEngine>("<Initialize><DataFile path=\"" +
                                                 std::string(QUORVEL_DEMO_DIR) +
                                                 "/demo.qvs\"/></Initialize>",
                                             "{00000000-0000-0000-0000-000000000000}", response);
    if (response.find("<Exception") != std::string::npos) {
      std::fprintf(stderr, "the demonstration store did not open:\n%s\n", response.c_str());
      std::exit(1);
    }
    // Ordered so that every prefix holds interacting pairs: warfarin, acetylsalicylic acid,
    // simvastatin, clarithromycin, ibuprofen; then clopidogrel, omeprazole, digoxin, furosemide,
    // lisinopril; then metronidazole, ciprofloxacin, carbamazepine, sertraline, naproxen,
    // diclofenac, isotretinoin, doxycycline, ramipril, atorvastatin.
    RequestParts parts;
    for (const int n : {1, 3, 7, 9, 24, 5, 31, 37, 36, 32, 17, 19, 41, 40, 26, 27, 42, 20, 33, 8})
      parts.products.push_back(demoProduct(n));
    parts.healthIssue = "{10000000-0000-0000-0000-000000000001}";  // peptic ulcer
    parts.allergy = "{02000000-0000-0000-0000-000000000001}";      // penicillins
    makeRequests(parts);
    // Products whose adult dose profiles fit the patient, in g, mg and microgram limits, one
    // dose above its daily limit; several of them interact.
    makeDoseRequests(parts,
                     {{demoProduct(1), "5", "24", "30"},         // warfarin
                      {demoProduct(9), "500", "12", "7"},        // clarithromycin
                      {demoProduct(24), "800", "6", "5"},        // ibuprofen
                      {demoProduct(21), "1000", "6", "5"},       // paracetamol
                      {demoProduct(37), "0.25", "24", "30"}},    // digoxin
                     "{0C000000-0000-0000-0000-000000000001}");  // oral
  }

  std::unique_ptr<RequestEngine> engine;
};

DemoSubject& demo() {
  static DemoSubject s;
  return s;
}

// ---- The synthetic store --------------------------------------------------------------------

using Random = storewriter::SeededRandom;

constexpr uint64_t kSeed = 20240601;
constexpr uint32_t kProducts = 20000;
constexpr uint32_t kMolecules = 4000;
constexpr uint32_t kRoutes = 12;
constexpr uint32_t kSubstances = 400;
constexpr uint32_t kCrossSensitivePairs = 300;
constexpr uint32_t kHealthIssues = 600;
constexpr uint32_t kFoods = 30;
constexpr uint32_t kDrugDrugPairs = 50000;
constexpr uint32_t kOtherKindEntries = 200;

// Interaction classes are numbered by kind: drug-drug first, then food, health, pregnancy and
// lactation.
constexpr uint32_t kDrugClasses = 1200, kFoodClasses = 150, kHealthClasses = 350,
                   kPregnancyClasses = 150, kLactationClasses = 150;
constexpr uint32_t kFirstFood = kDrugClasses, kFirstHealth = kFirstFood + kFoodClasses,
                   kFirstPregnancy = kFirstHealth + kHealthClasses,
                   kFirstLactation = kFirstPregnancy + kPregnancyClasses,
                   kClasses = kFirstLactation + kLactationClasses;

// Identifier groups.
enum Group : unsigned {
  kMoleculeGroup = 0x01,
  kSubstanceGroup = 0x02,
  kAcGroup = 0x03,
  kAcgGroup = 0x04,
  kProductGroup = 0x05,
  kGgpiGroup = 0x06,
  kGiGroup = 0x07,
  kSiGroup = 0x08,
  kLineGroup = 0x09,
  kCompanyGroup = 0x0A,
  kPackageGroup = 0x0B,
  kRouteGroup = 0x0C,
  kFormGroup = 0x0E,
  kHealthGroup = 0x10,
  kFoodGroup = 0x11,
  kClassGroup = 0x12,
  kTypeGroup = 0x13,
  kIdTypeGroup = 0x14,
};

char classKind(uint32_t cls) {
  if (cls < kFirstFood) return 'D';
  if (cls < kFirstHealth) return 'F';
  if (cls < kFirstPregnancy) return 'H';
  if (cls < kFirstLactation) return 'P';
  return 'L';
}

const char* const kRouteNames[kRoutes] = {
    "Oral",   "Intravenous", "Intramuscular", "Subcutaneous", "Cutaneous",  "Inhalation",
    "Rectal", "Vaginal",     "Ophthalmic",    "Nasal",        "Sublingual", "Transdermal"};
const char* const kCompanies[] = {"Demofarm", "Examplia", "Samplewell", "Testora", "Placebia"};
const char* const kForms[] = {"tablets",       "film-coated tablets",    "capsules",
                              "oral solution", "solution for injection", "cream"};
const char* const kSeverities[] = {"Contraindicated", "Major", "Moderate", "Minor"};
const char* const kDocumentations[] = {"Established", "Probable", "Suspected"};
const char* const kEffects[] = {
    "Increased risk of bleeding, including gastrointestinal bleeding.",
    "Raised plasma concentrations of the interacting drug with a risk of toxicity.",
    "Reduced effect of the prescribed drug.",
    "Additive effects on cardiac conduction with a risk of arrhythmia.",
    "Increased risk of myopathy and rhabdomyolysis.",
    "Additive central nervous system depression."};
const char* const kMechanisms[] = {
    "Inhibition of the enzymes that metabolise the interacting drug.",
    "Induction of the enzymes that metabolise the prescribed drug.",
    "Additive pharmacodynamic effects.", "Reduced renal clearance.",
    "Displacement from plasma protein binding."};
const char* const kManagements[] = {
    "Avoid the combination; if it cannot be avoided, monitor closely and adjust the dose.",
    "Monitor clinical response and drug levels when starting, changing or stopping either drug.",
    "Separate the doses by at least two hours.",
    "No action is usually needed; be aware of the possibility of an increased effect.",
    "Choose an alternative where possible, otherwise use the lowest effective dose."};
const char* const kSyllables[] = {"ba", "co", "da", "fe", "gi", "lo", "mi", "na", "po", "ra",
                                  "se", "ti", "vo", "xa", "ze", "lu", "ne", "ri", "sa", "to"};
const char* const kStems[] = {"pril",    "olol",   "statin",  "azole",  "mycin", "cillin",
                              "sartan",  "dipine", "tidine",  "oxacin", "parin", "lukast",
                              "triptan", "setron", "gliptin", "vir"};
const char* const kClassWords[] = {"inhibitors",  "inducers",  "derivatives", "agonists",
                                   "antagonists", "analogues", "substrates",  "blockers"};

struct Molecule {
  std::string name;
  std::string reference;
  std::string atc;
  std::vector<uint32_t> classes;  // ascending, of every kind
  std::vector<uint32_t> substances;
  int parent = -1;  // a salt names its parent molecule
};

struct Product {
  std::vector<uint32_t> molecules;
  std::vector<uint32_t> routes;
};

struct ClassInfo {
  std::string name;
  std::string reference;
  std::string description;
};

template <std::size_t N>
const char* pick(Random& random, const char* const (&list)[N]) {
  return list[random.below(N)];
}

std::string attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + value + "\"";
}

// The synthetic store and the requests asked of it.
class SyntheticStore {
 public:
  SyntheticStore() : random_(kSeed) {
    makeEntities();
    declare();
  }

  storewriter::StoreDeclaration declaration{{2024, 6, 1}};
  RequestParts parts;

 private:
  const storewriter::SchemaTable& schema(const char* name) {
    const storewriter::SchemaTable* t = storewriter::ClinicalSchema::builtIn().find(name);
    if (t == nullptr) {
      std::fprintf(stderr, "the clinical schema has no table %s\n", name);
      std::exit(1);
    }
    return *t;
  }
  TableDeclaration& table(const char* name, std::vector<std::string> optional = {}) {
    return storewriter::declareSchemaTable(declaration, schema(name), optional);
  }

  // A row of `t` holding `given` by field name; every other field gets an empty element named
  // after it (texts) or the all-zero identifier (references).
  static void addEntryRow(TableDeclaration& t,
                          const std::vector<std::pair<std::string, Value>>& given) {
    std::vector<std::pair<std::string, Value>> row;
    row.reserve(t.fields().size());
    for (const storewriter::FieldDeclaration& f : t.fields()) {
      const auto it = std::find_if(given.begin(), given.end(),
                                   [&](const auto& g) { return g.first == f.name; });
      if (it != given.end()) {
        row.push_back(*it);
      } else if (f.kind == storewriter::FieldKind::kReference) {
        row.emplace_back(f.name, reference(0, 0));
      } else {
        row.emplace_back(f.name, "<" + f.name + " count=\"0\"/>");
      }
    }
    t.addRow(row);
  }

  std::string word(unsigned syllables) {
    std::string w;
    for (unsigned s = 0; s < syllables; ++s)
      w += pick(random_, kSyllables);
    w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
  }

  // `count` distinct classes of the `available` ones numbered from `first` on.
  void addClasses(Molecule& m, uint32_t first, uint32_t available, uint32_t count) {
    std::set<uint32_t> chosen;
    while (chosen.size() < count)
      chosen.insert(first + random_.below(available));
    m.classes.insert(m.classes.end(), chosen.begin(), chosen.end());
  }

  void makeEntities();
  void declare();
  void declareLists();
  void declareProducts();
  void declareOtherKinds();
  void declareInteractions();
  void declareAllergy();
  void pickRequest();

  // The class rows of an item on its routes, written into `t` keyed by `keyField`.
  void addClassRows(TableDeclaration& t, const char* keyField, const std::string& key,
                    const Product& item);
  std::string classText(const char* element, const char* molecule, uint32_t cls,
                        const std::vector<uint32_t>& members) const;
  std::vector<uint32_t> classesOf(const Product& item) const;

  Random random_;
  std::vector<Molecule> molecules_;
  std::vector<Product> products_;
  std::vector<ClassInfo> classes_;
  std::vector<std::vector<uint32_t>> issuesOfClass_;  // health classes: their issues
  std::vector<std::string> issueNames_;
};

void SyntheticStore::makeEntities() {
  // Draws are made one statement at a time: the order of operands is not fixed, and the seed
  // must give the same store with every compiler.
  for (uint32_t c = 0; c < kClasses; ++c) {
    ClassInfo info;
    const std::string stem = word(3);
    info.name = stem + " " + pick(random_, kClassWords) + " (class " + std::to_string(c) + ")";
    info.reference = reference(kClassGroup, c);
    if (random_.chance(50)) {
      info.description = "Synthetic " + std::string(1, classKind(c)) + " class of " + stem;
    }
    classes_.push_back(std::move(info));
  }

  // ATC codes: 20 molecules share a level-4 group and 5 a level-5 group, so that duplicate
  // therapy finds some.
  static const char kAnatomical[] = "ABCDGHJLMNPRSV";
  molecules_.resize(kMolecules);
  for (uint32_t n = 0; n < kMolecules; ++n) {
    Molecule& m = molecules_[n];
    m.name = word(random_.between(2, 3));
    m.name += pick(random_, kStems);
    m.reference = reference(kMoleculeGroup, n);
    const uint32_t group4 = n / 20;
    char atc[16];
    std::snprintf(atc, sizeof atc, "%c%02u%c%c%02u", kAnatomical[group4 % 14], group4 / 14 % 100,
                  'A' + static_cast<char>(group4 / 1400 % 26), 'A' + static_cast<char>(n / 5 % 4),
                  n % 5 + 1);
    m.atc = atc;
    addClasses(m, 0, kDrugClasses, random_.between(2, 6));
    if (random_.chance(30)) addClasses(m, kFirstFood, kFoodClasses, 1);
    addClasses(m, kFirstHealth, kHealthClasses, random_.between(0, 2));
    addClasses(m, kFirstPregnancy, kPregnancyClasses, 1);
    addClasses(m, kFirstLactation, kLactationClasses, 1);
    std::sort(m.classes.begin(), m.classes.end());
    const uint32_t substances = random_.chance(20) ? 2 : 1;
    for (uint32_t s = 0; s < substances; ++s)
      m.substances.push_back(random_.below(kSubstances));
    if (n % 10 == 9) m.parent = static_cast<int>(n - 1);
  }

  products_.resize(kProducts);
  for (Product& p : products_) {
    p.molecules.push_back(random_.below(kMolecules));
    if (random_.chance(10)) {
      const uint32_t second = random_.below(kMolecules);
      if (second != p.molecules[0]) p.molecules.push_back(second);
    }
    p.routes.push_back(random_.chance(60) ? 0 : random_.below(kRoutes));
    if (random_.chance(25)) {
      const uint32_t second = random_.below(kRoutes);
      if (second != p.routes[0]) p.routes.push_back(second);
    }
    std::sort(p.routes.begin(), p.routes.end());
  }

  issuesOfClass_.resize(kHealthClasses);
  for (auto& issues : issuesOfClass_) {
    std::set<uint32_t> chosen;
    const uint32_t count = random_.between(2, 8);
    while (chosen.size() < count)
      chosen.insert(random_.below(kHealthIssues));
    issues.assign(chosen.begin(), chosen.end());
  }
  for (uint32_t h = 0; h < kHealthIssues; ++h)
    issueNames_.push_back(word(3) + " disorder " + std::to_string(h));
  pickRequest();
}

void SyntheticStore::pickRequest() {
  // Products spread through the store; the health issue and the allergy are ones that the first
  // products meet, as a patient's would be.
  auto product = [](uint32_t i) { return (i * 7919 + 13) % kProducts; };
  for (uint32_t i = 0; i < 20; ++i)
    parts.products.push_back(reference(kProductGroup, product(i)));
  for (uint32_t i = 0; i < 20 && (parts.allergy.empty() || parts.healthIssue.empty()); ++i) {
    const Product& p = products_[product(i)];
    const Molecule& m = molecules_[p.molecules[0]];
    if (parts.allergy.empty()) parts.allergy = reference(kSubstanceGroup, m.substances[0]);
    for (const uint32_t c : m.classes) {
      if (classKind(c) == 'H' && parts.healthIssue.empty()) {
        parts.healthIssue = reference(kHealthGroup, issuesOfClass_[c - kFirstHealth][0]);
      }
    }
  }
  if (parts.healthIssue.empty()) parts.healthIssue = reference(kHealthGroup, 0);
}

std::vector<uint32_t> SyntheticStore::classesOf(const Product& item) const {
  std::vector<uint32_t> out;
  for (const uint32_t m : item.molecules)
    out.insert(out.end(), molecules_[m].classes.begin(), molecules_[m].classes.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string SyntheticStore::classText(const char* element, const char* molecule, uint32_t cls,
                                      const std::vector<uint32_t>& members) const {
  const ClassInfo& c = classes_[cls];
  std::string text = std::string("<") + element + attribute("name", c.name) +
                     attribute("reference", c.reference) + attribute("description", c.description) +
                     ">";
  for (const uint32_t m : members) {
    text += std::string("<") + molecule + attribute("name", molecules_[m].name) +
            attribute("reference", molecules_[m].reference) + " />";
  }
  return text + "</" + element + ">";
}

void SyntheticStore::addClassRows(TableDeclaration& t, const char* keyField, const std::string& key,
                                  const Product& item) {
  const std::vector<uint32_t> classes = classesOf(item);
  for (const uint32_t route : item.routes) {
    for (const uint32_t cls : classes) {
      std::vector<uint32_t> members;
      for (const uint32_t m : item.molecules) {
        const auto& own = molecules_[m].classes;
        if (std::binary_search(own.begin(), own.end(), cls)) members.push_back(m);
      }
      t.addRow({{keyField, key},
                {"ClasKind", classKind(cls)},
                {"RouRef", reference(kRouteGroup, route)},
                {"ICRef", classes_[cls].reference},
                {"PresClas",
                 classText("PrescribingInteractionClass", "PrescribingMolecule", cls, members)},
                {"IntClass", classText("InteractionClass", "Molecule", cls, members)}});
    }
  }
}

void SyntheticStore::declare() {
  bench::addBenchHeader(declaration);
  declareLists();
  declareProducts();
  declareOtherKinds();
  declareInteractions();
  declareAllergy();
}

void SyntheticStore::declareLists() {
  auto& routes = table("ListDRou");
  for (uint32_t r = 0; r < kRoutes; ++r) {
    const std::string ref = reference(kRouteGroup, r);
    routes.addRow({{"RouRef", ref},
                   {"RouName", kRouteNames[r]},
                   {"Data", "<Route" + attribute("reference", ref) +
                                attribute("name", kRouteNames[r]) + "/>"}});
  }

  auto& molecules = table("ListMol");
  for (const Molecule& m : molecules_) {
    std::string data = "<Molecule" + attribute("reference", m.reference) +
                       attribute("name", m.name) + " primaryName=\"true\"";
    if (m.parent >= 0) {
      data +=
          attribute("parentMoleculeRef", molecules_[static_cast<std::size_t>(m.parent)].reference);
    }
    molecules.addRow({{"MolRef", m.reference}, {"MolName", m.name}, {"Data", data + "/>"}});
  }

  auto& substances = table("ListSub");
  for (uint32_t s = 0; s < kSubstances; ++s) {
    const std::string ref = reference(kSubstanceGroup, s);
    const std::string name = word(3) + " substances " + std::to_string(s);
    substances.addRow({{"SubRef", ref},
                       {"SubName", name},
                       {"Data", "<SubstanceClass" + attribute("reference", ref) +
                                    attribute("name", name) + "/>"}});
  }

  auto& foods = table("ListFC");
  for (uint32_t f = 0; f < kFoods; ++f) {
    const std::string ref = reference(kFoodGroup, f);
    const std::string name = word(2) + " food " + std::to_string(f);
    const std::string tag = "<FoodClass" + attribute("reference", ref) + attribute("name", name);
    foods.addRow({{"FCRef", ref},
                  {"FCName", name},
                  {"Data", tag + "/>"},
                  {"DetData", tag + ">"},
                  {"CloseXML", "</FoodClass>"}});
  }

  auto& issues = table("ListHea");
  for (uint32_t h = 0; h < kHealthIssues; ++h) {
    const std::string ref = reference(kHealthGroup, h);
    issues.addRow({{"HeaRef", ref},
                   {"HeaName", issueNames_[h]},
                   {"Data", "<HealthIssue" + attribute("reference", ref) +
                                attribute("name", issueNames_[h]) + "/>"}});
  }

  // One row per code, code type and health class concerning the issue (all zero for none).
  std::vector<std::vector<uint32_t>> classesOfIssue(kHealthIssues);
  for (uint32_t c = 0; c < kHealthClasses; ++c) {
    for (const uint32_t h : issuesOfClass_[c])
      classesOfIssue[h].push_back(kFirstHealth + c);
  }
  auto& codes = table("ListHeaC");
  for (uint32_t h = 0; h < kHealthIssues; ++h) {
    char icd[16], icpc[16];
    std::snprintf(icd, sizeof icd, "%c%02u.%u", 'A' + static_cast<char>(h % 26), h / 26 % 100,
                  h % 10);
    std::snprintf(icpc, sizeof icpc, "%c%02u", 'A' + static_cast<char>(h % 17), h / 17);
    for (const auto& [type, code] : {std::pair<const char*, const char*>{"ICD-10", icd},
                                     std::pair<const char*, const char*>{"ICPC-2", icpc}}) {
      const std::string data = "<HealthIssueCode" + attribute("code", code) +
                               attribute("codeType", type) + attribute("name", issueNames_[h]) +
                               attribute("healthIssueReference", reference(kHealthGroup, h)) + "/>";
      std::vector<std::string> icRefs;
      for (const uint32_t c : classesOfIssue[h])
        icRefs.push_back(classes_[c].reference);
      if (icRefs.empty()) icRefs.push_back(reference(0, 0));
      for (const std::string& ic : icRefs) {
        codes.addRow({{"HeaRef", reference(kHealthGroup, h)},
                      {"Code", code},
                      {"CodeType", type},
                      {"ICRef", ic},
                      {"Data", data}});
      }
    }
  }
}

void SyntheticStore::declareProducts() {
  auto& list = table("ListProd");
  auto& classRows = table("IntProd");
  auto& routes = table("ProdRou");
  auto& atc = table("ProdATC");
  auto& links = table("ProdMol");
  list.reserve(kProducts, std::size_t{kProducts} * 2600);
  classRows.reserve(kProducts * 12, std::size_t{kProducts} * 12 * 560);

  for (uint32_t n = 0; n < kProducts; ++n) {
    const Product& p = products_[n];
    const std::string ref = reference(kProductGroup, n);
    std::string name;
    for (const uint32_t m : p.molecules)
      name += (name.empty() ? "" : "/") + molecules_[m].name;
    const char* company = kCompanies[n % std::size(kCompanies)];
    const std::string line = name + " " + company;
    const unsigned strength = 5 * (n % 40 + 1);
    name = line + " " + std::to_string(strength) + " mg " + kForms[n % std::size(kForms)];
    char code[16];
    std::snprintf(code, sizeof code, "P%06u", n);
    const std::string lineRef = reference(kLineGroup, n / 3);
    const std::string typeRef = reference(kTypeGroup, n % 2);
    const std::string companyRef = reference(kCompanyGroup, n % std::size(kCompanies));

    std::string routeList;
    for (const uint32_t r : p.routes) {
      routeList += "<Route" + attribute("reference", reference(kRouteGroup, r)) +
                   attribute("name", kRouteNames[r]) + "/>";
    }
    // A combination carries the code of its first molecule, as combinations get one code.
    const std::string& atcCode = molecules_[p.molecules[0]].atc;
    std::string packages;
    for (unsigned k = 0; k < 2; ++k) {
      packages += "<Package" + attribute("reference", reference(kPackageGroup, n * 2 + k)) +
                  attribute("name", name + ", " + std::to_string(28 * (k + 1)) + " (blister)") +
                  "/>";
    }
    const std::string head = "<Product" + attribute("reference", ref) + attribute("name", name) +
                             " offMarket=\"false\"" + attribute("code", code);
    list.addRow(
        {{"ProdRef", ref},
         {"ProdName", name},
         {"PrLnRef", lineRef},
         {"ProdCode", code},
         {"PrdTRef", typeRef},
         {"Data", head + "/>"},
         {"DetData", head + "><ProductLine" + attribute("reference", lineRef) +
                         attribute("name", line) + "/><ProductType" +
                         attribute("reference", typeRef) + " name=\"Medicinal product\"/><Form" +
                         attribute("reference", reference(kFormGroup, n % std::size(kForms))) +
                         attribute("name", kForms[n % std::size(kForms)]) +
                         "/><Notice>Synthetic data, not for clinical use.</Notice>"},
         {"DetItems", "<Items count=\"1\"><Item" + attribute("reference", reference(kSiGroup, n)) +
                          attribute("name", name) + " quantity=\"1\"><Routes count=\"" +
                          std::to_string(p.routes.size()) + "\">" + routeList +
                          "</Routes></Item></Items>"},
         {"DetPacks", "<Packages count=\"2\">" + packages + "</Packages>"},
         {"DetImgs", "<Images count=\"0\"></Images>"},
         {"DetTCs", "<TherapeuticClasses count=\"1\"><TherapeuticClass" +
                        attribute("code", "TC" + std::to_string(n % 60)) +
                        attribute("name", "Therapeutic class " + std::to_string(n % 60)) +
                        "/></TherapeuticClasses>"},
         {"DetATCs", "<AtcClassifications count=\"1\"><AtcClassification" +
                         attribute("code", atcCode) + attribute("name", line) +
                         "/></AtcClassifications>"},
         {"DetComps", "<Companies count=\"1\"><Company" + attribute("reference", companyRef) +
                          attribute("name", company) +
                          " role=\"Marketing authorisation holder\"/></Companies>"},
         {"DetIDs",
          "<Identifiers count=\"1\"><Identifier" + attribute("value", "QVP-" + std::to_string(n)) +
              " type=\"Product number\"" + attribute("typeReference", reference(kIdTypeGroup, 1)) +
              "/></Identifiers>"},
         {"CloseXML", "</Product>"}});

    addClassRows(classRows, "ProdRef", ref, p);
    for (const uint32_t r : p.routes)
      routes.addRow({{"ProdRef", ref}, {"RouRef", reference(kRouteGroup, r)}});
    atc.addRow({{"ATCCode", atcCode}, {"ProdRef", ref}});
    for (const uint32_t m : p.molecules)
      links.addRow({{"ProdRef", ref}, {"MolRef", molecules_[m].reference}});
  }
}

void SyntheticStore::declareOtherKinds() {
  // Entry n of each kind stands for the composition, group, GGPI and items of product n.
  struct Kind {
    const char* list;
    const char* classes;
    const char* memberships;
    const char* key;
    const char* nameField;  // null: the name sits in the opening "Data"
    const char* element;
    unsigned group;
  };
  const Kind kinds[] = {
      {"ListAC", "IntAC", "IntSubA", "ACRef", nullptr, "ActiveComposition", kAcGroup},
      {"ListACG", "IntACG", "IntSubG", "ACGRef", nullptr, "ActiveCompositionGroup", kAcgGroup},
      {"ListGGPI", "IntGGPI", "IntSubGP", "GGPIRef", "GGPIName", "GGPI", kGgpiGroup},
      {"ListGI", "IntGI", "IntSubGI", "GIRef", "GIName", "GenericItem", kGiGroup},
      {"ListSI", "IntSI", "IntSubSI", "SIRef", "SIName", "SpecificItem", kSiGroup},
  };
  for (const Kind& k : kinds) {
    auto& list = table(k.list);
    auto& classRows = table(k.classes);
    auto& memberships = table(k.memberships);
    for (uint32_t n = 0; n < kOtherKindEntries; ++n) {
      const Product& p = products_[n];
      const std::string ref = reference(k.group, n);
      std::string name;
      for (const uint32_t m : p.molecules)
        name += (name.empty() ? "" : " + ") + molecules_[m].name;
      const std::string tag =
          std::string("<") + k.element + attribute("reference", ref) + attribute("name", name);
      std::vector<std::pair<std::string, Value>> row = {
          {k.key, ref}, {"DetData", tag + ">"}, {"CloseXML", std::string("</") + k.element + ">"}};
      if (k.nameField != nullptr) {
        row.emplace_back(k.nameField, name);
        row.emplace_back("Data", tag + "/>");
      } else {
        row.emplace_back("Data", tag + ">");
      }
      addEntryRow(list, row);
      addClassRows(classRows, k.key, ref, p);
      for (const uint32_t m : p.molecules) {
        for (const uint32_t s : molecules_[m].substances) {
          memberships.addRow({{k.key, ref},
                              {"SubRef", reference(kSubstanceGroup, s)},
                              {"MolRef", molecules_[m].reference}});
        }
      }
    }
  }
}

void SyntheticStore::declareInteractions() {
  auto content = [&]() {
    const uint32_t severity = random_.below(4);
    const uint32_t documentation = random_.below(3);
    const char* effect = pick(random_, kEffects);
    const char* mechanism = pick(random_, kMechanisms);
    const char* management = pick(random_, kManagements);
    const char* more = pick(random_, kManagements);
    return "<Severity ranking=\"" + std::to_string(severity + 1) + "\">" + kSeverities[severity] +
           "</Severity><Documentation ranking=\"" + std::to_string(documentation + 1) + "\">" +
           kDocumentations[documentation] + "</Documentation><Effect>" + effect +
           "</Effect><Mechanism>" + mechanism + "</Mechanism><Management>" + management + " " +
           more + "</Management>";
  };
  auto references = [&](uint32_t n) {
    return random_.chance(20) ? "<References><Reference>Synthetic study " + std::to_string(n) +
                                    ", Journal of Invented Pharmacology.</Reference></References>"
                              : std::string();
  };

  // Partners skewed towards the first classes, so that a few meet hundreds of others.
  std::set<std::pair<uint32_t, uint32_t>> pairs;
  while (pairs.size() < kDrugDrugPairs) {
    const uint32_t a = random_.below(kDrugClasses);
    const double u = random_.unit();
    const auto b = static_cast<uint32_t>(kDrugClasses * u * u);
    if (a != b) pairs.insert(std::minmax(a, b));
  }
  auto& drugDrug = table("IntD2D", {"IntRefs"});
  drugDrug.reserve(kDrugDrugPairs * 2, std::size_t{kDrugDrugPairs} * 2 * 520);
  uint32_t n = 0;
  for (const auto& [a, b] : pairs) {
    const std::string text = content();
    const std::string refs = references(n++);
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
      drugDrug.addRow({{"ICRef", classes_[x].reference},
                       {"IC2Ref", classes_[y].reference},
                       {"ClassInt", text},
                       {"IntRefs", refs}});
    }
  }

  auto& drugFood = table("IntD2F", {"IntRefs"});
  for (uint32_t c = kFirstFood; c < kFirstHealth; ++c) {
    const uint32_t rows = random_.between(1, 2);
    for (uint32_t r = 0; r < rows; ++r) {
      const std::string food = reference(kFoodGroup, random_.below(kFoods));
      const std::string text = content();
      const std::string refs = references(n++);
      drugFood.addRow({{"ICRef", classes_[c].reference},
                       {"FCRef", food},
                       {"ClassInt", text},
                       {"IntRefs", refs}});
    }
  }

  auto& drugHealth = table("IntD2H", {"IntRefs"});
  for (uint32_t c = 0; c < kHealthClasses; ++c) {
    for (const uint32_t h : issuesOfClass_[c]) {
      const std::string text = content();
      const std::string refs = references(n++);
      drugHealth.addRow({{"HeaRef", reference(kHealthGroup, h)},
                         {"ICRef", classes_[kFirstHealth + c].reference},
                         {"ClassInt", text},
                         {"IntRefs", refs}});
    }
  }

  static const char* const kCategories[] = {"A", "B", "C", "D", "X"};
  auto& pregnancy = table("IntD2P");
  for (uint32_t c = kFirstPregnancy; c < kFirstLactation; ++c) {
    for (uint16_t trimester = 1; trimester <= 3; ++trimester) {
      const char* category = pick(random_, kCategories);
      const char* description = pick(random_, kEffects);
      pregnancy.addRow(
          {{"ICRef", classes_[c].reference},
           {"Trimester", trimester},
           {"ClassInt", std::string("<Category Source=\"Synthetic scheme\" name=\"") + category +
                            "\"><Description>" + description + "</Description></Category>"}});
    }
  }
  auto& lactation = table("IntD2L");
  for (uint32_t c = kFirstLactation; c < kClasses; ++c) {
    lactation.addRow({{"ICRef", classes_[c].reference},
                      {"ClassInt", std::string("<Advice level=\"caution\">") +
                                       pick(random_, kManagements) + "</Advice>"}});
  }
}

void SyntheticStore::declareAllergy() {
  auto& molecules = table("IntSubM");
  for (const Molecule& m : molecules_) {
    for (const uint32_t s : m.substances)
      molecules.addRow({{"MolRef", m.reference}, {"SubRef", reference(kSubstanceGroup, s)}});
  }
  auto& products = table("IntSubP");
  for (uint32_t n = 0; n < kProducts; ++n) {
    for (const uint32_t m : products_[n].molecules) {
      for (const uint32_t s : molecules_[m].substances) {
        products.addRow({{"ProdRef", reference(kProductGroup, n)},
                         {"SubRef", reference(kSubstanceGroup, s)},
                         {"MolRef", molecules_[m].reference}});
      }
    }
  }
  std::set<std::pair<uint32_t, uint32_t>> pairs;
  while (pairs.size() < kCrossSensitivePairs) {
    const uint32_t a = random_.below(kSubstances), b = random_.below(kSubstances);
    if (a != b) pairs.insert(std::minmax(a, b));
  }
  auto& cross = table("IntSubC");
  for (const auto& [a, b] : pairs) {
    const std::string refs = random_.chance(50)
                                 ? "<References><Reference>Synthetic cross-sensitivity note " +
                                       std::to_string(a) + ".</Reference></References>"
                                 : std::string();
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
      cross.addRow({{"SubRef", reference(kSubstanceGroup, x)},
                    {"SubRef2", reference(kSubstanceGroup, y)},
                    {"XRef", refs}});
    }
  }
}

struct SyntheticSubject : Subject {
  SyntheticSubject() {
    SyntheticStore store;
    makeRequests(store.parts);
    engineOver = std::make_unique<bench::StoreEngine>(store.declaration);
    engine = engineOver->engine.get();
  }

  std::unique_ptr<bench::StoreEngine> engineOver;
  RequestEngine* engine = nullptr;
};

SyntheticSubject& synthetic() {
  static SyntheticSubject s;
  return s;
}

// ---- Benchmarks -----------------------------------------------------------------------------

void serve(benchmark::State& state, RequestEngine& engine, const std::string& request) {
  ovString information, result;
  for (auto _ : state) {
    engine.RequestXML(request, &information, &result);
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(result.size());
}

void BM_DemoDetail(benchmark::State& state) {
  serve(state, *demo().engine, demo().detail);
}
BENCHMARK(BM_DemoDetail);

void BM_DemoInteraction(benchmark::State& state) {
  serve(state, *demo().engine, demo().interactions.at(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_DemoInteraction)->Arg(2)->Arg(5)->Arg(10)->Arg(20);

// The parse of the 10-item request text alone: what of the request above is the parse's.
void BM_DemoParseInteraction(benchmark::State& state) {
  const std::string& text = demo().interactions.at(kCheckedItems);
  for (auto _ : state)
    benchmark::DoNotOptimize(parseXmlText(text).node());
}
BENCHMARK(BM_DemoParseInteraction);

// The dosed request of 5 items given by route, and the same request without its Dosing elements.
void BM_DemoRouted(benchmark::State& state) {
  serve(state, *demo().engine, demo().routed);
}
BENCHMARK(BM_DemoRouted);

void BM_DemoDosed(benchmark::State& state) {
  serve(state, *demo().engine, demo().dosed);
}
BENCHMARK(BM_DemoDosed);

void BM_SyntheticDetail(benchmark::State& state) {
  serve(state, *synthetic().engine, synthetic().detail);
}
BENCHMARK(BM_SyntheticDetail);

void BM_SyntheticInteraction(benchmark::State& state) {
  serve(state, *synthetic().engine, synthetic().interactions.at(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SyntheticInteraction)->Arg(2)->Arg(5)->Arg(10)->Arg(20);

void BM_SyntheticParseInteraction(benchmark::State& state) {
  const std::string& text = synthetic().interactions.at(kCheckedItems);
  for (auto _ : state)
    benchmark::DoNotOptimize(parseXmlText(text).node());
}
BENCHMARK(BM_SyntheticParseInteraction);

// Stops the program unless the 10-item request screens and finds drug-drug interactions, and
// the Detail request answers: a figure for a request that fails early would mean nothing.
void checkAnswers(const char* store, RequestEngine& engine, const Subject& subject) {
  ovString information, result;
  engine.RequestXML(subject.interactions.at(kCheckedItems), &information, &result);
  if (information.find("<Exception") != std::string::npos ||
      result.find("<Exception") != std::string::npos ||
      result.find("<ClassInteraction>") == std::string::npos) {
    std::fprintf(stderr,
                 "the %d-item Interaction request on the %s store did not screen:\n%s\n%s\n",
                 kCheckedItems, store, information.c_str(), result.c_str());
    std::exit(1);
  }
  engine.RequestXML(subject.detail, &information, &result);
  if (result.find("<Items") == std::string::npos) {
    std::fprintf(stderr, "the Detail request on the %s store did not answer:\n%s\n%s\n", store,
                 information.c_str(), result.c_str());
    std::exit(1);
  }
}

// Stops the program unless the dosed request answers with a dose check holding a dose warning,
// and the same request without dosings answers: otherwise the ratio would not measure dosing.
void checkDosing(const char* store, RequestEngine& engine, const Subject& subject) {
  ovString information, result;
  for (const std::string* request : {&subject.routed, &subject.dosed}) {
    engine.RequestXML(*request, &information, &result);
    if (information.find("<Exception") != std::string::npos ||
        result.find("<Exception") != std::string::npos) {
      std::fprintf(stderr, "a dose request on the %s store failed:\n%s\n%s\n", store,
                   information.c_str(), result.c_str());
      std::exit(1);
    }
  }
  const std::size_t begin = result.find("<DoseCheck>");
  const std::size_t end = result.find("</DoseCheck>");
  if (begin == std::string::npos || end == std::string::npos ||
      result.substr(begin, end - begin).find("id=\"IDS_DOSE_") == std::string::npos) {
    std::fprintf(stderr, "the dosed request on the %s store found no dose warning:\n%s\n", store,
                 result.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Both stores are opened, and their screening tables found, before timing starts.
  checkAnswers("demonstration", *demo().engine, demo());
  checkDosing("demonstration", *demo().engine, demo());
  checkAnswers("synthetic", *synthetic().engine, synthetic());
  Quorvel_v4::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (CPU time per request / Detail request of one product, same store):\n");
  for (const char* store : {"Demo", "Synthetic"}) {
    const std::string detail = std::string("BM_") + store + "Detail";
    for (const int n : kItemCounts)
      reporter.printRatio(std::string("BM_") + store + "Interaction/" + std::to_string(n), detail);
    reporter.printRatio(std::string("BM_") + store + "ParseInteraction", detail);
  }
  std::printf("\nDosing (CPU time of the dosed %d-item request / the same without Dosing):\n",
              kDosedItems);
  reporter.printRatio("BM_DemoDosed", "BM_DemoRouted");
  std::printf("\nGrowth (CPU time per request / the 2-item request, same store):\n");
  for (const char* store : {"Demo", "Synthetic"}) {
    const std::string two = std::string("BM_") + store + "Interaction/2";
    for (const int n : {5, 10, 20})
      reporter.printRatio(std::string("BM_") + store + "Interaction/" + std::to_string(n), two);
  }
  benchmark::Shutdown();
  return 0;
}
