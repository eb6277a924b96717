// Random identifiers for servers: version-4 UUIDs from the kernel's cryptographic random source,
// in the braced upper-case text form "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}".
#pragma once

#include "support/ov_string.h"

namespace Quorvel_v4 {

// A fresh identifier text. Raises ovException when the random source fails.
ovString randomUuidText();

}  // namespace Quorvel_v4
