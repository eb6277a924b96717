/*
 * Tests the table of request limits, the parsing of limit assignments, and the per-call bounds
 * built from them. Every limit has a unique name and a positive default, and RequestLimits::set
 * takes only a known name with a whole positive number. The help listing wraps to a given width.
 * ovCallBounds raises ovBoundExceeded past a limit or a deadline and remembers which one ended the
 * call. ovCallScope installs bounds for its thread and restores the outer ones when it closes.
 */
#include <gtest/gtest.h>

#include <set>

#include "support/call_bounds.h"
#include "support/request_limits.h"

namespace Quorvel_v4 {
namespace {

TEST(RequestLimits, EveryLimitHasAUniqueNameAndAPositiveDefault) {
  std::set<std::string_view> names;
  const RequestLimits defaults;
  // requestLimitInfo must return the very entry of the table, which the address comparison checks,
  // not just an equal copy.
  for (const RequestLimitInfo& info : requestLimitTable()) {
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
    EXPECT_GT(info.defaultValue, 0u) << info.name;
    EXPECT_EQ(defaults[info.limit], info.defaultValue) << info.name;
    EXPECT_EQ(&requestLimitInfo(info.limit), &info);
  }
  // Since the names are unique, this count proves one entry for each limit below kCount.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(RequestLimit::kCount));
}

TEST(RequestLimits, SetByNameAcceptsOnlyKnownNamesAndWholePositiveNumbers) {
  struct Case {
    const char* assignment;
    bool accepted;
  };
  // Zero, an empty value, trailing text, a sign, a missing '=', an unknown or empty name and a
  // number too large for the limit are all refused.
  const Case cases[] = {
      {"interaction-items=400", true},  {"answer-bytes=1", true},
      {"interaction-items=0", false},   {"interaction-items=", false},
      {"interaction-items=4x", false},  {"interaction-items=-1", false},
      {"interaction-items", false},     {"unknown=5", false},
      {"=5", false},                    {"interaction-items=99999999999999999999999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assignment);
    RequestLimits limits;
    const std::string problem = limits.set(std::string_view(c.assignment));
    EXPECT_EQ(problem.empty(), c.accepted) << problem;
    // A refused assignment leaves the limits untouched, so interaction-items keeps its default of
    // 300.
    if (!c.accepted) {
      EXPECT_EQ(limits[RequestLimit::kInteractionItems], 300u);
    }
  }
  RequestLimits limits;
  ASSERT_EQ(limits.set(std::string_view("interaction-items=400")), "");
  EXPECT_EQ(limits[RequestLimit::kInteractionItems], 400u);
}

TEST(RequestLimits, TheHelpListingNamesEveryLimitWithItsDefaultWithinItsWidth) {
  // With a width of 40 and an indent of four spaces, every limit name must appear followed by its
  // default in parentheses.
  const std::string listing = requestLimitDefaults(40, "    ");
  for (const RequestLimitInfo& info : requestLimitTable()) {
    const std::string item =
        std::string(info.name) + " (" + std::to_string(info.defaultValue) + ")";
    EXPECT_NE(listing.find(item), std::string::npos) << item;
  }
  ASSERT_TRUE(listing.ends_with(")\n"));
  std::size_t start = 0;
  for (std::size_t end = listing.find('\n'); end != std::string::npos;
       start = end + 1, end = listing.find('\n', start)) {
    const std::string line = listing.substr(start, end - start);
    // The first line's indent is the caller's, so it is measured as if it stood there.
    EXPECT_LE(line.size() + (start == 0 ? 4 : 0), 40u) << line;
    if (start > 0) {
      EXPECT_TRUE(line.starts_with("    ")) << line;
    }
  }
}

TEST(CallBounds, ChecksRaiseOnlyPastTheLimitAndRememberWhatEndedTheCall) {
  RequestLimits limits;
  limits.set(RequestLimit::kAllergies, 3);
  const ovCallBounds bounds(limits);
  // A limit of 3 allows a count of 3, and only 4 raises.
  EXPECT_NO_THROW(bounds.checkCount(RequestLimit::kAllergies, 3));
  EXPECT_NO_THROW(bounds.checkDeadline());
  EXPECT_FALSE(bounds.exceeded());
  try {
    bounds.checkCount(RequestLimit::kAllergies, 4);
    FAIL() << "no bound raised";
  } catch (const ovBoundExceeded& e) {
    EXPECT_EQ(e.kind(), ovBoundExceeded::Kind::kLimit);
    EXPECT_EQ(e.which(), RequestLimit::kAllergies);
    EXPECT_EQ(e.value(), 3u);
    EXPECT_STREQ(e.what(), "request limit allergies (3) exceeded");
  }
  // The bounds object stays marked as exceeded after the exception has been caught, and endedBy
  // reports the kind of bound.
  EXPECT_TRUE(bounds.exceeded());
  EXPECT_EQ(bounds.endedBy(), ovBoundExceeded::Kind::kLimit);

  // A deadline of now has already passed when the checks run, so both checks raise and the call is
  // recorded as ended by the deadline.
  const ovCallBounds late(RequestLimits(), ovCallBounds::Clock::now());
  EXPECT_THROW(late.checkDeadline(), ovBoundExceeded);
  EXPECT_THROW(late.checkAnswer(1), ovBoundExceeded);
  EXPECT_EQ(late.endedBy(), ovBoundExceeded::Kind::kDeadline);
}

TEST(CallBounds, ScopesInstallBoundsOnTheirThreadAndNest) {
  RequestLimits outerLimits, innerLimits;
  outerLimits.set(RequestLimit::kListFilters, 5);
  innerLimits.set(RequestLimit::kListFilters, 7);
  const ovCallBounds outer(outerLimits), inner(innerLimits);
  // With no scope open, callBounds() gives the default bounds: 64 list filters and, as checked at
  // the end, no deadline.
  EXPECT_EQ(callBounds()[RequestLimit::kListFilters], 64u);
  {
    const ovCallScope a(outer);
    EXPECT_EQ(callBounds()[RequestLimit::kListFilters], 5u);
    {
      const ovCallScope b(inner);
      EXPECT_EQ(callBounds()[RequestLimit::kListFilters], 7u);
    }
    // Closing the inner scope brings back the outer bounds, not the defaults.
    EXPECT_EQ(callBounds()[RequestLimit::kListFilters], 5u);
  }
  EXPECT_EQ(callBounds()[RequestLimit::kListFilters], 64u);
  EXPECT_EQ(callBounds().deadline(), ovCallBounds::kNoDeadline);
}

}  // namespace
}  // namespace Quorvel_v4
