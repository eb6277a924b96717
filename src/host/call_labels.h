// What the daemon counts and logs each HTTP request as: the call it made on the creator and
// server objects, and for engine calls the request family that was served. Both are small fixed
// sets, so metrics stay bounded whatever clients send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Quorvel_v4 {

enum class HostCall : std::uint8_t {
  kHealthz,
  kReadyz,
  kMetrics,
  kCreateCreator,
  kReleaseCreator,
  kCreateServer,
  kObtainServer,
  kReleaseServer,
  kRequestXML,
  kRequestBINARY,
  kOther,  // no such resource, or refused before routing
};
inline constexpr std::size_t kHostCallCount = 11;

// The request family an engine call served. kNone: an XML request that reached no family
// (refused, unreadable, or without a family element); kNotEngine: not an engine call.
enum class FamilyLabel : std::uint8_t {
  kNotEngine,
  kInitialize,
  kList,
  kSysAdmin,
  kInteraction,
  kContent,
  kDetail,
  kImage,
  kNone,
};
inline constexpr std::size_t kFamilyLabelCount = 9;

std::string_view callName(HostCall call);
// Empty for kNotEngine.
std::string_view familyName(FamilyLabel family);

// The family named by the requestName the engine wrote at the start of a result information
// document; kNone when it names none.
FamilyLabel familyOfResultInformation(std::string_view resultInformation);

}  // namespace Quorvel_v4
