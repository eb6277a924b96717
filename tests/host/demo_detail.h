// The Detail request of the demonstration data file's first product, which daemon tests use to
// see that a server answers.
#pragma once

namespace Quorvel_v4::testing {

inline constexpr const char* kDetailRequest =
    "<Request><Detail><Product reference=\"{05000000-0000-0000-0000-000000000001}\"/></Detail>"
    "</Request>";

}  // namespace Quorvel_v4::testing
