// Random identifiers: version-4 UUIDs from the kernel's cryptographic random source, for servers
// in the braced upper-case text form "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}", and for CDS
// Hooks cards in the plain lower-case form "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/ov_string.h"

namespace Quorvel_v4 {

// A fresh identifier text. Raises ovException when the random source fails.
ovString randomUuidText();

// `count` fresh identifiers in the plain lower-case form, from one read of the random source.
// Raises ovException when the random source fails.
std::vector<std::string> randomPlainUuids(std::size_t count);

}  // namespace Quorvel_v4
