/*
 * Maps a call's result code to the name clients know it by.
 */
#include "host/host_result.h"

namespace Quorvel_v4 {

std::string_view resultCodeName(ResultCode code) {
  // Every code but kOk reads as E_FAIL.
  return code == ResultCode::kOk ? "S_OK" : "E_FAIL";
}

}  // namespace Quorvel_v4
