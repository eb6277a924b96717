// The structure of a request document, carried by a Detail request of one product on the
// demonstration store (whose handler ignores what it does not know), up to a body of 1 MiB: each
// dimension once by the default road (the fast reader, which hands what it declines to the
// Xerces reader) and once with the Xerces reader forced, as QUORVEL_XML_READER=xerces runs.
// Documents with a document type declaration always take the Xerces road.
#include <string>

#include "dimension.h"
#include "request_text.h"
#include "xml/reader.h"

namespace Quorvel_v4::complexity {
namespace {

// A Detail request of warfarin's Items section, with `attributes` on its Product element and
// `content` before the section.
std::string detail(const std::string& attributes, const std::string& content,
                   const std::string& doctype = "") {
  return doctype + "<Request><Detail><Product reference=\"" + demoRef(0x05, 1) + "\"" + attributes +
         ">" + content + "<Items/></Product></Detail></Request>";
}

struct Shape {
  const char* name;
  const char* input;
  int baseN;
  std::string (*build)(int n);
};

const Shape kShapes[] = {
    {"attributes on one element", "n attributes a1=\"v\" a2=\"v\" ... on the Product element", 8000,
     [](int n) {
       return detail(numbered(n, [](int i) { return " a" + std::to_string(i) + "=\"v\""; }), "");
     }},
    {"namespace declarations on one element",
     "n declarations xmlns:p1=\"urn:p1\" ... on the Product element", 5000,
     [](int n) {
       return detail(numbered(n,
                              [](int i) {
                                const std::string k = std::to_string(i);
                                return " xmlns:p" + k + "=\"urn:p" + k + "\"";
                              }),
                     "");
     }},
    {"nesting depth", "n nested <a> elements inside the Product element", 500,
     [](int n) { return detail("", repeat("<a>", n) + repeat("</a>", n)); }},
    {"sibling elements", "n empty <x/> elements inside the Product element", 30000,
     [](int n) { return detail("", repeat("<x/>", n)); }},
    {"text length", "one text of n bytes inside the Product element", 120000,
     [](int n) {
       return detail("", "<Note>" + std::string(static_cast<std::size_t>(n), 'x') + "</Note>");
     }},
    {"attribute value length", "one attribute value of n bytes", 120000,
     [](int n) {
       return detail(" note=\"" + std::string(static_cast<std::size_t>(n), 'x') + "\"", "");
     }},
    {"character references", "a text of n references &#65;", 24000,
     [](int n) { return detail("", "<Note>" + repeat("&#65;", n) + "</Note>"); }},
    {"entity references", "a text of n references &amp;", 24000,
     [](int n) { return detail("", "<Note>" + repeat("&amp;", n) + "</Note>"); }},
    {"comments", "n comments <!--c--> inside the Product element", 15000,
     [](int n) { return detail("", repeat("<!--c-->", n)); }},
    {"CDATA sections", "n sections <![CDATA[x]]> inside a Note element", 9000,
     [](int n) { return detail("", "<Note>" + repeat("<![CDATA[x]]>", n) + "</Note>"); }},
    {"processing instructions", "n instructions <?p x?> inside the Product element", 17000,
     [](int n) { return detail("", repeat("<?p x?>", n)); }},
    {"element name length", "one element whose name is n bytes long", 120000,
     [](int n) { return detail("", "<" + std::string(static_cast<std::size_t>(n), 'x') + "/>"); }},
    {"attribute name length", "one attribute whose name is n bytes long", 120000,
     [](int n) {
       return detail(" " + std::string(static_cast<std::size_t>(n), 'x') + "=\"v\"", "");
     }},
    {"non-ASCII text", "a text of n two-byte UTF-8 characters", 60000,
     [](int n) { return detail("", "<Note>" + repeat("\xC3\xA9", n) + "</Note>"); }},
};

// Shapes only the Xerces reader reads: a document type declaration.
const Shape kDoctypeShapes[] = {
    {"declared entity references", "&e; n times in a text, e declared as 10 characters", 40000,
     [](int n) {
       return detail("", "<Note>" + repeat("&e;", n) + "</Note>",
                     "<!DOCTYPE Request [<!ENTITY e \"abcdefghij\">]>");
     }},
    {"entity declarations", "n internal entities declared, none used", 6000,
     [](int n) {
       return detail("", "", "<!DOCTYPE Request [" + numbered(n, [](int i) {
                               return "<!ENTITY e" + std::to_string(i) + " \"x\">";
                             }) + "]>");
     }},
    {"defaulted attributes", "n attributes the declaration gives the Product element a default for",
     3500,
     [](int n) {
       return detail("", "", "<!DOCTYPE Request [" + numbered(n, [](int i) {
                               return "<!ATTLIST Product d" + std::to_string(i) + " CDATA \"v\">";
                             }) + "]>");
     }},
};

Dimension dimension(const Shape& s, bool xerces) {
  Dimension d;
  d.family = xerces ? "xml-xerces" : "xml";
  d.name = s.name;
  d.input = std::string(s.input) + ", in a Detail request (demo)";
  d.baseN = s.baseN;
  d.expected = Expected::kLinear;
  const auto build = s.build;
  d.make = [build, xerces](Fixture& f, int n) {
    Work w = xmlWork(f, Store::kDemo, build(n));
    if (xerces) {
      w.call = [call = w.call] {
        const ovXmlReaderOverride road(ovXmlReaderChoice::kXerces);
        return call();
      };
    }
    return w;
  };
  return d;
}

}  // namespace

std::vector<Dimension> xmlDimensions() {
  std::vector<Dimension> out;
  for (const Shape& s : kShapes)
    out.push_back(dimension(s, false));
  for (const Shape& s : kDoctypeShapes)
    out.push_back(dimension(s, false));
  for (const Shape& s : kShapes)
    out.push_back(dimension(s, true));
  return out;
}

}  // namespace Quorvel_v4::complexity
