// Workbench: the daemon's single-page workbench, served with --workbench on the same listener.
//
//   GET /                        the page (any query string: the page reads its view from it)
//   GET /workbench/app.js        its script and style sheet, built into the daemon
//   GET /workbench/app.css
//   GET /workbench/files         the knowledge files (*.qvs) the page may open, as JSON:
//                                {"files":[{"name":..., "path":...}]}, the regular files directly
//                                inside the daemon's data directories and nothing else, with
//                                "truncated":true after the list when it was cut at a bound
//                                (host/knowledge_listing.h)
//
// The page talks to the daemon's own host interface like any client. Its three static resources
// need no access token (they hold no data, and the page asks for the token); the file listing
// does, like every other resource. Static answers carry a strict Content-Security-Policy (no inline
// script or style, nothing from elsewhere), nosniff and caching headers: the page is revalidated,
// the script and style sheet are addressed by a version of their content and kept. Immutable once
// made; thread-safe; never throws for any request.
#pragma once

#include <string>
#include <string_view>

#include "host/data_directories.h"
#include "host/host_api.h"

namespace Quorvel_v4 {

class Workbench {
 public:
  explicit Workbench(DataDirectories directories);

  // Whether `path` is one of the workbench's.
  static bool serves(std::string_view path);
  // Whether the resource is served without the access token.
  static bool isPublic(std::string_view method, std::string_view path);

  HttpAnswer handle(const HttpRequest& request) const;
  // The page with status 404, for a browser that asked for a path nothing serves: the page
  // shows its not-found view.
  HttpAnswer missingPage() const;

 private:
  HttpAnswer files() const;

  DataDirectories directories_;
  std::string page_;     // the page, naming its script and style by version
  std::string version_;  // of the script and style sheet together
};

}  // namespace Quorvel_v4
