// Dimension: one thing a client controls in one kind of request (the attributes of an element,
// the items of a screening, the entries of a feedback call...), with how to build an input of
// size n and what its cost is allowed to do as n doubles.
//
// A dimension is "linear" when time and memory may grow at most about as n (n log n included):
// the check fails it when either grows by more than kMaxGrowth per doubling (growth.h). It is
// "quadratic-capped" when its cost is inherently super-linear or amplified (every pair of drugs,
// every company filter over every product) and is bounded only by a request limit: its growth is
// reported, and the input just past the limit must be refused (or, for a listing that stops at
// its limit instead, cost at most twice the largest size measured).
//
// Inputs are built by `make` in the child process that measures them (measurement.h), from a
// Fixture made once before any measurement; the work it returns may keep whatever it built.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Quorvel_v4::complexity {

class Fixture;

enum class Expected { kLinear, kQuadraticCapped };

// What one call answered, as far as growth is concerned.
struct Outcome {
  bool refused = false;  // an error answer: a limit, a malformed request, an engine failure
  std::size_t answerBytes = 0;
  long long diskBytes = -1;  // what the call left on disk, for calls that store; else -1
};

// One call ready to be timed. `prepare` (optional) runs untimed before every repetition, for work
// that must start from the same state each time.
struct Work {
  std::function<void()> prepare;
  std::function<Outcome()> call;
};

// What must become of the input just past a capped dimension's limit.
enum class PastLimit {
  kRefused,   // an error answer
  kNoDearer,  // answered, at no more than twice the time and memory of the largest size
};

struct Dimension {
  std::string family;  // the request family or host resource
  std::string name;
  std::string input;  // how the input of size n is made, in words
  int baseN = 1;      // measured at n, 2n, 4n and 8n
  Expected expected = Expected::kLinear;
  std::string limit;  // quadratic-capped: the request limit that bounds it, with its default
  int limitN = 0;     // quadratic-capped: the smallest n past that limit
  PastLimit pastLimit = PastLimit::kRefused;
  std::function<Work(Fixture&, int n)> make;
};

// The dimensions of each family, in the order they are reported.
std::vector<Dimension> xmlDimensions();
std::vector<Dimension> catalogueDimensions();  // Detail, Content, images
std::vector<Dimension> listDimensions();       // List, SysAdmin
std::vector<Dimension> screeningDimensions();  // Interaction
std::vector<Dimension> cdsDimensions();        // CDS Hooks calls and feedback
std::vector<Dimension> hostDimensions();       // creators, servers, the workbench's file listing

}  // namespace Quorvel_v4::complexity
