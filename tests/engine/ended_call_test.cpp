// A call's bounds as the envelope answers them: a request past a limit, or still running at its
// deadline, is answered with an Exception in the data file's language that names the limit or
// the time, no result is delivered, and the bounds say what ended the call.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/engine_fixture.h"
#include "support/call_bounds.h"

namespace Quorvel_v4 {
namespace {

using testing::EngineFixture;
using Clock = ovCallBounds::Clock;

TEST(EndedCall, IsAnsweredWithItsMessageInTheDataFileLanguageAndNoResult) {
  const std::string tables = "<Request><SysAdmin><Tables/></SysAdmin></Request>";
  const std::string twoCodes =
      "<Request><Content><DrugCode reference=\"A\"/><DrugCode reference=\"B\"/></Content>"
      "</Request>";
  struct Case {
    const char* language;
    const char* limit;  // empty: none lowered
    Clock::time_point deadline;
    std::string request;
    std::string exception;
    ovBoundExceeded::Kind endedBy;
  };
  const auto never = ovCallBounds::kNoDeadline;
  const auto passed = Clock::now();
  const Case cases[] = {
      // Refused by the handler before it serves a child (the store has no document tables).
      {"en", "content-codes=1", never, twoCodes,
       "<Exception requestName=\"Content\"><InternalError errorMessage=\"The request goes beyond "
       "the limit content-codes of 1.",
       ovBoundExceeded::Kind::kLimit},
      {"ru", "content-codes=1", never, twoCodes,
       "<Exception requestName=\"Content\"><InternalError errorMessage=\"Запрос превышает "
       "ограничение content-codes, равное 1.",
       ovBoundExceeded::Kind::kLimit},
      // Whatever a handler checks, the envelope checks the whole answer and the deadline last.
      {"en", "answer-bytes=10", never, tables,
       "<Exception requestName=\"SysAdmin\"><InternalError errorMessage=\"The request goes beyond "
       "the limit answer-bytes of 10.",
       ovBoundExceeded::Kind::kLimit},
      {"en", "", passed, tables,
       "<Exception requestName=\"SysAdmin\"><InternalError errorMessage=\"The request was stopped "
       "at its time limit of 0 ms.",
       ovBoundExceeded::Kind::kDeadline},
      {"ZH-CN", "", passed, tables,
       "<Exception requestName=\"SysAdmin\"><InternalError errorMessage=\"请求已在时间限制 0 "
       "毫秒处停止。",
       ovBoundExceeded::Kind::kDeadline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.request);
    testing::DataFileOptions options;
    options.header = std::string("<Datafile buildID=\"B-1\"><Languages><L code=\"") + c.language +
                     "\"/></Languages>";
    const EngineFixture f(options);
    RequestLimits limits;
    if (*c.limit != '\0') {
      EXPECT_EQ(limits.set(c.limit), "");
    }
    const ovCallBounds bounds(limits, c.deadline);
    std::string information;
    std::string result = "untouched";
    EXPECT_TRUE(f.engine->RequestXML(c.request, &information, &result, &bounds));
    EXPECT_EQ(information.substr(0, information.find("\r\n")), "<ResultInformation>" + c.exception);
    EXPECT_TRUE(information.ends_with("\"/></Exception></ResultInformation>")) << information;
    EXPECT_EQ(result, "untouched");
    EXPECT_TRUE(bounds.exceeded());
    EXPECT_EQ(bounds.endedBy(), c.endedBy);
    // Within the default bounds the same request goes further: served, or (Content, without
    // the document tables) failed by the store.
    EXPECT_EQ(f.request(c.request).information.find(c.exception), std::string::npos);
  }
}

constexpr std::string_view kTablesRequest = "<Request><SysAdmin><Tables/></SysAdmin></Request>";

TEST(EndedCall, WithinItsBoundsARequestIsAnsweredAsWithout) {
  const EngineFixture f;
  const EngineFixture::Answer plain = f.request(kTablesRequest);
  RequestLimits limits;
  limits.set(RequestLimit::kAnswerBytes, plain.result.size());
  const ovCallBounds bounds(limits, Clock::now() + std::chrono::hours(1));
  std::string information, result;
  EXPECT_TRUE(f.engine->RequestXML(kTablesRequest, &information, &result, &bounds));
  EXPECT_EQ(information, plain.information);
  EXPECT_EQ(result, plain.result);
  EXPECT_FALSE(bounds.exceeded());
}

}  // namespace
}  // namespace Quorvel_v4
