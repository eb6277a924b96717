// The requests the concurrency tests send to servers over the demonstration data file: a Detail,
// a List, the screening and dosing showcases (Interaction) and an image, read from
// data/demo/requests. A test first records the answer each request gets alone, then checks that
// every answer under load is byte for byte the same; the requests touch different tables and
// answer with texts of very different sizes, so an answer crossing over to another thread or a
// result built from another request's state shows as a difference.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/run_program.h"

namespace Quorvel_v4::testing {

struct MixRequest {
  std::string name;  // the request file's name without ".xml"
  std::string text;
  bool image = false;  // served by the binary request method
};

inline std::vector<MixRequest> demoRequestMix(const std::string& folder) {
  std::vector<MixRequest> mix;
  for (const std::string_view name : {"detail-product", "list-products-by-name",
                                      "screening-showcase", "dosing-showcase", "image"}) {
    mix.push_back(
        {std::string(name), readFile(folder + "/" + std::string(name) + ".xml"), name == "image"});
  }
  return mix;
}

}  // namespace Quorvel_v4::testing
