#include "xml/escaped_writer.h"

#include <cstddef>
#include <vector>

#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

void writeStartTag(ovString& out, const ovXML_Element& element) {
  out += '<';
  out += element.name();
  for (const ovXML_Attribute& attribute : element.attributes()) {
    out += ' ';
    out += attribute.name();
    out += "=\"";
    appendEscapedXml(out, attribute.value());
    out += '"';
  }
  out += '>';
}

// Closes the element whose start tag ended at `open`: "/>" in place of ">" when nothing was
// written since.
void writeEndTag(ovString& out, const ovXML_Element& element, std::size_t open) {
  if (out.size() == open) {
    out.pop_back();
    out += "/>";
  } else {
    out += "</";
    out += element.name();
    out += '>';
  }
}

// The text of a text node: what the tree would write for it, escaped.
void writeEscapedText(ovString& out, const ovXML& text) {
  ovString raw;
  text.writeXml(raw);
  appendEscapedXml(out, raw);
}

}  // namespace

void writeEscapedXml(ovString& out, const ovXML& node) {
  const ovXML_Element root = node;
  if (!root.isValid()) {
    if (node.kind() == ovXML::kText) writeEscapedText(out, node);
    return;
  }
  struct Open {
    ovXML_Element element;
    std::size_t next;  // index of the next child to write
    std::size_t open;  // output length after the start tag
  };
  std::vector<Open> stack;
  writeStartTag(out, root);
  stack.push_back({root, 0, out.size()});
  while (!stack.empty()) {
    Open& top = stack.back();
    const std::vector<ovXML>& children = top.element.children();
    if (top.next < children.size()) {
      const ovXML& child = children[top.next++];
      if (const ovXML_Element element = child; element.isValid()) {
        writeStartTag(out, element);
        stack.push_back({element, 0, out.size()});  // `top` is not used after this
      } else {
        writeEscapedText(out, child);
      }
      continue;
    }
    writeEndTag(out, top.element, top.open);
    stack.pop_back();
  }
}

void writeEscapedContent(ovString& out, const ovXML_Element& element) {
  for (const ovXML& child : element.children())
    writeEscapedXml(out, child);
}

void writeEscapedElement(ovString& out, const ovXML_Element& element, std::string_view inner) {
  if (!element.isValid()) return;
  writeStartTag(out, element);
  const std::size_t open = out.size();
  writeEscapedContent(out, element);
  out += inner;
  writeEndTag(out, element, open);
}

}  // namespace Quorvel_v4
