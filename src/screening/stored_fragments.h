// What screening reads out of stored XML fragments, parsed once per open store.
//
// A few checks need more of a stored fragment than a copy: the name of a composition, the key
// of a pregnancy category, the element describing a health issue code, the parent of a salt.
// Parsing is far dearer than a search, and a store never changes while open, so each fragment is
// parsed on first use and what was read from it is kept with the store's derived values, keyed by
// the row it came from. Values read are the same as a fresh parse would give. Safe from any thread.
#pragma once

#include <memory>
#include <string_view>

#include "store/database.h"
#include "store/guid.h"
#include "store/table.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

// The "name" attribute of the root of `data` + `close` (a composition's or group's fragments),
// escaped for XML; empty when there is none.
std::shared_ptr<const ovString> compositionName(const ovDatabase& store, const ovRecord& row,
                                                std::string_view data, std::string_view close);

// A pregnancy text's key: its root must be a "Category" with a "Source"; the key is the source
// followed by the "name" (empty when absent). Other texts, and texts that do not parse, are not
// kept.
struct CategoryKey {
  bool kept = false;
  ovString key;
};
std::shared_ptr<const CategoryKey> pregnancyCategory(const ovDatabase& store, const ovRecord& row,
                                                     std::string_view classInt);

// A stored element rewritten escaped, so that content can be placed inside it: "<Name ...",
// its escaped content, and its name; `valid` is false when the text holds no element.
struct OpenElement {
  bool valid = false;
  ovString head;
  ovString content;
  ovString name;

  // Appends the element with `inner` after its content ("<Name .../>" when both are empty).
  void writeWith(ovString& out, std::string_view inner) const;
};
std::shared_ptr<const OpenElement> storedElement(const ovDatabase& store, const ovRecord& row,
                                                 std::string_view text);

// The molecule a molecule's "Data" names as its parent ("parentMoleculeRef"), or `molecule`
// itself when it names none (or names it unreadably).
ovGUID ingredientOf(const ovDatabase& store, const ovRecord& row, std::string_view data,
                    const ovGUID& molecule);

}  // namespace Quorvel_v4
