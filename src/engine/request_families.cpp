/*
 * Maps each request family name to the function that fills its output, in the order the envelope
 * looks for family elements under the request root. The SysAdmin entry does nothing here, because
 * the envelope serves it.
 */
#include "engine/request_families.h"

#include "catalogue/content_request.h"
#include "catalogue/detail_request.h"
#include "dose/dose_check.h"
#include "lists/list_framework.h"
#include "screening/screening.h"

namespace Quorvel_v4 {
namespace {

void sysAdmin(const RequestContext&) {}

void interaction(const RequestContext& context) {
  // Screening gets a dose stage built from checkDoses and validateDosing, together with the
  // patient profile and the customizing store.
  screen(context.store, context.request, context.information, context.output,
         context.patientProfile, context.customizing, DoseStage{checkDoses, validateDosing});
}

void content(const RequestContext& context) {
  contentRequest(context.store, context.request, context.output);
}

void detail(const RequestContext& context) {
  detailRequest(context.store, context.request, context.output);
}

constexpr RequestFamily kFamilies[] = {
    {"List", serveListRequest}, {"SysAdmin", sysAdmin}, {"Interaction", interaction},
    {"Content", content},       {"Detail", detail},
};

}  // namespace

std::span<const RequestFamily> requestFamilies() {
  return kFamilies;
}

}  // namespace Quorvel_v4
