#include "engine/request_families.h"

#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

// Families whose handlers this build does not carry yet answer with a clear error in the usual
// shape rather than an empty result that could pass for "nothing found".
void notServed(const RequestContext& context) {
  throw ovException(context.request.name() + " requests are not served by this engine");
}

void sysAdmin(const RequestContext&) {}

constexpr RequestFamily kFamilies[] = {
    {"List", notServed},    {"SysAdmin", sysAdmin}, {"Interaction", notServed},
    {"Content", notServed}, {"Detail", notServed},
};

}  // namespace

std::span<const RequestFamily> requestFamilies() {
  return kFamilies;
}

}  // namespace Quorvel_v4
