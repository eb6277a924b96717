// The data file host tests open: the engine tests' small data file plus an image table holding
// one image, "Dot", so that image requests can be served and refused.
#pragma once

#include <string>

#include "engine/engine_fixture.h"

namespace Quorvel_v4::testing {

inline constexpr const char* kDotReference = "{1A000000-0000-0000-0000-000000000001}";
inline const std::string kDotBytes("\x89PNG\r\n\x1a\n\0dot", 12);

inline storewriter::StoreDeclaration hostDataFile() {
  DataFileOptions options;
  options.extend = [](storewriter::StoreDeclaration& d) {
    using storewriter::FieldKind;
    auto& t = d.addTable("CnImage", {{"ImgRef", FieldKind::kReference},
                                     {"ImgName", FieldKind::kText},
                                     {"Image", FieldKind::kBytes},
                                     {"ImgMimeType", FieldKind::kText},
                                     {"ImgCaption", FieldKind::kText}});
    t.addRow({{"ImgRef", kDotReference},
              {"ImgName", "dot"},
              {"Image", storewriter::Value::bytes(kDotBytes)},
              {"ImgMimeType", "image/png"},
              {"ImgCaption", "A single pixel"}});
    t.addIndex({"ImgRef", {"ImgRef"}});
    t.addIndex({"ImgName", {"ImgName"}});
  };
  return dataFileDeclaration(options);
}

inline std::string imageByName(const std::string& name) {
  return "<Request><Content><Image><ByName>" + name + "</ByName></Image></Content></Request>";
}

}  // namespace Quorvel_v4::testing
