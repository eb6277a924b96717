// ovString: the one text type of the engine.
//
// Every text inside the engine is UTF-8 bytes held in a std::string. Texts compare in plain byte
// order (std::char_traits<char> compares as unsigned char), which is the order the store's
// indices are sorted in. There are no wide forms: the client boundaries speak UTF-8 too.
#pragma once

#include <string>
#include <string_view>

namespace Quorvel_v4 {

using ovString = std::string;

}  // namespace Quorvel_v4
