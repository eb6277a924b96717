// Small stores for reader tests, written in memory from readable declarations.
#pragma once

#include <vector>

#include "store/database.h"
#include "tools/store/store_writer.h"

namespace Quorvel_v4::testing {

// A store image and the database opened on it; the image lives as long as the database.
class FixtureStore {
 public:
  explicit FixtureStore(const storewriter::StoreDeclaration& declaration)
      : bytes_(storewriter::writeStore(declaration)) {
    db_.openMemory(bytes_);
  }
  explicit FixtureStore(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {
    db_.openMemory(bytes_);
  }
  FixtureStore(const FixtureStore&) = delete;
  FixtureStore& operator=(const FixtureStore&) = delete;

  const ovDatabase& db() const { return db_; }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
  ovDatabase db_;
};

}  // namespace Quorvel_v4::testing
