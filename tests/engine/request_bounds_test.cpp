/*
 * Runs requests through RequestXML and RequestBINARY with an ovCallBounds and checks what the
 * envelope answers. requestWithin captures both documents plus the bounds' exceeded flag and
 * endedBy after the call. A lowered answer-bytes limit turns the answer into an Exception in the
 * data file's language and leaves the result untouched. A deadline already past ends the call with
 * the time-limit message. Bounds that are not reached leave the answer identical to an unbounded
 * one, and an image request past its deadline delivers no bytes.
 */
#include <gtest/gtest.h>

#include "common/well_formed.h"
#include "engine/engine_fixture.h"
#include "support/call_bounds.h"

namespace Quorvel_v4 {
namespace {

using testing::DataFileOptions;
using testing::EngineFixture;

constexpr std::string_view kTablesRequest = "<Request><SysAdmin><Tables/></SysAdmin></Request>";

struct Bounded {
  std::string information;
  // Preset so that any delivered result, even an empty one, shows up as a change.
  std::string result = "untouched";
  bool exceeded = false;
  // Overwritten from the bounds by requestWithin; the starting value is never asserted.
  ovBoundExceeded::Kind endedBy = ovBoundExceeded::Kind::kLimit;
};

Bounded requestWithin(const EngineFixture& f, std::string_view text, const ovCallBounds& bounds) {
  Bounded b;
  EXPECT_TRUE(f.engine->RequestXML(text, &b.information, &b.result, &bounds));
  b.exceeded = bounds.exceeded();
  b.endedBy = bounds.endedBy();
  return b;
}

// Builds a header whose only language entry is `code`; Initialize sets the message language from
// it.
DataFileOptions inLanguage(const std::string& code) {
  DataFileOptions options;
  options.header = "<Datafile buildID=\"B-1\"><Languages><Language code=\"" + code +
                   "\"/></Languages>";
  return options;
}

TEST(RequestBounds, AnAnswerPastItsLimitBecomesAnExceptionNamingTheLimitInTheFilesLanguage) {
  struct Case {
    const char* language;
    std::string information;
  };
  const Case cases[] = {
      {"en",
       "<ResultInformation><Exception requestName=\"SysAdmin\"><InternalError errorMessage=\"The "
       "request goes beyond the limit answer-bytes of 10.\r\n\"/></Exception></ResultInformation>"},
      {"ru",
       "<ResultInformation><Exception requestName=\"SysAdmin\"><InternalError errorMessage=\""
       "Запрос превышает ограничение answer-bytes, равное 10.\r\n\"/></Exception>"
       "</ResultInformation>"},
      {"zh",
       "<ResultInformation><Exception requestName=\"SysAdmin\"><InternalError errorMessage=\""
       "请求超出限制 answer-bytes（上限 10）。\r\n\"/></Exception></ResultInformation>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const EngineFixture f(inLanguage(c.language));
    RequestLimits limits;
    limits.set(RequestLimit::kAnswerBytes, 10);
    // Ten bytes is below the size of the Tables answer, so the envelope's check on the whole
    // answer ends the call.
    const Bounded b = requestWithin(f, kTablesRequest, ovCallBounds(limits));
    EXPECT_EQ(b.information, c.information);
    EXPECT_EQ(b.result, "untouched");  // no result is delivered
    EXPECT_TRUE(b.exceeded);
    EXPECT_EQ(b.endedBy, ovBoundExceeded::Kind::kLimit);
  }
}

TEST(RequestBounds, ACallPastItsDeadlineIsEndedWithTheTimeLimitMessage) {
  const EngineFixture f;
  const auto start = ovCallBounds::Clock::now();
  // A deadline taken just before the call has already passed when the envelope checks it. Only the
  // message prefix is compared, since the millisecond figure comes from the bounds.
  const ovCallBounds bounds(RequestLimits(), start);
  const Bounded b = requestWithin(f, kTablesRequest, bounds);
  EXPECT_TRUE(b.information.starts_with(
      "<ResultInformation><Exception requestName=\"SysAdmin\"><InternalError "
      "errorMessage=\"The request was stopped at its time limit of "))
      << b.information;
  EXPECT_EQ(testing::wellFormedError(b.information), "");
  EXPECT_EQ(b.result, "untouched");
  EXPECT_EQ(b.endedBy, ovBoundExceeded::Kind::kDeadline);
}

TEST(RequestBounds, WithinItsBoundsARequestIsAnsweredAsWithout) {
  const EngineFixture f;
  const EngineFixture::Answer plain = f.request(kTablesRequest);
  RequestLimits limits;
  // The limit equals the plain result's size exactly, so a result at the limit counts as within
  // it.
  limits.set(RequestLimit::kAnswerBytes, plain.result.size());
  const ovCallBounds bounds(limits, ovCallBounds::Clock::now() + std::chrono::hours(1));
  const Bounded b = requestWithin(f, kTablesRequest, bounds);
  EXPECT_EQ(b.information, plain.information);
  EXPECT_EQ(b.result, plain.result);
  EXPECT_FALSE(b.exceeded);
}

TEST(RequestBounds, AnImageRequestPastItsDeadlineDeliversNoBytes) {
  const EngineFixture f;
  const ovCallBounds bounds(RequestLimits(), ovCallBounds::Clock::now());
  std::string information;
  std::vector<unsigned char> bytes{1, 2, 3};
  // The image request fails (no image table) or ends at its deadline; either way nothing is
  // delivered and the answer is a well-formed Exception.
  EXPECT_FALSE(f.engine->RequestBINARY(
      "<Request><Content><Image><ByName>x</ByName></Image></Content></Request>", &information,
      &bytes, &bounds));
  // The preset bytes are cleared whichever way the call fails.
  EXPECT_TRUE(bytes.empty());
  EXPECT_NE(information.find("<Exception"), std::string::npos);
  EXPECT_EQ(testing::wellFormedError(information), "");
}

}  // namespace
}  // namespace Quorvel_v4
