#include "engine/request_families.h"

#include "catalogue/content_request.h"
#include "catalogue/detail_request.h"
#include "lists/list_framework.h"
#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

// Families whose handlers this build does not carry yet answer with a clear error in the usual
// shape rather than an empty result that could pass for "nothing found".
void notServed(const RequestContext& context) {
  throw ovException(context.request.name() + " requests are not served by this engine");
}

void sysAdmin(const RequestContext&) {}

void content(const RequestContext& context) {
  contentRequest(context.store, context.request, context.output);
}

void detail(const RequestContext& context) {
  detailRequest(context.store, context.request, context.output);
}

constexpr RequestFamily kFamilies[] = {
    {"List", serveListRequest}, {"SysAdmin", sysAdmin}, {"Interaction", notServed},
    {"Content", content},       {"Detail", detail},
};

}  // namespace

std::span<const RequestFamily> requestFamilies() {
  return kFamilies;
}

}  // namespace Quorvel_v4
