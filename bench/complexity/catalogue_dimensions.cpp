// Detail, Content and image requests on the demonstration store. Its documents are about half a
// kilobyte each; warfarin (product 1, drug code B01AA03) links two of them.
#include <string>

#include "dimension.h"
#include "request_text.h"

namespace Quorvel_v4::complexity {
namespace {

// Built once when the file loads and shared by detail() and the Content dimensions on warfarin, so
// every such request names the same product and only the part that grows with n changes.
const std::string kWarfarin = demoRef(0x05, 1);

// n "DocumentType" elements, the first three naming the demo's document types.
std::string documentTypes(int n) {
  // Index i picks the reference: i = 0, 1 and 2 give demo references 1 to 3, and from i = 3 on
  // each is unknownRef(0x17, i), so for n = 5 the last two types are ones the store does not know.
  return numbered(n, [](int i) {
    return "<DocumentType reference=\"" + (i < 3 ? demoRef(0x17, i + 1) : unknownRef(0x17, i)) +
           "\"/>";
  });
}

// Places `inside` as raw markup, without escaping, in the Product element of warfarin's Detail;
// callers pass only sections or a Documents block, never the outer elements.
std::string detail(const std::string& inside) {
  return "<Request><Detail><Product reference=\"" + kWarfarin + "\">" + inside +
         "</Product></Detail></Request>";
}

// The Content counterpart of detail(), splicing `inside` in the same unescaped way.
std::string content(const std::string& inside) {
  return "<Request><Content>" + inside + "</Content></Request>";
}

}  // namespace

// Each entry is built by linear() or capped(); the one capped entry names a limit of 1000
// DrugCodes and passes 1001, one past it. Every request runs on Store::kDemo, either through
// xmlRequest or through a Work whose call is f.binary.
std::vector<Dimension> catalogueDimensions() {
  return {
      linear("detail", "products per request",
             "n Product elements (the demo's 54 in turn) with their Items section; the first is "
             "served",
             1600,
             xmlRequest(Store::kDemo,
                        [](int n) {
                          return "<Request><Detail>" +
                                 numbered(n,
                                          [](int i) {
                                            // Product i is demo product i % 54 + 1, so the
                                            // products cycle: n = 60 asks for products 1 to 54 and
                                            // then 1 to 6 again, each with an empty Items section.
                                            return "<Product reference=\"" +
                                                   demoRef(0x05, i % 54 + 1) +
                                                   "\"><Items/></Product>";
                                          }) +
                                 "</Detail></Request>";
                        })),
      linear("detail", "sections",
             "each of the 7 product sections (Items ... Identifiers) repeated n times", 1400,
             xmlRequest(Store::kDemo,
                        [](int n) {
                          // The seven empty sections are repeated as one block, so the request
                          // carries 7n section elements inside warfarin's Product: n = 3 gives 21.
                          return detail(
                              repeat("<Items/><Packages/><Images/><TherapeuticClasses/><ATCCodes/>"
                                     "<Companies/><Identifiers/>",
                                     n));
                        })),
      linear("detail", "documents by reference",
             "a Documents section asking n times for one document (0.8 kB) by reference", 2000,
             xmlRequest(Store::kDemo,
                        [](int n) {
                          // Every ByReference names the same document, so the request grows in
                          // repeated lookups of one document, not in distinct documents.
                          return detail(
                              "<Documents>" +
                              repeat("<ByReference reference=\"" + demoRef(0x13, 2) + "\"/>", n) +
                              "</Documents>");
                        })),
      linear("detail", "document types",
             "a Documents section with n different document types (3 of them known)", 1900,
             xmlRequest(Store::kDemo,
                        [](int n) {
                          // Only the first three of the n types exist in the store.
                          return detail("<Documents>" + documentTypes(n) + "</Documents>");
                        })),
      linear("detail", "identifier length", "ProductByIdentifier with an identifier of n bytes",
             120000,
             xmlRequest(Store::kDemo,
                        [](int n) {
                          // The identifier is n copies of '7', so only its length grows; the
                          // identifier type stays demoRef(0x18, 1).
                          return "<Request><Detail><ProductByIdentifier identifier=\"" +
                                 std::string(static_cast<std::size_t>(n), '7') +
                                 "\" identifierType=\"" + demoRef(0x18, 1) +
                                 "\"><Items/></ProductByIdentifier></Detail></Request>";
                        })),

      capped("content", "drug codes",
             "one DrugCode (B01AA03: two documents, 1.4 kB) repeated n times", 125,
             "DrugCodes per Content (1000)", 1001,
             xmlRequest(
                 Store::kDemo,
                 [](int n) { return content(repeat("<DrugCode reference=\"B01AA03\"/>", n)); })),
      linear("content", "documents by reference",
             "ByReference of one document (0.8 kB) repeated n times", 500,
             xmlRequest(Store::kDemo,
                        [](int n) {
                          // The Content form of the Detail case above: n lookups of the same
                          // document.
                          return content(
                              repeat("<ByReference reference=\"" + demoRef(0x13, 2) + "\"/>", n));
                        })),
      linear("content", "entity elements", "Product of warfarin (two documents) repeated n times",
             500,
             xmlRequest(Store::kDemo,
                        [](int n) {
                          // All n elements name the same product, which links two documents.
                          return content(repeat("<Product reference=\"" + kWarfarin + "\"/>", n));
                        })),
      linear("content", "document types per entity",
             "one Product element with n different DocumentType children (3 of them known)", 1900,
             xmlRequest(Store::kDemo,
                        [](int n) {
                          return content("<Product reference=\"" + kWarfarin + "\">" +
                                         documentTypes(n) + "</Product>");
                        })),
      linear("content", "drug code length", "one DrugCode whose reference is n bytes", 120000,
             xmlRequest(Store::kDemo,
                        [](int n) {
                          // The reference starts with the real code B01AA03 and adds n 'X' bytes,
                          // so for any n of 1 or more it no longer equals that code.
                          return content("<DrugCode reference=\"B01AA03" +
                                         std::string(static_cast<std::size_t>(n), 'X') + "\"/>");
                        })),

      linear("image", "name length", "an image asked for by a name of n bytes", 120000,
             [](Fixture& f, int n) {
               // The name is warfarin-5mg-tablet followed by n 'x' bytes; only n = 0 leaves it
               // unchanged.
               std::string request = "<Request><Content><Image><ByName>warfarin-5mg-tablet" +
                                     std::string(static_cast<std::size_t>(n), 'x') +
                                     "</ByName></Image></Content></Request>";
               // The request is built once, when the Work is made. Its first slot is null, where
               // freshHook and feedback put their per-repetition preparation; the call captures
               // `request` by copy and the Fixture by reference, so the Fixture must outlive the
               // Work.
               return Work{nullptr, [&f, request] { return f.binary(request); }};
             }),
      linear("image", "image elements",
             "n Image elements asking for one image by name; the first is served", 2500,
             [](Fixture& f, int n) {
               std::string request =
                   "<Request><Content>" +
                   repeat("<Image><ByName>warfarin-5mg-tablet</ByName></Image>", n) +
                   "</Content></Request>";
               // Captures the same way as the name-length case above.
               return Work{nullptr, [&f, request] { return f.binary(request); }};
             }),
  };
}

}  // namespace Quorvel_v4::complexity
