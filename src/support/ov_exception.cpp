/*
 * Gives std::exception callers the message text; the detail text is left out.
 */
#include "support/ov_exception.h"

namespace Quorvel_v4 {

const char* ovException::what() const noexcept {
  // The pointer lasts only while this exception object lives unchanged.
  return message_.c_str();
}

}  // namespace Quorvel_v4
