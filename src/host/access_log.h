// AccessLog: one structured line (a JSON object) per HTTP request, and the daemon's own events,
// written to standard error where the service manager's journal picks them up.
//
// Each line is written with one write call, so lines of different threads never interleave.
// Request bodies, tokens and header values are never logged; the path is cut to a bounded length
// and escaped. A disabled log writes request lines nowhere but still writes events.
#pragma once

#include <chrono>
#include <string_view>

#include "host/call_labels.h"

namespace Quorvel_v4 {

struct AccessRecord {
  std::string_view remote;  // the client's address, or "unix"
  std::string_view method;
  std::string_view path;
  int status = 0;  // 0 when no answer was sent (the client went away)
  HostCall call = HostCall::kOther;
  FamilyLabel family = FamilyLabel::kNotEngine;
  std::size_t bytesIn = 0;
  std::size_t bytesOut = 0;
  std::chrono::nanoseconds duration{0};
};

class AccessLog {
 public:
  explicit AccessLog(bool requests = true, int fd = 2) : requests_(requests), fd_(fd) {}

  void request(const AccessRecord& record) const;
  // {"event": event, "detail": detail} with the time.
  void event(std::string_view event, std::string_view detail = {}) const;

 private:
  void write(std::string& line) const;

  bool requests_;
  int fd_;
};

}  // namespace Quorvel_v4
