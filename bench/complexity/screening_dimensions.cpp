// Interaction requests on the demonstration store. Every request asks for every check (food,
// duplicate therapy to level 3, duplicate ingredient) for a woman of 72 with a weight and height,
// so that each item meets every stage. Items are the demo's products by number: 1 warfarin,
// 3 acetylsalicylic acid, 6-8 and 52 statins, 21-23 and 47 paracetamol, 24 ibuprofen.
#include <string>

#include "dimension.h"
#include "request_text.h"

namespace Quorvel_v4::complexity {
namespace {

// The capped item dimensions use 301 as their past-limit size, the first count over this limit;
// their base of 37 gives 37, 74, 148 and 296, so 8n stays within it.
constexpr int kItemLimit = 300;

// Self-closing when `inside` is empty. `attributes` goes straight into the opening tag, so it must
// start with a space. For example, item(1) gives <Product
// reference="{05000000-0000-0000-0000-000000000001}"/>.
std::string item(int product, const std::string& inside = "", const std::string& attributes = "") {
  const std::string open = "<Product reference=\"" + demoRef(0x05, product) + "\"" + attributes;
  return inside.empty() ? open + "/>" : open + ">" + inside + "</Product>";
}

// Items of the given products in turn: the first prescribed now, the others already.
std::string items(int n, std::initializer_list<int> products, const std::string& inside = "") {
  // The list is copied into a vector so that it can be indexed by i modulo its size: with {6, 7,
  // 8, 52} and n = 5, product 6 is prescribing and 7, 8, 52, 6 are prescribed.
  const std::vector<int> cycle(products);
  std::string prescribing, prescribed;
  // Only i == 0 goes to Prescribing; with n = 1 the Prescribed element is left empty.
  for (int i = 0; i < n; ++i) {
    (i == 0 ? prescribing : prescribed) +=
        item(cycle[static_cast<std::size_t>(i) % cycle.size()], inside);
  }
  return "<Prescribing>" + prescribing + "</Prescribing><Prescribed>" + prescribed +
         "</Prescribed>";
}

// The first 40 products of the demo, in turn.
std::string manyItems(int n) {
  // i % 40 + 1 walks products 1 to 40 and starts again at 1 when i reaches 40.
  std::string prescribing, prescribed;
  for (int i = 0; i < n; ++i)
    (i == 0 ? prescribing : prescribed) += item(i % 40 + 1);
  return "<Prescribing>" + prescribing + "</Prescribing><Prescribed>" + prescribed +
         "</Prescribed>";
}

// Warfarin prescribing and ibuprofen prescribed: the fixed pair of the dimensions that grow
// something other than the items.
const std::string kTwoItems =
    "<Prescribing>" + item(1) + "</Prescribing><Prescribed>" + item(24) + "</Prescribed>";

// `profileExtra` goes after Height inside PatientProfile. Only the duplicate therapy level
// dimension replaces the default level 3.
std::string screening(const std::string& itemsAndMore, const std::string& profileExtra = "",
                      const std::string& duplicateTherapy = "<DuplicateTherapy level=\"3\"/>") {
  return "<Request><Interaction>" + itemsAndMore + "<Food/>" + duplicateTherapy +
         "<DuplicateIngredient/></Interaction><PatientProfile><Gender>f</Gender><Age><Year>72"
         "</Year></Age><Weight>61</Weight><Height>163</Height>" +
         profileExtra + "</PatientProfile></Request>";
}

// Every entry shares the code K25 and differs only in its name. A nonzero `nameBytes` gives every
// name that many 'x' in place of "Condition i".
std::string healthIssueCodes(int n, std::size_t nameBytes = 0) {
  return "<HealthIssueCodes>" +
         numbered(n,
                  [nameBytes](int i) {
                    const std::string name = nameBytes > 0 ? std::string(nameBytes, 'x')
                                                           : "Condition " + std::to_string(i);
                    return "<HealthIssueCode code=\"K25\" codeType=\"ICD-10\" name=\"" + name +
                           "\"/>";
                  }) +
         "</HealthIssueCodes>";
}

// A reference of the demo while there are some of that kind, then ones that exist nowhere.
std::string someRef(unsigned kind, int i, int known) {
  // Known references use numbers 1 to `known`. Past that, the index i is kept, so with known = 6
  // the unknown ones start at 900000000006 and are all distinct.
  return i < known ? demoRef(kind, i + 1) : unknownRef(kind, i);
}

struct AllergyKind {
  const char* element;
  unsigned kind;
};
// Eight entries, matching the i % 8 used by the allergies dimension.
constexpr AllergyKind kAllergyKinds[] = {
    {"Molecule", 0x01},          {"SubstanceClass", 0x02},
    {"ActiveComposition", 0x03}, {"ActiveCompositionGroup", 0x04},
    {"Product", 0x05},           {"GGPI", 0x06},
    {"GenericItem", 0x07},       {"SpecificItem", 0x08}};

// Gives "items per Interaction (300)".
const std::string kItemLimitName = "items per Interaction (" + std::to_string(kItemLimit) + ")";

}  // namespace

// The list order is the order in which main lists and measures these dimensions; `demo` sends
// every request to the demonstration store.
std::vector<Dimension> screeningDimensions() {
  const auto demo = [](std::function<std::string(int)> build) {
    return xmlRequest(Store::kDemo, std::move(build));
  };
  // Each capped entry here gives no PastLimit, so it takes the default kRefused; main then runs
  // the past-limit size once.
  return {
      capped("interaction", "items", "n items, the demo's first 40 products in turn", 37,
             kItemLimitName, kItemLimit + 1, demo([](int n) { return screening(manyItems(n)); })),
      capped("interaction", "items of one product", "n items, all of warfarin", 37, kItemLimitName,
             kItemLimit + 1, demo([](int n) { return screening(items(n, {1})); })),
      capped("interaction", "items x health issue codes",
             "n items (the first 40 products in turn) and n health issue codes: one code "
             "(K25) under n names",
             37, kItemLimitName + ", health issue codes (500)", kItemLimit + 1,
             demo([](int n) { return screening(manyItems(n) + healthIssueCodes(n)); })),
      capped("interaction", "routes per item",
             "2 items (warfarin, ibuprofen), each with n route references (the demo's 6, then "
             "unknown ones)",
             4, "routes per item (32)", 33, demo([](int n) {
               // Base 4 gives 4, 8, 16 and 32 routes, the last at the limit of 32; 33 is the size
               // past it. Only the first 6 route references are of the demo.
               const std::string routes = numbered(n, [](int i) {
                 return "<RouteOfAdministration reference=\"" + someRef(0x0C, i, 6) + "\"/>";
               });
               // The same route list goes under both items, so the count per item is n.
               return screening("<Prescribing>" + item(1, routes) + "</Prescribing><Prescribed>" +
                                item(24, routes) + "</Prescribed>");
             })),
      linear("interaction", "health issues",
             "2 items and n health issues (the demo's 10, then unknown ones)", 62, demo([](int n) {
               // Base 62 gives up to 496 health issues at 8n; from the 11th on, all are unknown.
               return screening(kTwoItems + "<HealthIssues>" +
                                numbered(n,
                                         [](int i) {
                                           return "<HealthIssue reference=\"" +
                                                  someRef(0x10, i, 10) + "\"/>";
                                         }) +
                                "</HealthIssues>");
             })),
      linear("interaction", "health issue codes",
             "2 items and n health issue codes: one code (K25) under n names", 62,
             demo([](int n) { return screening(kTwoItems + healthIssueCodes(n)); })),
      linear("interaction", "allergies",
             "2 items and n allergies, the 8 allergy kinds in turn (known references, then "
             "unknown ones)",
             125, demo([](int n) {
               return screening(kTwoItems + "<Allergies>" +
                                numbered(n,
                                         [](int i) {
                                           // i % 8 picks the kind and i / 8 the number within it:
                                           // i = 9 is a SubstanceClass with demo number 2. With 10
                                           // known per kind, every reference from i = 80 on is
                                           // unknown.
                                           const AllergyKind& k = kAllergyKinds[i % 8];
                                           return std::string("<") + k.element + " reference=\"" +
                                                  someRef(k.kind, i / 8, 10) + "\"/>";
                                         }) +
                                "</Allergies>");
             })),
      capped("interaction", "duplicate therapy",
             "n items of one ATC class (the demo's 4 statins in turn)", 37, kItemLimitName,
             kItemLimit + 1, demo([](int n) {
               // Four products cycled, so that every item repeats an earlier one's class.
               return screening(items(n, {6, 7, 8, 52}));
             })),
      capped("interaction", "duplicate ingredient",
             "n items of one molecule (the demo's 4 paracetamol products in turn)", 37,
             kItemLimitName, kItemLimit + 1, demo([](int n) {
               return screening(items(n, {21, 22, 23, 47}));
             })),
      capped("interaction", "profile items",
             "2 items and n items prescribed in the patient profile (the first 40 products in "
             "turn)",
             37, kItemLimitName, kItemLimit + 1, demo([](int n) {
               // These items sit in the patient profile, not in the Interaction, yet they share
               // the item limit and its past-limit size of 301.
               return screening(kTwoItems, "<Prescribed>" + numbered(n, [](int i) {
                                             return item(i % 40 + 1);
                                           }) + "</Prescribed>");
             })),
      linear("interaction", "profile elements",
             "2 items and a patient profile with its Weight element n times", 4000,
             demo([](int n) { return screening(kTwoItems, repeat("<Weight>61</Weight>", n)); })),
      linear("interaction", "dosings per item",
             "2 items, each with n Dosing elements (a dose and an interval)", 600, demo([](int n) {
               // Built once and put under both items, so each item carries n Dosing elements.
               const std::string dosings = repeat(
                   "<Dosing><Dose><Value>5</Value><Unit>mg</Unit></Dose><Frequency><Hour>"
                   "24</Hour></Frequency></Dosing>",
                   n);
               return screening("<Prescribing>" + item(1, dosings) + "</Prescribing><Prescribed>" +
                                item(24, dosings) + "</Prescribed>");
             })),
      linear("interaction", "indications per dosing",
             "amoxicillin suspension dosed for n indications (one known, then unknown names)", 3000,
             demo([](int n) {
               const std::string dosing =
                   "<RouteOfAdministration name=\"PO\"/><Dosing><Dose><Value>250</Value><Unit>mg"
                   "</Unit></Dose><Frequency name=\"every 8 hours\"/><Indications>" +
                   numbered(n,
                            [](int i) {
                              // Only the first indication has a fixed name; the rest get distinct
                              // numbered names.
                              return i == 0
                                         ? std::string("<Indication name=\"Acute otitis media\"/>")
                                         : "<Indication name=\"Indication " + std::to_string(i) +
                                               "\"/>";
                            }) +
                   "</Indications></Dosing>";
               // A single item, product 12, with no Prescribed element.
               return screening("<Prescribing>" + item(12, dosing) + "</Prescribing>");
             })),
      linear("interaction", "item children", "2 items, one with n Form elements", 4000,
             demo([](int n) {
               return screening("<Prescribing>" + item(1, repeat("<Form name=\"Tablet\"/>", n)) +
                                "</Prescribing><Prescribed>" + item(24) + "</Prescribed>");
             })),
      linear("interaction", "item name length", "2 items, one named by n bytes", 120000,
             demo([](int n) {
               // The leading space keeps the name a separate attribute; at 8n the name is 960000
               // bytes.
               return screening(
                   "<Prescribing>" +
                   item(1, "", " name=\"" + std::string(static_cast<std::size_t>(n), 'x') + "\"") +
                   "</Prescribing><Prescribed>" + item(24) + "</Prescribed>");
             })),
      linear("interaction", "route name length",
             "2 items, one given by a route name of n bytes (unknown, so echoed)", 120000,
             demo([](int n) {
               return screening("<Prescribing>" +
                                item(1, "<RouteOfAdministration name=\"" +
                                            std::string(static_cast<std::size_t>(n), 'x') +
                                            "\"/>") +
                                "</Prescribing><Prescribed>" + item(24) + "</Prescribed>");
             })),
      linear("interaction", "health issue code name length",
             "2 items and one health issue code whose name is n bytes", 120000, demo([](int n) {
               // A single code whose name is n bytes of 'x'.
               return screening(kTwoItems + healthIssueCodes(1, static_cast<std::size_t>(n)));
             })),
      linear("interaction", "duplicate therapy level",
             "10 items with duplicate therapy asked for at level n", 1000, demo([](int n) {
               // Ten fixed items; only the level grows, from 1000 to 8000, in place of the default
               // 3.
               return screening(items(10, {1, 3, 7, 9, 24, 5, 31, 37, 36, 32}), "",
                                "<DuplicateTherapy level=\"" + std::to_string(n) + "\"/>");
             })),
  };
}

}  // namespace Quorvel_v4::complexity
