// Stores and engines for engine tests: a data file built from a short declaration into a temporary
// file, and the Initialize documents that open it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/request_engine.h"
#include "tools/store/store_declaration.h"
#include "tools/temp_store.h"

namespace Quorvel_v4::testing {

inline constexpr const char* kServerGuid = "{0A1B2C3D-0000-0000-0000-00000000FFFF}";

struct DataFileOptions {
  std::string header =
      "<Datafile buildID=\"B-1\" title=\"Test data\"><Languages><Language code=\"en\"/>"
      "</Languages>";
  // Rows of table Priv; no table when null.
  const std::vector<std::string>* privileges = nullptr;
  // Adds further tables.
  std::function<void(storewriter::StoreDeclaration&)> extend;
};

// A data file holding the header and, when asked, the privilege table, plus table ListFC with
// one row and index FCRef.
inline storewriter::StoreDeclaration dataFileDeclaration(const DataFileOptions& options = {}) {
  using storewriter::FieldKind;
  storewriter::StoreDeclaration declaration({2024, 3, 1});
  declaration.addTable("Datafile", {{"Datafile", FieldKind::kText}})
      .addRowInOrder({options.header});
  if (options.privileges != nullptr) {
    auto& priv = declaration.addTable("Priv", {{"Request", FieldKind::kText}});
    for (const std::string& name : *options.privileges)
      priv.addRowInOrder({name});
  }
  auto& fc = declaration.addTable("ListFC",
                                  {{"FCRef", FieldKind::kReference}, {"Data", FieldKind::kText}});
  fc.addRowInOrder({"{00000000-0000-0000-0000-0000000000FC}", "<FoodClass name=\"Grapefruit\"/>"});
  fc.addIndex({"FCRef", {"FCRef"}});
  if (options.extend) options.extend(declaration);
  return declaration;
}

inline std::string initializeDocument(const std::string& dataPath) {
  return "<Initialize><DataFile path=\"" + dataPath + "\"/></Initialize>";
}

// An engine over a data file of its own; the file lives as long as the fixture.
struct EngineFixture {
  explicit EngineFixture(const DataFileOptions& options = {})
      : file(buildTempStore(dataFileDeclaration(options))) {
    engine =
        std::make_unique<RequestEngine>(initializeDocument(file.path()), kServerGuid, response);
  }

  // The two documents of one request.
  struct Answer {
    std::string information;
    std::string result;
  };
  Answer request(std::string_view text) const {
    Answer a;
    EXPECT_TRUE(engine->RequestXML(text, &a.information, &a.result));
    return a;
  }

  TempFile file;
  std::string response;
  std::unique_ptr<RequestEngine> engine;
};

}  // namespace Quorvel_v4::testing
