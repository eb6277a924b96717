/*
 * Serves the browser workbench: the embedded page, its script and style sheet, and a JSON listing
 * of the knowledge files in the data directories. The constructor hashes the script and style into
 * a version string and writes it into the page wherever @VERSION@ appears. Because of that
 * version, the script and style can be cached for a long time while the page is revalidated on
 * each use. handle routes a request by path and then by method. serves and isPublic answer
 * questions about a path without building any answer.
 */
#include "host/workbench.h"

#include <cstdint>
#include <utility>

#include "host/knowledge_listing.h"
#include "support/json_text.h"

namespace Quorvel_v4 {

// The page, script and style sheet, embedded from resources/workbench at build time.
extern const std::string_view kWorkbenchPage;
extern const std::string_view kWorkbenchScript;
extern const std::string_view kWorkbenchStyle;

namespace {

constexpr std::string_view kScriptPath = "/workbench/app.js";
constexpr std::string_view kStylePath = "/workbench/app.css";
constexpr std::string_view kFilesPath = "/workbench/files";
// Where the page names its script and style sheet version.
constexpr std::string_view kVersionMark = "@VERSION@";

// Nothing but this origin's own script, style, data and the images the page makes from the
// daemon's image answers; the page is never framed and sends no forms elsewhere.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

std::string contentVersion(std::string_view a, std::string_view b) {
  // FNV-1a: only has to change when the content does.
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::string_view text : {a, b}) {
    for (const char c : text) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  // The 64-bit hash becomes 16 lowercase hex digits, most significant first. For example, a hash
  // of 0x1F gives "000000000000001f".
  std::string version(16, '0');
  for (std::size_t i = 0; i < version.size(); ++i)
    version[version.size() - 1 - i] = kDigits[(hash >> (4 * i)) & 0xF];
  return version;
}

HttpAnswer staticAnswer(int status, std::string_view type, std::string body, bool versioned) {
  HttpAnswer answer;
  answer.status = status;
  answer.contentType = type;
  answer.body = std::move(body);
  answer.headers.emplace_back("Content-Security-Policy", kPolicy);
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  answer.headers.emplace_back("Referrer-Policy", "no-referrer");
  // Script and style are cached for a year as immutable, because the page names them with a
  // version that changes with their content. The page itself gets no-cache, so it is revalidated
  // and picks up a new version.
  answer.headers.emplace_back("Cache-Control",
                              versioned ? "public, max-age=31536000, immutable" : "no-cache");
  return answer;
}

HttpAnswer failure(const HttpRequest& request, int status, std::string_view message) {
  HttpAnswer answer = errorAnswer(request.accept, status, message);
  // A 405 answer carries Allow, naming the only methods that handle accepts.
  if (status == 405) answer.headers.emplace_back("Allow", "GET, HEAD");
  return answer;
}

}  // namespace

Workbench::Workbench(DataDirectories directories)
    : directories_(std::move(directories)),
      version_(contentVersion(kWorkbenchScript, kWorkbenchStyle)) {
  page_.assign(kWorkbenchPage);
  for (std::size_t at = page_.find(kVersionMark); at != std::string::npos;
       at = page_.find(kVersionMark, at + version_.size())) {
    page_.replace(at, kVersionMark.size(), version_);
  }
}

bool Workbench::serves(std::string_view path) {
  // Any path under /workbench/ is sent to handle, which answers the unknown ones with 404 in the
  // client's accepted format.
  return path == "/" || path.starts_with("/workbench/");
}

bool Workbench::isPublic(std::string_view method, std::string_view path) {
  return (method == "GET" || method == "HEAD") &&
         (path == "/" || path == kScriptPath || path == kStylePath);
}

HttpAnswer Workbench::handle(const HttpRequest& request) const {
  const bool known = request.path == "/" || request.path == kScriptPath ||
                     request.path == kStylePath || request.path == kFilesPath;
  // The path is checked before the method. So POST /workbench/x gets 404, while POST / gets 405.
  if (!known) return failure(request, 404, "no such resource");
  if (request.method != "GET" && request.method != "HEAD")
    return failure(request, 405, "method not allowed");
  if (request.path == kScriptPath)
    return staticAnswer(200, "text/javascript; charset=utf-8", std::string(kWorkbenchScript), true);
  if (request.path == kStylePath)
    return staticAnswer(200, "text/css; charset=utf-8", std::string(kWorkbenchStyle), true);
  if (request.path == kFilesPath) return files();
  // Only "/" is left at this point.
  return staticAnswer(200, "text/html; charset=utf-8", page_, false);
}

HttpAnswer Workbench::missingPage() const {
  // The page is sent with status 404, so a browser that asks for an unknown page still gets the
  // workbench.
  return staticAnswer(404, "text/html; charset=utf-8", page_, false);
}

HttpAnswer Workbench::files() const {
  const KnowledgeListing listing = listKnowledgeFiles(directories_);
  std::string body = "{\"files\":[";
  for (std::size_t i = 0; i < listing.files.size(); ++i) {
    if (i > 0) body += ',';
    body += "{\"name\":";
    appendJsonString(body, listing.files[i].name);
    body += ",\"path\":";
    appendJsonString(body, listing.files[i].path);
    body += '}';
  }
  body += ']';
  // Only a cut listing says so: the answer for ordinary folders keeps its shape.
  if (listing.truncated) body += ",\"truncated\":true";
  body += '}';
  HttpAnswer answer;
  answer.contentType = "application/json";
  answer.body = std::move(body);
  // The listing follows the files on disk, so it is never cached.
  answer.headers.emplace_back("Cache-Control", "no-store");
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return answer;
}

}  // namespace Quorvel_v4
