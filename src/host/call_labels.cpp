#include "host/call_labels.h"

#include <array>

namespace Quorvel_v4 {
namespace {

constexpr std::array<std::string_view, kHostCallCount> kCallNames = {
    "healthz",        "readyz",        "metrics",      "CreateCreator",
    "ReleaseCreator", "CreateServer",  "ObtainServer", "ReleaseServer",
    "RequestXML",     "RequestBINARY", "other"};

constexpr std::array<std::string_view, kFamilyLabelCount> kFamilyNames = {
    "", "Initialize", "List", "SysAdmin", "Interaction", "Content", "Detail", "Image", "none"};

}  // namespace

std::string_view callName(HostCall call) {
  return kCallNames[static_cast<std::size_t>(call)];
}

std::string_view familyName(FamilyLabel family) {
  return kFamilyNames[static_cast<std::size_t>(family)];
}

FamilyLabel familyOfResultInformation(std::string_view resultInformation) {
  // The engine writes the attribute on the first element inside the root, so only the head of
  // the document is looked at; a long answer costs nothing more.
  constexpr std::string_view kAttribute = "requestName=\"";
  const std::string_view head = resultInformation.substr(0, 96);
  const std::size_t at = head.find(kAttribute);
  if (at == std::string_view::npos) return FamilyLabel::kNone;
  const std::string_view rest = head.substr(at + kAttribute.size());
  const std::string_view name = rest.substr(0, rest.find('"'));
  for (const FamilyLabel family :
       {FamilyLabel::kList, FamilyLabel::kSysAdmin, FamilyLabel::kInteraction,
        FamilyLabel::kContent, FamilyLabel::kDetail}) {
    if (name == familyName(family)) return family;
  }
  return FamilyLabel::kNone;
}

}  // namespace Quorvel_v4
