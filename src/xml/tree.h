// The in-memory XML tree used for requests and answers.
//
// Three kinds of reference-counted node (element, attribute, text) held by handle classes.
// Ownership runs from parent to child; the parent pointer is a plain back pointer. The whole tree
// goes when the last handle to its root goes. Counts are not atomic: a tree and all handles to it
// belong to one thread at a time.
//
// Nothing is escaped inside the tree: texts and attribute values are stored and written exactly
// as handed in (escaping is the producer's business, see xml/escape.h).
//
// Freeing, serialising, estimating and textContent walk the tree without recursion, so an
// arbitrarily deep tree cannot exhaust the stack. A node may be appended to more than one element
// (it is then shared, and its parent is the element it was appended to last); appending an element
// into itself or into one of its own descendants is refused, because the cycle could never be
// freed or written. Only the parent chain is checked for this: a cycle built through shared nodes
// is not detected.
//
// Errors: child() and attribute() raise ovException for a missing required node. Allocation
// failures propagate as std::bad_alloc. Nothing else raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "support/ov_exception.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

class _ovXML;
class _ovXML_Element;
class _ovXML_Attribute;
class _ovXML_Text;
class ovXML_Element;
class ovXML_Attribute;
struct _ovXML_Access;

// Text that is produced only when the tree is written: for answers assembled from pieces that
// stay where they are (fragments of the mapped store) until then, so that each piece is copied
// once, into the answer itself. What a source refers to must outlive the writing of its tree.
class ovTextSource {
 public:
  virtual ~ovTextSource() = default;
  // The exact number of bytes appendTo appends.
  virtual std::size_t size() const = 0;
  virtual void appendTo(ovString& out) const = 0;
};

// A counted handle to a node of any kind; empty when it holds no node.
class ovXML {
 public:
  enum Kind : int32_t { kNone = 0, kElement = 1, kAttribute = 2, kText = 3 };

  ovXML() noexcept = default;
  ovXML(const ovXML& other) noexcept;
  ovXML(ovXML&& other) noexcept;
  ovXML& operator=(const ovXML& other) noexcept;
  ovXML& operator=(ovXML&& other) noexcept;
  ~ovXML();

  bool isValid() const noexcept { return node_ != nullptr; }
  Kind kind() const noexcept;
  // The parent element; empty for a root, a node not yet appended, or an empty handle.
  ovXML_Element parent() const;

  // Appends this node's XML form to `out` and returns `out`; an empty handle appends nothing.
  ovString& writeXml(ovString& out) const;
  // Upper bound of the length writeXml appends (0 for an empty handle).
  std::size_t estimateXmlSize() const;

  _ovXML* node() const noexcept { return node_; }

 protected:
  explicit ovXML(_ovXML* node) noexcept;  // takes a new reference
  _ovXML* node_ = nullptr;

 private:
  // Deletes a node whose count reached zero, with everything only it kept alive.
  static void destroy(_ovXML* node) noexcept;

  friend struct _ovXML_Access;
};

// The node every handle points at: the reference count, the parent back pointer and the kind,
// plus the two virtual writers. The concrete node classes live in tree.cpp; code outside the tree
// reaches nodes only through handles.
class _ovXML {
 public:
  _ovXML(const _ovXML&) = delete;
  _ovXML& operator=(const _ovXML&) = delete;
  // Releases the node's own handles and texts. Freeing a tree goes through ovXML's release,
  // which empties element lists first so that no destructor recurses.
  virtual ~_ovXML() = default;

  // Appends the node's XML form to `out` and returns `out`.
  virtual ovString& writeXml(ovString& out) const = 0;
  // Upper bound of the length writeXml appends, used to reserve the output once.
  virtual std::size_t estimateXmlSize() const = 0;

  int32_t kind() const noexcept { return kind_; }
  _ovXML_Element* parent() const noexcept { return parent_; }

 protected:
  explicit _ovXML(int32_t kind) noexcept : kind_(kind) {}

 private:
  int32_t refs_ = 0;
  // While a dead element waits in ovXML::destroy's worklist, this links it to the next one.
  _ovXML_Element* parent_ = nullptr;
  int32_t kind_;

  friend class ovXML;
  friend struct _ovXML_Access;
};

// A handle to an attribute node; empty when made from a node of another kind (it still holds
// that node, as any ovXML does, but reads as empty through this type).
class ovXML_Attribute : public ovXML {
 public:
  ovXML_Attribute() noexcept = default;
  ovXML_Attribute(const ovXML& node) noexcept;  // NOLINT: deliberate conversion

  bool isValid() const noexcept { return node_ != nullptr && node_->kind() == kAttribute; }
  // Stored name and value; empty texts for an empty handle.
  const ovString& name() const noexcept;
  const ovString& value() const noexcept;
  // The value, or `fallback` for an empty handle.
  ovString value(std::string_view fallback) const;
  // Replaces the value of a valid attribute; no effect on an empty handle.
  void setValue(std::string_view value) const;

 private:
  _ovXML_Attribute* attribute() const noexcept;
};

// A handle to an element node; empty when made from a node of another kind.
class ovXML_Element : public ovXML {
 public:
  ovXML_Element() noexcept = default;
  ovXML_Element(const ovXML& node) noexcept;  // NOLINT: deliberate conversion

  bool isValid() const noexcept { return node_ != nullptr && node_->kind() == kElement; }
  const ovString& name() const noexcept;
  bool omitIfEmpty() const noexcept;

  // The three ordered lists; empty lists for an empty handle.
  const std::vector<ovXML_Attribute>& attributes() const noexcept;
  const std::vector<ovXML_Element>& elements() const noexcept;  // child elements only
  const std::vector<ovXML>& children() const noexcept;          // elements and texts in order

  // First child element named `name` (byte-wise). Not found: an empty handle, or, when `required`,
  // ovException "Required path not found. '<path>'" with the path from the root down.
  ovXML_Element child(std::string_view name, bool required = false) const;
  // First attribute named `name`; same rules, the path step is "@name".
  ovXML_Attribute attribute(std::string_view name, bool required = false) const;

  // Concatenated XML form of every child (a text-only element yields its text).
  ovString textContent() const;

  // Appends `node` (attribute, element or text) and sets its parent. Does nothing when this handle
  // or `node` is empty, or when `node` is this element or one of its ancestors.
  void appendChild(const ovXML& node) const;
  // Makes room for that many attributes, child elements and children (elements and texts), so
  // that a builder which knows the counts appends without growing the lists. Only a hint: more
  // may still be appended. No effect on an empty handle.
  void reserve(std::size_t attributes, std::size_t elements, std::size_t children) const;
  // Create a node, append it and return its handle (an empty handle when this one is empty).
  ovXML_Element addElement(std::string_view name, bool omitIfEmpty = false) const;
  ovXML_Attribute addAttribute(std::string_view name, std::string_view value) const;
  ovXML addText(ovString text) const;
  // A text node whose content `source` writes when the tree is written.
  ovXML addText(std::shared_ptr<const ovTextSource> source) const;

 private:
  _ovXML_Element* element() const noexcept;
  [[noreturn]] void raiseNotFound(std::string_view step) const;
};

// Construction of detached nodes; each returns the only handle to its new node.
ovXML_Element newElement(std::string_view name, bool omitIfEmpty = false);
ovXML_Attribute newAttribute(std::string_view name, std::string_view value);
ovXML newText(ovString text);

// The XML form of `node`, written into one buffer reserved from the size estimate; empty text
// for an empty handle.
ovString toXmlText(const ovXML& node);

// ---- Inline implementation; clients may ignore what follows. ----

inline ovXML::ovXML(_ovXML* node) noexcept : node_(node) {
  if (node_ != nullptr) ++node_->refs_;
}

inline ovXML::ovXML(const ovXML& other) noexcept : node_(other.node_) {
  if (node_ != nullptr) ++node_->refs_;
}

inline ovXML::ovXML(ovXML&& other) noexcept : node_(other.node_) {
  other.node_ = nullptr;
}

inline ovXML::~ovXML() {
  if (node_ != nullptr && --node_->refs_ == 0) destroy(node_);
}

inline ovXML& ovXML::operator=(const ovXML& other) noexcept {
  // Count the new node before releasing the old one: releasing may free a tree that `other`
  // points into, and self-assignment must leave the count unchanged.
  _ovXML* old = node_;
  node_ = other.node_;
  if (node_ != nullptr) ++node_->refs_;
  if (old != nullptr && --old->refs_ == 0) destroy(old);
  return *this;
}

inline ovXML& ovXML::operator=(ovXML&& other) noexcept {
  if (this != &other) {
    _ovXML* old = node_;
    node_ = other.node_;
    other.node_ = nullptr;
    if (old != nullptr && --old->refs_ == 0) destroy(old);
  }
  return *this;
}

inline ovXML::Kind ovXML::kind() const noexcept {
  return node_ != nullptr ? static_cast<Kind>(node_->kind()) : kNone;
}

inline ovXML_Attribute::ovXML_Attribute(const ovXML& node) noexcept : ovXML(node) {}
inline ovXML_Element::ovXML_Element(const ovXML& node) noexcept : ovXML(node) {}

}  // namespace Quorvel_v4
