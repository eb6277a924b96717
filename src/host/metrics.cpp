/*
 * Counts requests and their latencies and renders them, with gauges and CDS Hooks counters, as
 * Prometheus text. record touches only relaxed atomics in a fixed table indexed by call and
 * request family, so request threads never wait on each other; the CDS counters sit in maps under
 * cdsMutex_. text reads everything without stopping record, so values from different series may be
 * a few requests apart.
 */
#include "host/metrics.h"

#include <algorithm>
#include <cstdio>

namespace Quorvel_v4 {
namespace {

// Indexed by the class record computes: 0 below 400, 1 for 4xx, 2 for 500 and above.
constexpr const char* kStatusClassNames[] = {"2xx", "4xx", "5xx"};

// Leaves the label set open so the caller can add status, le or the closing brace.
void appendLabels(std::string& out, HostCall call, FamilyLabel family) {
  out += "{call=\"";
  out += callName(call);
  out += "\",family=\"";
  out += familyName(family);
  out += '"';
}

void appendNumber(std::string& out, double value) {
  char text[32];
  // Nine significant digits in the shortest form: 0.25 prints as 0.25, and 1 as 1.
  std::snprintf(text, sizeof text, "%.9g", value);
  out += text;
}

}  // namespace

void Metrics::record(HostCall call, FamilyLabel family, int httpStatus,
                     std::chrono::nanoseconds duration) {
  Series& s = series_[static_cast<std::size_t>(call)][static_cast<std::size_t>(family)];
  // 204 falls in class 0, 404 in 1 and 503 in 2; anything below 400, 3xx included, is counted as
  // 2xx.
  const std::size_t statusClass = httpStatus >= 500 ? 2 : httpStatus >= 400 ? 1 : 0;
  s.byStatus[statusClass].fetch_add(1, std::memory_order_relaxed);
  const double seconds = std::chrono::duration<double>(duration).count();
  // Only the first bucket whose bound the duration does not exceed is incremented: with bounds 0.1
  // and 0.5, a 0.3-second request lands in 0.5 alone, and text adds the lower buckets in. A
  // duration past every bound reaches no bucket and shows only in the count.
  for (std::size_t b = 0; b < kBuckets.size(); ++b) {
    if (seconds <= kBuckets[b]) {
      s.buckets[b].fetch_add(1, std::memory_order_relaxed);
      break;
    }
  }
  // count and nanoseconds are updated after the bucket and separately, so a scrape may see a
  // request in a bucket before it is counted.
  s.count.fetch_add(1, std::memory_order_relaxed);
  s.nanoseconds.fetch_add(static_cast<std::uint64_t>(duration.count()), std::memory_order_relaxed);
}

std::string Metrics::text(std::size_t creators, std::size_t servers) const {
  std::string requests =
      "# HELP quorveld_requests_total HTTP requests answered, by call, request family and status "
      "class.\n# TYPE quorveld_requests_total counter\n";
  std::string latency =
      "# HELP quorveld_request_duration_seconds Time from a request's arrival to its answer, by "
      "call and request family.\n# TYPE quorveld_request_duration_seconds histogram\n";
  for (std::size_t c = 0; c < kHostCallCount; ++c) {
    for (std::size_t f = 0; f < kFamilyLabelCount; ++f) {
      const Series& s = series_[c][f];
      const std::uint64_t count = s.count.load(std::memory_order_relaxed);
      // A series that never saw a request is left out entirely.
      if (count == 0) continue;
      const auto call = static_cast<HostCall>(c);
      const auto family = static_cast<FamilyLabel>(f);
      for (std::size_t k = 0; k < kStatusClasses; ++k) {
        const std::uint64_t n = s.byStatus[k].load(std::memory_order_relaxed);
        if (n == 0) continue;
        requests += "quorveld_requests_total";
        appendLabels(requests, call, family);
        requests += ",status=\"";
        requests += kStatusClassNames[k];
        requests += "\"} " + std::to_string(n) + "\n";
      }
      // Buckets are written cumulatively, so each line carries the sum of its own bucket and every
      // lower one.
      std::uint64_t cumulative = 0;
      for (std::size_t b = 0; b < kBuckets.size(); ++b) {
        cumulative += s.buckets[b].load(std::memory_order_relaxed);
        latency += "quorveld_request_duration_seconds_bucket";
        appendLabels(latency, call, family);
        latency += ",le=\"";
        appendNumber(latency, kBuckets[b]);
        latency += "\"} " + std::to_string(cumulative) + "\n";
      }
      // Requests recorded while this scrape read the buckets must not make the total fall below
      // a bucket.
      const std::uint64_t total = std::max(count, cumulative);
      latency += "quorveld_request_duration_seconds_bucket";
      appendLabels(latency, call, family);
      latency += ",le=\"+Inf\"} " + std::to_string(total) + "\n";
      latency += "quorveld_request_duration_seconds_sum";
      appendLabels(latency, call, family);
      latency += "} ";
      // The sum is kept in integer nanoseconds and shown in seconds.
      appendNumber(latency,
                   static_cast<double>(s.nanoseconds.load(std::memory_order_relaxed)) / 1e9);
      latency += "\nquorveld_request_duration_seconds_count";
      appendLabels(latency, call, family);
      // The count reuses the +Inf total so the two lines agree.
      latency += "} " + std::to_string(total) + "\n";
    }
  }
  // Request counters come first, then latencies, then gauges and CDS counters; each metric family
  // keeps its HELP and TYPE lines ahead of its samples.
  std::string out = requests + latency;
  out +=
      "# HELP quorveld_requests_in_flight HTTP requests being served.\n"
      "# TYPE quorveld_requests_in_flight gauge\nquorveld_requests_in_flight ";
  out += std::to_string(inFlight()) + "\n";
  out +=
      "# HELP quorveld_engine_calls_waiting Engine calls waiting for a thread.\n"
      "# TYPE quorveld_engine_calls_waiting gauge\nquorveld_engine_calls_waiting ";
  out += std::to_string(callsWaiting_.load(std::memory_order_relaxed)) + "\n";
  out +=
      "# HELP quorveld_engine_calls_running Engine calls running.\n"
      "# TYPE quorveld_engine_calls_running gauge\nquorveld_engine_calls_running ";
  out += std::to_string(callsRunning_.load(std::memory_order_relaxed)) + "\n";
  out +=
      "# HELP quorveld_creators Live creators.\n# TYPE quorveld_creators gauge\n"
      "quorveld_creators ";
  out += std::to_string(creators) + "\n";
  out +=
      "# HELP quorveld_servers Servers in the creators' tables.\n"
      "# TYPE quorveld_servers gauge\nquorveld_servers ";
  out += std::to_string(servers) + "\n";
  // Held until the end, so each CDS map is read whole while no counter can change.
  const std::lock_guard lock(cdsMutex_);
  // Renders a two-label counter family; an empty map prints nothing, not even its HELP line.
  const auto counters = [&](const char* name, const char* help, const char* second,
                            const std::map<std::pair<std::string, std::string>, std::uint64_t>& m) {
    if (m.empty()) return;
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " counter\n";
    for (const auto& [labels, n] : m) {
      out += std::string(name) + "{kind=\"" + labels.first + "\"," + second + "=\"" +
             labels.second + "\"} " + std::to_string(n) + "\n";
    }
  };
  counters("quorveld_cds_cards_total",
           "Cards given out by the CDS Hooks service, by finding kind and indicator.", "indicator",
           cdsCards_);
  counters("quorveld_cds_feedback_total",
           "Feedback on CDS Hooks cards, by finding kind and outcome.", "outcome", cdsFeedback_);
  // Refusal counters carry one label, so they are written here rather than through counters.
  if (!cdsFeedbackRefused_.empty()) {
    out +=
        "# HELP quorveld_cds_feedback_refused_total CDS Hooks feedback calls refused for passing "
        "a limit, by the limit.\n# TYPE quorveld_cds_feedback_refused_total counter\n";
    for (const auto& [reason, n] : cdsFeedbackRefused_) {
      out += "quorveld_cds_feedback_refused_total{reason=\"" + reason + "\"} " + std::to_string(n) +
             "\n";
    }
  }
  if (!cdsJwtRefused_.empty()) {
    out +=
        "# HELP quorveld_cds_jwt_refused_total Calls to the CDS Hooks resources refused for their "
        "JWT, by reason.\n# TYPE quorveld_cds_jwt_refused_total counter\n";
    for (const auto& [reason, n] : cdsJwtRefused_)
      out +=
          "quorveld_cds_jwt_refused_total{reason=\"" + reason + "\"} " + std::to_string(n) + "\n";
  }
  return out;
}

// Each call adds one under cdsMutex_; a new label pair starts at zero.
void Metrics::cdsCardIssued(std::string_view kind, std::string_view indicator) {
  const std::lock_guard lock(cdsMutex_);
  ++cdsCards_[{std::string(kind), std::string(indicator)}];
}

void Metrics::cdsFeedback(std::string_view kind, std::string_view outcome) {
  const std::lock_guard lock(cdsMutex_);
  ++cdsFeedback_[{std::string(kind), std::string(outcome)}];
}

void Metrics::cdsFeedbackRefused(std::string_view reason) {
  const std::lock_guard lock(cdsMutex_);
  ++cdsFeedbackRefused_[std::string(reason)];
}

void Metrics::cdsJwtRefused(std::string_view reason) {
  const std::lock_guard lock(cdsMutex_);
  ++cdsJwtRefused_[std::string(reason)];
}

}  // namespace Quorvel_v4
