// Writing a whole file so that it appears complete or not at all.
//
// The bytes go to a temporary file next to the destination, are flushed to disk and then renamed
// over the destination; on any failure the temporary file is removed and the destination is left
// as it was. Raises ovException "cannot write <path>: <reason>".
#pragma once

#include <span>
#include <string>

namespace Quorvel_v4::storewriter {

void writeFileAtomically(const std::string& path, std::span<const unsigned char> bytes);

}  // namespace Quorvel_v4::storewriter
