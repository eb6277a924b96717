// Large synthetic clinical stores, for measuring the engine at the scale of a national file.
//
// makeClinicalSyntheticStore grows a template store (a clinical data file's declaration, such as
// the bundled demonstration source) to a given number of products. Copy 0 is the template itself,
// row for row, so every request that works on the template answers the same on the large store.
// Copies 1, 2, ... repeat the template's products under new identifiers:
// - every row that names one of the template's products, packages or product lines through a
//   reference field is repeated per copy, with those references, the identifiers written in its
//   texts, its product names ("Warfarin ... tablets" becomes "Warfarin ... tablets Lanor 12"), its
//   product codes and identifier values changed for the copy;
// - every `fullEvery`-th copy is complete: packages, package identifiers, product interaction
//   classes and product documents are repeated too. The others are lean off-market products: the
//   product row without its package, image and company sections, with all its links, the way a
//   national file carries many withdrawn products with little data;
// - the interaction classes are repeated in `classGroups` groups: each interaction, food, health,
//   pregnancy, lactation, childbearing-age and dose row is repeated per group for the group's
//   copies of its classes, and each drug-drug pair of classes (a, b) also gains the pairs
//   (a', b) and (a, b') with the group's copies a' and b', so a class of the template meets
//   `classGroups` times as many classes as it did. The product classes of a complete copy belong
//   to one group.
// Everything else (compositions, molecules, code lists, documents, images) is shared. Tables are
// deferred: their rows are made only when the writer comes to them, so the declaration costs
// nothing and writing needs memory for the largest table only. The result refers to `base`,
// which must outlive it. Deterministic: the same template and options give the same store.
#pragma once

#include <cstdint>

#include "tools/store/store_declaration.h"

namespace Quorvel_v4::storewriter {

struct ClinicalSyntheticOptions {
  // At least this many products: whole copies of the template's products.
  uint32_t products = 1'000'000;
  uint32_t fullEvery = 4;
  uint32_t classGroups = 64;
};

struct ClinicalSyntheticSize {
  uint32_t copies = 0;
  uint32_t products = 0;
  uint64_t rows = 0;
};

// Raises ovException when the template has no products (no "ListProd" rows) or an option is 0.
StoreDeclaration makeClinicalSyntheticStore(const StoreDeclaration& base,
                                            const ClinicalSyntheticOptions& options,
                                            ClinicalSyntheticSize* size = nullptr);

}  // namespace Quorvel_v4::storewriter
