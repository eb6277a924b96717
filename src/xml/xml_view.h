// ovXmlView: a read-only view of a whole document, for reading an answer back cheaply.
//
// It holds what parseXmlText would give for the same text (the same elements, attributes and
// character data), but in a few flat arrays instead of a tree of counted nodes, so reading a
// large answer allocates a handful of times instead of once per node. Elements are kept in
// document order with the end of each one's subtree, and all character data in one string, so
// an element's text (its own and its descendants', in order) is a single view.
//
// Texts the fast reader handles are read by it; anything else goes through parseXmlText and the
// view is taken from its tree. A text that is not well formed gives, like parseXmlText, what was
// read up to the first fatal error (no root when that came before the first start tag).
//
// Names and values that stand in the text as they are read are views of it, so the text read
// must outlive the view. Handles (Element) and the views they return are valid while both live.
// Never raises for bad text; only allocation failures propagate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml/tree.h"

namespace Quorvel_v4 {

class ovXmlView {
  struct Node {
    std::uint32_t name = 0, nameSize = 0;  // see string()
    std::uint32_t firstAttribute = 0, attributeCount = 0;
    std::uint32_t textBegin = 0, textEnd = 0;  // in texts_
    std::uint32_t end = 0;                     // the index after the last node of the subtree
  };
  struct Attribute {
    std::uint32_t name = 0, nameSize = 0, value = 0, valueSize = 0;  // see string()
  };

 public:
  class Element;

  // The child elements of an element, in order.
  class Elements {
   public:
    class Iterator {
     public:
      Element operator*() const { return {view_, index_}; }
      Iterator& operator++() {
        index_ = view_->nodes_[index_].end;
        return *this;
      }
      bool operator!=(const Iterator& other) const { return index_ != other.index_; }

     private:
      friend class Elements;
      Iterator(const ovXmlView* view, std::uint32_t index) : view_(view), index_(index) {}
      const ovXmlView* view_;
      std::uint32_t index_;
    };
    Iterator begin() const { return {view_, first_}; }
    Iterator end() const { return {view_, end_}; }

   private:
    friend class Element;
    Elements(const ovXmlView* view, std::uint32_t first, std::uint32_t end)
        : view_(view), first_(first), end_(end) {}
    const ovXmlView* view_;
    std::uint32_t first_, end_;
  };

  // An element of the view, or no element (isValid() false). Every query of no element gives
  // no element or an empty text.
  class Element {
   public:
    Element() = default;
    Element(const ovXmlView* view, std::uint32_t index) : view_(view), index_(index) {}

    bool isValid() const { return view_ != nullptr; }
    std::string_view name() const;
    // The attribute's value; empty when the element has no such attribute.
    std::string_view attribute(std::string_view name) const;
    std::size_t attributeCount() const;
    // The first child element named `name`.
    Element child(std::string_view name) const;
    Elements elements() const;
    // The character data of the element and all it contains, in document order.
    std::string_view text() const;

   private:
    const ovXmlView* view_ = nullptr;
    std::uint32_t index_ = 0;
  };

  // The view of `text`, which must outlive it.
  static ovXmlView read(std::string_view text);
  // A string about to be destroyed cannot outlive the view.
  static ovXmlView read(const std::string&& text) = delete;
  // The view of a tree, as it stands (texts exactly as they are held).
  static ovXmlView of(const ovXML_Element& root);

  Element root() const { return nodes_.empty() ? Element() : Element(this, 0); }

  ovXmlView(ovXmlView&&) = default;
  ovXmlView& operator=(ovXmlView&&) = default;

 private:
  class Builder;
  ovXmlView() = default;

  // Offsets with this bit are in strings_, the others in source_.
  static constexpr std::uint32_t kCopied = 0x80000000u;

  std::string_view string(std::uint32_t at, std::uint32_t size) const {
    if ((at & kCopied) != 0) return std::string_view(strings_).substr(at & ~kCopied, size);
    return source_.substr(at, size);
  }

  std::vector<Node> nodes_;  // elements in document order
  std::vector<Attribute> attributes_;
  std::string_view source_;  // the text read
  std::string strings_;      // names and values that do not stand in source_ as they are
  std::string texts_;        // all character data, in document order
};

}  // namespace Quorvel_v4
