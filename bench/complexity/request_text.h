// Pieces the dimensions build their requests from: repeated and numbered units, references of
// the demonstration store and of references that exist nowhere.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "dimension.h"
#include "fixture.h"

namespace Quorvel_v4::complexity {

// `unit` n times.
inline std::string repeat(std::string_view unit, int n) {
  std::string out;
  out.reserve(unit.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    out += unit;
  return out;
}

// unit(0) + unit(1) + ... + unit(n - 1).
template <class Unit>
std::string numbered(int n, Unit unit) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += unit(i);
  return out;
}

// A reference of the demonstration store: its first byte says what it names (0x01 molecule,
// 0x02 substance class, 0x05 product, 0x0C route, 0x10 health issue, 0x13 document, 0x17
// document type ...), its last group is the entity's number in decimal.
inline std::string demoRef(unsigned kind, long long number) {
  char text[48];
  std::snprintf(text, sizeof text, "{%02X000000-0000-0000-0000-%012lld}", kind, number);
  return text;
}

// A reference of that kind that no store holds: the i-th of a series.
inline std::string unknownRef(unsigned kind, long long i) {
  return demoRef(kind, 900000000000LL + i);
}

// The work of sending one XML request, built once, to the server on `store`.
inline Work xmlWork(Fixture& f, Store store, std::string request) {
  return {nullptr, [&f, store, request = std::move(request)] { return f.xml(store, request); }};
}

// An XML request of size n sent to the server on `store`.
inline std::function<Work(Fixture&, int)> xmlRequest(Store store,
                                                     std::function<std::string(int)> build) {
  return
      [store, build = std::move(build)](Fixture& f, int n) { return xmlWork(f, store, build(n)); };
}

inline Dimension linear(std::string family, std::string name, std::string input, int baseN,
                        std::function<Work(Fixture&, int)> make) {
  Dimension d;
  d.family = std::move(family);
  d.name = std::move(name);
  d.input = std::move(input);
  d.baseN = baseN;
  d.make = std::move(make);
  return d;
}

inline Dimension capped(std::string family, std::string name, std::string input, int baseN,
                        std::string limit, int limitN, std::function<Work(Fixture&, int)> make,
                        PastLimit pastLimit = PastLimit::kRefused) {
  Dimension d =
      linear(std::move(family), std::move(name), std::move(input), baseN, std::move(make));
  d.expected = Expected::kQuadraticCapped;
  d.limit = std::move(limit);
  d.limitN = limitN;
  d.pastLimit = pastLimit;
  return d;
}

}  // namespace Quorvel_v4::complexity
