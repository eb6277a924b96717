/*
 * Builds an ovXmlView's flat arrays and answers queries on them. The nested Builder receives open,
 * attribute, text and close calls. These come either from readXmlFast over the raw text or, when
 * that returns false, from walk over the tree parseXmlText gives. Each element becomes a Node
 * pushed in document order; its subtree end and text range are filled in when it closes. Names and
 * values are kept as offsets into the source when they lie inside it, else into strings_ with
 * kCopied set, and string() decodes either form.
 */
#include "xml/xml_view.h"

#include <cstdint>

#include "support/ov_exception.h"
#include "xml/fast_reader.h"
#include "xml/reader.h"

namespace Quorvel_v4 {

// Appends the nodes it receives to a view. Offsets are 31-bit: a text of 2 GB or more is refused
// before anything is read.
class ovXmlView::Builder final : public ovXmlSink {
 public:
  explicit Builder(ovXmlView& view) : view_(view) {}

  // Records where this element's attributes and text start. The attribute() calls for it must come
  // next, because firstAttribute plus attributeCount is taken as a contiguous range. The node's
  // index goes on open_ so closeElement can find it again.
  void openElement(std::string_view name, std::size_t attributeCount) override {
    Node node;
    node.name = append(name);
    node.nameSize = size(name);
    node.firstAttribute = size(view_.attributes_);
    node.attributeCount = static_cast<std::uint32_t>(attributeCount);
    node.textBegin = size(view_.texts_);
    open_.push_back(size(view_.nodes_));
    view_.nodes_.push_back(node);
  }
  void attribute(std::string_view name, std::string_view value) override {
    Attribute a;
    a.name = append(name);
    a.nameSize = size(name);
    a.value = append(value);
    a.valueSize = size(value);
    view_.attributes_.push_back(a);
  }
  void text(ovString& text) override { view_.texts_ += text; }
  // Both end and textEnd are the current sizes, so they point just past everything added since the
  // open. For example, root 0 with one child 1: the child closes with end 2, then the root closes
  // with end 2.
  void closeElement() override {
    Node& node = view_.nodes_[open_.back()];
    open_.pop_back();
    node.textEnd = size(view_.texts_);
    node.end = size(view_.nodes_);
  }

  // Closes what a text that ended early left open.
  void finish() {
    // Without this, an element left open would keep end and textEnd at 0.
    while (!open_.empty())
      closeElement();
  }

  // Feeds a tree through the same calls, without recursion.
  void walk(const ovXML_Element& root) {
    // A step with close set stands for the closeElement that follows an element's children.
    struct Step {
      const ovXML* node;
      bool close;
    };
    std::vector<Step> pending = {{&root, false}};
    while (!pending.empty()) {
      const Step step = pending.back();
      pending.pop_back();
      if (step.close) {
        closeElement();
        continue;
      }
      if (step.node->kind() == ovXML::kText) {
        ovString text = toXmlText(*step.node);
        this->text(text);
        continue;
      }
      // Any kind other than text or element is skipped.
      if (step.node->kind() != ovXML::kElement) continue;
      const ovXML_Element element = *step.node;
      openElement(element.name(), element.attributes().size());
      for (const ovXML_Attribute& a : element.attributes())
        attribute(a.name(), a.value());
      // The close step is pushed before the children, so it pops after all of them. Children are
      // pushed in reverse, so for children A, B the stack ends [close, B, A] and A is fed first.
      pending.push_back({step.node, true});
      for (auto it = element.children().rbegin(); it != element.children().rend(); ++it)
        pending.push_back({&*it, false});
    }
  }

 private:
  template <class Container>
  static std::uint32_t size(const Container& c) {
    return static_cast<std::uint32_t>(c.size());
  }
  // Where `s` is: in the text read when it is a part of it, else in a copy.
  std::uint32_t append(std::string_view s) {
    // Compares addresses to see whether `s` lies inside source_. If so, its offset is returned;
    // read refuses texts that large, so the offset stays below kCopied. Otherwise `s` is appended
    // to strings_: a copy at strings_ size 5 returns 0x80000005.
    const auto at = reinterpret_cast<std::uintptr_t>(s.data());
    const auto source = reinterpret_cast<std::uintptr_t>(view_.source_.data());
    if (!view_.source_.empty() && at >= source && at + s.size() <= source + view_.source_.size()) {
      return static_cast<std::uint32_t>(at - source);
    }
    const std::uint32_t copied = size(view_.strings_);
    view_.strings_ += s;
    return copied | kCopied;
  }

  ovXmlView& view_;
  std::vector<std::uint32_t> open_;  // the indices of the open elements, the innermost last
};

ovXmlView ovXmlView::read(std::string_view text) {
  ovXmlView view;
  // A text too long for 31-bit offsets gives a view with no root.
  if (text.size() >= kCopied) return view;
  view.source_ = text;
  view.texts_.reserve(text.size());  // character data never outgrows the text it is read from
  view.nodes_.reserve(text.size() / 64);
  {
    Builder builder(view);
    // On a false return the partly filled view is dropped, and of() below builds a fresh one from
    // the tree.
    if (readXmlFast(text, builder)) return view;
  }
  const ovXML_Element tree = parseXmlText(text);
  return tree.isValid() ? of(tree) : ovXmlView();
}

// source_ stays empty here, so append copies every name and value into strings_.
ovXmlView ovXmlView::of(const ovXML_Element& root) {
  ovXmlView view;
  Builder builder(view);
  builder.walk(root);
  builder.finish();
  return view;
}

std::string_view ovXmlView::Element::name() const {
  if (!isValid()) return {};
  const Node& n = view_->nodes_[index_];
  return view_->string(n.name, n.nameSize);
}

std::string_view ovXmlView::Element::attribute(std::string_view name) const {
  if (!isValid()) return {};
  const Node& n = view_->nodes_[index_];
  // Linear scan; with duplicate names the first attribute wins.
  for (std::uint32_t i = 0; i < n.attributeCount; ++i) {
    const Attribute& a = view_->attributes_[n.firstAttribute + i];
    if (view_->string(a.name, a.nameSize) == name) return view_->string(a.value, a.valueSize);
  }
  return {};
}

std::size_t ovXmlView::Element::attributeCount() const {
  return isValid() ? view_->nodes_[index_].attributeCount : 0;
}

ovXmlView::Element ovXmlView::Element::child(std::string_view name) const {
  // Only direct children are compared; no match gives an invalid Element.
  for (const Element e : elements()) {
    if (e.name() == name) return e;
  }
  return {};
}

ovXmlView::Elements ovXmlView::Element::elements() const {
  if (!isValid()) return {nullptr, 0, 0};
  // The range runs from the first child to the subtree end. The iterator jumps by each child's
  // end, so grandchildren are skipped.
  return {view_, index_ + 1, view_->nodes_[index_].end};
}

std::string_view ovXmlView::Element::text() const {
  if (!isValid()) return {};
  const Node& n = view_->nodes_[index_];
  return std::string_view(view_->texts_).substr(n.textBegin, n.textEnd - n.textBegin);
}

}  // namespace Quorvel_v4
