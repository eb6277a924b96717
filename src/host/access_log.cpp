/*
 * Formats access records and daemon events as one-line JSON objects that begin with a UTC
 * timestamp in milliseconds. request() returns at once when request logging is off, while event()
 * always writes. Both build the whole line in a string and then hand it to write(). write()
 * retries interrupted writes and gives up silently on any other failure.
 */
#include "host/access_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "support/json_text.h"

namespace Quorvel_v4 {
namespace {

// Paths are client input; a bounded prefix is enough to tell requests apart.
constexpr std::size_t kMaxLoggedPath = 256;

void appendTime(std::string& out) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // strftime returns the length it wrote, so the milliseconds go right after it; tv_nsec 123456789
  // gives ".123Z".
  std::snprintf(text + n, sizeof text - n, ".%03ldZ", now.tv_nsec / 1000000);
  out += "{\"time\":\"";
  out += text;
  out += '"';
}

}  // namespace

void AccessLog::request(const AccessRecord& r) const {
  if (!requests_) return;
  std::string line;
  line.reserve(256);
  appendTime(line);
  line += ",\"remote\":";
  appendJsonString(line, r.remote);
  line += ",\"method\":";
  // The method is cut to its first 16 bytes before escaping, as the path is cut to kMaxLoggedPath.
  appendJsonString(line, r.method.substr(0, 16));
  line += ",\"path\":";
  appendJsonString(line, r.path.substr(0, kMaxLoggedPath));
  line += ",\"status\":" + std::to_string(r.status);
  line += ",\"call\":\"";
  line += callName(r.call);
  line += '"';
  // Records marked kNotEngine get no family field at all.
  if (r.family != FamilyLabel::kNotEngine) {
    line += ",\"family\":\"";
    line += familyName(r.family);
    line += '"';
  }
  line += ",\"bytes_in\":" + std::to_string(r.bytesIn);
  line += ",\"bytes_out\":" + std::to_string(r.bytesOut);
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.3f",
                std::chrono::duration<double, std::milli>(r.duration).count());
  line += ",\"duration_ms\":";
  line += duration;
  line += "}\n";
  write(line);
}

void AccessLog::event(std::string_view event, std::string_view detail) const {
  std::string line;
  appendTime(line);
  line += ",\"event\":";
  appendJsonString(line, event);
  if (!detail.empty()) {
    line += ",\"detail\":";
    appendJsonString(line, detail);
  }
  line += "}\n";
  write(line);
}

void AccessLog::write(std::string& line) const {
  const char* p = line.data();
  std::size_t left = line.size();
  // After a short write, the loop advances past the bytes already written and sends the rest.
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A log that cannot be written must not stop the service.
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace Quorvel_v4
