#include "xml/tree.h"

#include <new>
#include <utility>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace Quorvel_v4 {

namespace {

// Trees are built and freed a node at a time, dozens of nodes per request, which overflows the
// allocator's small per-thread caches. Each thread therefore keeps the blocks of freed nodes of
// one class for the next node of that class, up to a bound. A block may be freed on another
// thread than the one that made it; it then joins that thread's list, which is just as good. The
// list's state is trivially destructible so that nodes freed while the thread's other
// thread-locals are torn down still find it; the drainer, registered on first use, hands the
// blocks back and closes the list. Under AddressSanitizer a kept block is poisoned, so a node used
// after it was freed is still reported.
template <std::size_t Size>
class NodeBlocks {
 public:
  static void* take() {
    State& state = tState;
    if (state.head == nullptr) return ::operator new(Size);
    Block* block = state.head;
    ASAN_UNPOISON_MEMORY_REGION(block, Size);
    state.head = block->next;
    --state.count;
    return block;
  }

  static void give(void* memory) noexcept {
    State& state = tState;
    if (state.closed || state.count >= kKept) {
      ::operator delete(memory);
      return;
    }
    if (!state.drainerRegistered) {
      state.drainerRegistered = true;
      static thread_local Drainer drainer;
      (void)drainer;
    }
    Block* block = ::new (memory) Block{state.head};
    ASAN_POISON_MEMORY_REGION(block, Size);
    state.head = block;
    ++state.count;
  }

 private:
  static_assert(Size >= sizeof(void*));
  static constexpr std::size_t kKept = 4096;

  struct Block {
    Block* next;
  };
  struct State {
    Block* head = nullptr;
    std::size_t count = 0;
    bool drainerRegistered = false;
    bool closed = false;
  };
  struct Drainer {
    ~Drainer() {
      State& state = tState;
      state.closed = true;
      while (Block* block = state.head) {
        ASAN_UNPOISON_MEMORY_REGION(block, Size);
        state.head = block->next;
        ::operator delete(block);
      }
      state.count = 0;
    }
  };
  static constinit thread_local State tState;
};

template <std::size_t Size>
constinit thread_local typename NodeBlocks<Size>::State NodeBlocks<Size>::tState{};

// Gives a node class its allocation from NodeBlocks. Only exact-size requests come here: the
// classes are final, and anything else goes to the global allocator.
template <class Node>
struct PooledNode {
  static void* operator new(std::size_t size) {
    return size == sizeof(Node) ? NodeBlocks<sizeof(Node)>::take() : ::operator new(size);
  }
  static void operator delete(void* memory, std::size_t size) noexcept {
    if (size == sizeof(Node)) {
      NodeBlocks<sizeof(Node)>::give(memory);
    } else {
      ::operator delete(memory);
    }
  }
};

}  // namespace

class _ovXML_Element final : public _ovXML, public PooledNode<_ovXML_Element> {
 public:
  _ovXML_Element(std::string_view elementName, bool omit)
      : _ovXML(ovXML::kElement), omitIfEmpty(omit), name(elementName) {}

  ovString& writeXml(ovString& out) const override;
  std::size_t estimateXmlSize() const override;

  const bool omitIfEmpty;
  ovString name;
  std::vector<ovXML_Attribute> attributes;
  std::vector<ovXML_Element> elements;
  std::vector<ovXML> children;
};

class _ovXML_Attribute final : public _ovXML, public PooledNode<_ovXML_Attribute> {
 public:
  _ovXML_Attribute(std::string_view attributeName, std::string_view attributeValue)
      : _ovXML(ovXML::kAttribute), name(attributeName), value(attributeValue) {}

  ovString& writeXml(ovString& out) const override {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
    return out;
  }
  std::size_t estimateXmlSize() const override { return name.size() + value.size() + 4; }

  ovString name;
  ovString value;
};

class _ovXML_Text final : public _ovXML, public PooledNode<_ovXML_Text> {
 public:
  explicit _ovXML_Text(ovString content) : _ovXML(ovXML::kText), text(std::move(content)) {}
  explicit _ovXML_Text(std::shared_ptr<const ovTextSource> from)
      : _ovXML(ovXML::kText), source(std::move(from)) {}

  ovString& writeXml(ovString& out) const override {
    if (source) {
      source->appendTo(out);
      return out;
    }
    return out += text;
  }
  std::size_t estimateXmlSize() const override { return source ? source->size() : text.size(); }

  ovString text;
  std::shared_ptr<const ovTextSource> source;  // when set, the content comes from here
};

// The one place allowed to touch counts, parent pointers and the raw node of a handle.
struct _ovXML_Access {
  static _ovXML* take(ovXML& handle) noexcept { return std::exchange(handle.node_, nullptr); }
  static int32_t& refs(_ovXML* node) noexcept { return node->refs_; }
  static _ovXML_Element*& parent(_ovXML* node) noexcept { return node->parent_; }

  template <class Handle>
  static Handle adopt(_ovXML* node) noexcept {
    Handle handle;
    handle.node_ = node;
    ++node->refs_;
    return handle;
  }
};

namespace {

const ovString kEmptyText;
const std::vector<ovXML_Attribute> kNoAttributes;
const std::vector<ovXML_Element> kNoElements;
const std::vector<ovXML> kNoChildren;

const _ovXML_Element* asElement(const _ovXML* node) noexcept {
  return node->kind() == ovXML::kElement ? static_cast<const _ovXML_Element*>(node) : nullptr;
}

// Appends without the cycle check: the callers hand in nodes they have just created.
void appendNode(_ovXML_Element* element, const ovXML& node) {
  _ovXML* raw = node.node();
  switch (raw->kind()) {
    case ovXML::kAttribute:
      element->attributes.emplace_back(node);
      break;
    case ovXML::kElement:
      element->elements.emplace_back(node);
      try {
        element->children.emplace_back(node);
      } catch (...) {
        element->elements.pop_back();  // both lists or neither
        throw;
      }
      break;
    default:
      element->children.emplace_back(node);
      break;
  }
  _ovXML_Access::parent(raw) = element;
}

}  // namespace

// Freeing is iterative so that the last handle to a deep tree cannot overflow the stack, and it
// needs no memory: a dead element waiting for its children to be released is linked to the next
// one through its parent pointer, which nothing reads any more.
void ovXML::destroy(_ovXML* node) noexcept {
  if (node->kind() != kElement) {
    delete node;
    return;
  }
  _ovXML_Element* pending = static_cast<_ovXML_Element*>(node);
  _ovXML_Access::parent(pending) = nullptr;
  while (pending != nullptr) {
    _ovXML_Element* dying = pending;
    pending = _ovXML_Access::parent(dying);
    auto release = [&](ovXML& handle) {
      _ovXML* child = _ovXML_Access::take(handle);
      if (--_ovXML_Access::refs(child) > 0) {
        // A child kept alive elsewhere must not point back at freed memory.
        if (_ovXML_Access::parent(child) == dying) _ovXML_Access::parent(child) = nullptr;
        return;
      }
      if (child->kind() == kElement) {
        _ovXML_Access::parent(child) = pending;
        pending = static_cast<_ovXML_Element*>(child);
      } else {
        delete child;
      }
    };
    for (ovXML& handle : dying->attributes)
      release(handle);
    for (ovXML& handle : dying->elements)
      release(handle);
    for (ovXML& handle : dying->children)
      release(handle);
    delete dying;
  }
}

ovXML_Element ovXML::parent() const {
  if (node_ == nullptr || node_->parent() == nullptr) return {};
  return _ovXML_Access::adopt<ovXML_Element>(node_->parent());
}

ovString& ovXML::writeXml(ovString& out) const {
  return node_ != nullptr ? node_->writeXml(out) : out;
}

std::size_t ovXML::estimateXmlSize() const {
  return node_ != nullptr ? node_->estimateXmlSize() : 0;
}

// ---- Element writers ----

ovString& _ovXML_Element::writeXml(ovString& out) const {
  struct Open {
    const _ovXML_Element* element;
    std::size_t next;   // index of the next child to write
    std::size_t start;  // output length before the start tag
    std::size_t open;   // output length after the start tag
  };
  std::vector<Open> stack;
  auto startTag = [&](const _ovXML_Element* element) {
    const std::size_t start = out.size();
    out += '<';
    out += element->name;
    for (const ovXML_Attribute& attribute : element->attributes)
      attribute.node()->writeXml(out);
    out += '>';
    stack.push_back({element, 0, start, out.size()});
  };
  startTag(this);
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next < top.element->children.size()) {
      const _ovXML* child = top.element->children[top.next++].node();
      if (const _ovXML_Element* element = asElement(child)) {
        startTag(element);  // may reallocate the stack: `top` is not used after this
      } else {
        child->writeXml(out);
      }
      continue;
    }
    if (out.size() > top.open) {
      out += "</";
      out += top.element->name;
      out += '>';
    } else if (top.element->omitIfEmpty) {
      out.resize(top.start);
    } else {
      out.pop_back();
      out += "/>";
    }
    stack.pop_back();
  }
  return out;
}

std::size_t _ovXML_Element::estimateXmlSize() const {
  struct Open {
    const _ovXML_Element* element;
    std::size_t next;
    std::size_t head;      // name + 1 + attribute estimates
    std::size_t children;  // sum of the children's estimates so far
  };
  std::vector<Open> stack;
  auto enter = [&](const _ovXML_Element* element) {
    std::size_t head = element->name.size() + 1;
    for (const ovXML_Attribute& attribute : element->attributes) {
      head += attribute.node()->estimateXmlSize();
    }
    stack.push_back({element, 0, head, 0});
  };
  enter(this);
  std::size_t result = 0;
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next < top.element->children.size()) {
      const _ovXML* child = top.element->children[top.next++].node();
      if (const _ovXML_Element* element = asElement(child)) {
        enter(element);
      } else {
        top.children += child->estimateXmlSize();
      }
      continue;
    }
    // An element with no child output writes "<name .../>"; otherwise the children sit between
    // "<name ...>" and "</name>".
    const std::size_t size = top.children != 0
                                 ? top.head + 1 + top.children + top.element->name.size() + 3
                                 : top.head + 2;
    stack.pop_back();
    if (stack.empty()) {
      result = size;
    } else {
      stack.back().children += size;
    }
  }
  return result;
}

// ---- Attribute handle ----

_ovXML_Attribute* ovXML_Attribute::attribute() const noexcept {
  return isValid() ? static_cast<_ovXML_Attribute*>(node_) : nullptr;
}

const ovString& ovXML_Attribute::name() const noexcept {
  const _ovXML_Attribute* node = attribute();
  return node != nullptr ? node->name : kEmptyText;
}

const ovString& ovXML_Attribute::value() const noexcept {
  const _ovXML_Attribute* node = attribute();
  return node != nullptr ? node->value : kEmptyText;
}

ovString ovXML_Attribute::value(std::string_view fallback) const {
  const _ovXML_Attribute* node = attribute();
  return node != nullptr ? node->value : ovString(fallback);
}

void ovXML_Attribute::setValue(std::string_view value) const {
  if (_ovXML_Attribute* node = attribute()) node->value.assign(value);
}

// ---- Element handle ----

_ovXML_Element* ovXML_Element::element() const noexcept {
  return isValid() ? static_cast<_ovXML_Element*>(node_) : nullptr;
}

const ovString& ovXML_Element::name() const noexcept {
  const _ovXML_Element* node = element();
  return node != nullptr ? node->name : kEmptyText;
}

bool ovXML_Element::omitIfEmpty() const noexcept {
  const _ovXML_Element* node = element();
  return node != nullptr && node->omitIfEmpty;
}

const std::vector<ovXML_Attribute>& ovXML_Element::attributes() const noexcept {
  const _ovXML_Element* node = element();
  return node != nullptr ? node->attributes : kNoAttributes;
}

const std::vector<ovXML_Element>& ovXML_Element::elements() const noexcept {
  const _ovXML_Element* node = element();
  return node != nullptr ? node->elements : kNoElements;
}

const std::vector<ovXML>& ovXML_Element::children() const noexcept {
  const _ovXML_Element* node = element();
  return node != nullptr ? node->children : kNoChildren;
}

ovXML_Element ovXML_Element::child(std::string_view name, bool required) const {
  if (const _ovXML_Element* node = element(); node != nullptr && !name.empty()) {
    // The elements list holds the child elements in the same order as the children list.
    for (const ovXML_Element& candidate : node->elements) {
      if (static_cast<const _ovXML_Element*>(candidate.node())->name == name) return candidate;
    }
  }
  if (required) raiseNotFound(name);
  return {};
}

ovXML_Attribute ovXML_Element::attribute(std::string_view name, bool required) const {
  if (const _ovXML_Element* node = element(); node != nullptr && !name.empty()) {
    for (const ovXML_Attribute& candidate : node->attributes) {
      if (static_cast<const _ovXML_Attribute*>(candidate.node())->name == name) return candidate;
    }
  }
  if (required) {
    ovString step = "@";
    step += name;
    raiseNotFound(step);
  }
  return {};
}

void ovXML_Element::raiseNotFound(std::string_view step) const {
  std::vector<const _ovXML_Element*> chain;
  for (const _ovXML_Element* node = element(); node != nullptr; node = node->parent()) {
    chain.push_back(node);
  }
  ovString path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path += (*it)->name;
    path += '/';
  }
  path += step;
  throw ovException("Required path not found. '" + path + "'");
}

ovString ovXML_Element::textContent() const {
  const _ovXML_Element* node = element();
  if (node == nullptr) return {};
  std::size_t size = 0;
  for (const ovXML& child : node->children)
    size += child.estimateXmlSize();
  ovString out;
  out.reserve(size);
  for (const ovXML& child : node->children)
    child.writeXml(out);
  return out;
}

void ovXML_Element::appendChild(const ovXML& node) const {
  _ovXML_Element* target = element();
  if (target == nullptr || !node.isValid()) return;
  for (const _ovXML* up = target; up != nullptr; up = up->parent()) {
    if (up == node.node()) return;  // would close a cycle
  }
  appendNode(target, node);
}

void ovXML_Element::reserve(std::size_t attributes, std::size_t elements,
                            std::size_t children) const {
  _ovXML_Element* target = element();
  if (target == nullptr) return;
  target->attributes.reserve(attributes);
  target->elements.reserve(elements);
  target->children.reserve(children);
}

ovXML_Element ovXML_Element::addElement(std::string_view name, bool omitIfEmpty) const {
  _ovXML_Element* target = element();
  if (target == nullptr) return {};
  ovXML_Element created = newElement(name, omitIfEmpty);
  appendNode(target, created);
  return created;
}

ovXML_Attribute ovXML_Element::addAttribute(std::string_view name, std::string_view value) const {
  _ovXML_Element* target = element();
  if (target == nullptr) return {};
  ovXML_Attribute created = newAttribute(name, value);
  appendNode(target, created);
  return created;
}

ovXML ovXML_Element::addText(ovString text) const {
  _ovXML_Element* target = element();
  if (target == nullptr) return {};
  ovXML created = newText(std::move(text));
  appendNode(target, created);
  return created;
}

ovXML ovXML_Element::addText(std::shared_ptr<const ovTextSource> source) const {
  _ovXML_Element* target = element();
  if (target == nullptr || !source) return {};
  ovXML created = _ovXML_Access::adopt<ovXML>(new _ovXML_Text(std::move(source)));
  appendNode(target, created);
  return created;
}

// ---- Construction and output ----

ovXML_Element newElement(std::string_view name, bool omitIfEmpty) {
  return _ovXML_Access::adopt<ovXML_Element>(new _ovXML_Element(name, omitIfEmpty));
}

ovXML_Attribute newAttribute(std::string_view name, std::string_view value) {
  return _ovXML_Access::adopt<ovXML_Attribute>(new _ovXML_Attribute(name, value));
}

ovXML newText(ovString text) {
  return _ovXML_Access::adopt<ovXML>(new _ovXML_Text(std::move(text)));
}

ovString toXmlText(const ovXML& node) {
  if (!node.isValid()) return {};
  ovString out;
  out.reserve(node.estimateXmlSize() + 1);
  node.writeXml(out);
  return out;
}

}  // namespace Quorvel_v4
