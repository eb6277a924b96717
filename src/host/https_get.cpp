/*
 * Runs one bounded HTTPS GET through libcurl and reports every outcome in an HttpsGetResult rather
 * than an exception. collect appends each received chunk to a Sink and refuses the chunk that
 * would pass maxBytes. httpsGet checks that flag before the curl code, so an oversized answer is
 * reported by its size rather than as a failed write.
 */
#include "host/https_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace Quorvel_v4 {
namespace {

struct Sink {
  std::string body;
  std::size_t maxBytes = 0;
  bool tooLarge = false;
};

// With maxBytes 65536 and 65000 bytes held, a 1000-byte chunk is refused whole; returning less
// than n ends the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink.body.size() + n > sink.maxBytes) {
    sink.tooLarge = true;
    return 0;  // makes the transfer fail
  }
  sink.body.append(data, n);
  return n;
}

}  // namespace

HttpsGetResult httpsGet(const std::string& url, const std::string& caFile,
                        const HttpsGetLimits& limits) {
  static std::once_flag initialised;
  // Runs the process-wide libcurl setup exactly once, whichever thread calls first.
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  HttpsGetResult result;
  if (url.rfind("https://", 0) != 0) {
    result.error = "not an https URL";
    return result;
  }
  const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    result.error = "out of memory";
    return result;
  }
  Sink sink;
  sink.maxBytes = limits.maxBytes;
  // The same millisecond bound caps both connecting and the whole exchange.
  const long timeout = static_cast<long>(limits.timeout.count());
  char message[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // The scheme is checked above and again here, where a redirect could not get round it.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Signals are the daemon's: a timeout must not rely on SIGALRM in a threaded process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  // Lets libcurl refuse early when the server announces a larger length; collect still catches
  // answers that announce none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "quorveld");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  const CURLcode code = curl_easy_perform(c);
  if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    result.error = "the answer is larger than " + std::to_string(limits.maxBytes) + " bytes";
    return result;
  }
  if (code != CURLE_OK) {
    // The detailed message from the error buffer is preferred; the generic text for the code is
    // used when the buffer stayed empty.
    result.error = message[0] != '\0' ? message : curl_easy_strerror(code);
    return result;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Any other status fails, 3xx included, since redirects are not followed.
  if (status != 200) {
    result.error = "status " + std::to_string(status);
    return result;
  }
  result.ok = true;
  result.body = std::move(sink.body);
  return result;
}

}  // namespace Quorvel_v4
