// The request families the envelope dispatches on, in the order it looks for them under the
// request root: the first family element present is served, and only that one.
#pragma once

#include <span>
#include <string_view>

#include "engine/request_context.h"

namespace Quorvel_v4 {

struct RequestFamily {
  std::string_view name;
  // Fills context.output; raises ovException on failure. SysAdmin is served by the envelope
  // itself, because its output element is made by the listing.
  void (*serve)(const RequestContext& context);
};

std::span<const RequestFamily> requestFamilies();

}  // namespace Quorvel_v4
