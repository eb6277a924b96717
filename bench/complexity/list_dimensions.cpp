// List and SysAdmin requests. What a list selects grows with the store, so the lists whose cost
// follows the rows run on the synthetic store of about 20,000 products (one in four on the
// market); the rest, whose criteria only repeat, on the demonstration store.
#include <string>

#include "dimension.h"
#include "request_text.h"

namespace Quorvel_v4::complexity {
namespace {

// `attributes` is pasted straight into the List tag, so it must begin with a space, as the
// collation one does.
std::string list(const std::string& inside, const std::string& attributes = "") {
  return "<Request><List" + attributes + ">" + inside + "</List></Request>";
}

std::string window(int from, int to) {
  return "<Select><Filter><Range from=\"" + std::to_string(from) + "\" to=\"" + std::to_string(to) +
         "\"/></Filter></Select>";
}

// The molecules of the demonstration store (49), then references that exist nowhere.
std::string molecules(int n) {
  // The first 49 use demo references 1 to 49; from index 49 on, unknown references are used. For
  // example, n = 51 gives 49 known molecules and unknown ones for i = 49 and 50.
  return numbered(n, [](int i) {
    return "<ByMolecule reference=\"" + (i < 49 ? demoRef(0x01, i + 1) : unknownRef(0x01, i)) +
           "\"/>";
  });
}

// A list kind whose criterion element is repeated: only the first counts.
struct Repeated {
  // Used only in the criterion's label.
  const char* kind;
  const char* element;  // the kind's element with the repeated criterion inside, %s for it
  const char* criterion;
};

const Repeated kRepeated[] = {
    {"Product", "<Product>%s</Product>", "<ByName>war</ByName>"},
    {"ProductLine", "<ProductLine>%s</ProductLine>", "<ByName>war</ByName>"},
    {"Molecule", "<Molecule>%s</Molecule>", "<ByName>amox</ByName>"},
    {"ActiveCompositionGroup", "<ActiveCompositionGroup>%s<Products/></ActiveCompositionGroup>",
     "<ByMoleculeName>amox</ByMoleculeName>"},
    {"GenericItem", "<GenericItem>%s</GenericItem>",
     "<ByMoleculeReference reference=\"{01000000-0000-0000-0000-000000000001}\"/>"},
    {"AtcClassification", "<AtcClassification>%s</AtcClassification>", "<ByLevel>B01</ByLevel>"},
    {"TherapeuticClass", "<TherapeuticClass>%s</TherapeuticClass>", "<ByCode>TC01</ByCode>"},
    {"SubstanceClass", "<SubstanceClass>%s</SubstanceClass>",
     "<ByProduct reference=\"{05000000-0000-0000-0000-000000000013}\"/>"},
    {"HealthIssue", "<HealthIssue>%s</HealthIssue>",
     "<ByHealthIssueCode code=\"K25\" codeType=\"ICD-10\"/>"},
    {"HealthIssueCode", "<HealthIssueCode>%s</HealthIssueCode>",
     "<ByHealthIssue reference=\"{10000000-0000-0000-0000-000000000001}\"/>"},
    {"Package", "<Package>%s</Package>",
     "<ByIdentifier identifier=\"QVK-000001\" "
     "identifierType=\"{18000000-0000-0000-0000-000000000003}\"/>"},
    {"Unit", "<Unit>%s</Unit>", "<x/>"},
};

// Replaces the first "%s" with `inside`. Each table element holds exactly one.
std::string fill(const std::string& element, const std::string& inside) {
  const std::size_t at = element.find("%s");
  return element.substr(0, at) + inside + element.substr(at + 2);
}

}  // namespace

std::vector<Dimension> listDimensions() {
  // Sizes 8, 16, 32 and 64 reach the limit of 64 filter elements; 65 is the first size past it.
  std::vector<Dimension> out = {
      capped("list", "company filters",
             "every product by name, filtered by one company's Company element repeated n "
             "times, the first 20 (synthetic)",
             8, "filter elements per List (64)", 65,
             xmlRequest(Store::kSynthetic,
                        [](int n) {
                          return list(
                              "<Product><ByName></ByName></Product><Select><Filter>" +
                              repeat("<Company reference=\"" + demoRef(0x0B, 1) + "\"/>", n) +
                              "<Range from=\"0\" to=\"20\"/></Filter></Select>");
                        })),
      // A run of wildcards matches what one does, so it is cut to one before the pattern's
      // length is counted: any number of them costs one.
      linear("list", "name pattern wildcards",
             "products by name \"%\" n times then \"x\" (synthetic)", 4000,
             xmlRequest(Store::kSynthetic,
                        [](int n) {
                          return list("<Product><ByName>" + repeat("%", n) +
                                      "x</ByName></Product>");
                        })),
      linear("list", "name length", "products by a name of n letters \"a\" (synthetic)", 32,
             xmlRequest(Store::kSynthetic,
                        [](int n) {
                          return list("<Product><ByName>" + repeat("a", n) + "</ByName></Product>");
                        })),
      linear("list", "window size",
             "every product by name, on the market or not, rows 0 to n (synthetic)", 2500,
             xmlRequest(Store::kSynthetic,
                        [](int n) {
                          // 8n is 2500 × 8 = 20,000 rows, about the synthetic store's whole size.
                          return list("<Product offMarket=\"true\"><ByName></ByName></Product>" +
                                      window(0, n));
                        })),
      linear("list", "window position",
             "every product by name, on the market or not, rows n to n + 20 (synthetic)", 2400,
             xmlRequest(Store::kSynthetic,
                        [](int n) {
                          // At 8n the window is rows 19,200 to 19,220, still inside the about
                          // 20,000 products.
                          return list("<Product offMarket=\"true\"><ByName></ByName></Product>" +
                                      window(n, n + 20));
                        })),
      linear("list", "molecules of a product list (xand)",
             "products with exactly n molecules, the demo's 49 and then unknown ones "
             "(synthetic)",
             2000,
             xmlRequest(Store::kSynthetic,
                        [](int n) {
                          return list("<Product><ByMolecules combination=\"xand\">" + molecules(n) +
                                      "</ByMolecules></Product>");
                        })),
      linear("list", "molecules of a product list (or)",
             "products with any of n molecules, the demo's 49 and then unknown ones, the first "
             "20 (synthetic)",
             2000,
             xmlRequest(Store::kSynthetic,
                        [](int n) {
                          return list("<Product><ByMolecules combination=\"or\">" + molecules(n) +
                                      "</ByMolecules></Product>" + window(0, 20));
                        })),
      linear("list", "molecules of a composition list (xand)",
             "active compositions with exactly n molecules, the demo's 49 and then unknown ones",
             2000,
             xmlRequest(Store::kDemo,
                        [](int n) {
                          return list("<ActiveComposition><ByMolecules combination=\"xand\">" +
                                      molecules(n) + "</ByMolecules></ActiveComposition>");
                        })),
      linear("list", "range elements", "a list by name with n Range elements; the first counts",
             4000,
             xmlRequest(Store::kDemo,
                        [](int n) {
                          return list("<Product><ByName>a</ByName></Product><Select><Filter>" +
                                      repeat("<Range from=\"0\" to=\"5\"/>", n) +
                                      "</Filter></Select>");
                        })),
      linear("list", "collation name length",
             "molecules by name under a collation whose name is n bytes (echoed in the alert)",
             120000,
             xmlRequest(Store::kDemo,
                        [](int n) {
                          // At 8n the collation name is 960,000 bytes. That keeps the request
                          // under the 1,048,576-byte body limit, above which the call would raise.
                          return list("<Molecule><ByName>amox</ByName></Molecule>",
                                      " collation=\"" +
                                          std::string(static_cast<std::size_t>(n), 'z') + "\"");
                        })),
  };
  for (const Repeated& r : kRepeated) {
    // The texts are copied into strings, so each lambda owns them.
    const std::string element = r.element, criterion = r.criterion;
    out.push_back(linear("list", std::string(r.kind) + " criterion repeated",
                         std::string("the criterion ") + r.criterion + " repeated n times (demo)",
                         120000 / static_cast<int>(criterion.size()),
                         xmlRequest(Store::kDemo, [element, criterion](int n) {
                           return list(fill(element, repeat(criterion, n)));
                         })));
  }
  // "<Tables/>" is 9 bytes, so 8n = 96,000 elements make 864,000 bytes.
  out.push_back(linear("sysadmin", "tables listings", "n Tables elements in one SysAdmin request",
                       12000, xmlRequest(Store::kDemo, [](int n) {
                         return "<Request><SysAdmin>" + repeat("<Tables/>", n) +
                                "</SysAdmin></Request>";
                       })));
  // The order is the fixed dimensions, then one per table row in table order, then the SysAdmin
  // one. This is the order in which they are reported.
  return out;
}

}  // namespace Quorvel_v4::complexity
