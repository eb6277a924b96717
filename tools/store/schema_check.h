// Checking a store against the clinical schema, for `quorvel-store check`.
//
// checkStore walks the tables the schema lists for one store role, in schema order, and reports
// what a reader of the store would trip over: a missing mandatory table; a missing field or a
// field stored with another type than the schema's kind; a missing index that is not optional,
// or an index (optional or not) whose key fields differ from the schema's or that lacks a field
// readers take from its rows; index rows that are not in the order searches assume, text keys
// that should be folded to lower case and are not, keys that differ from the table row they
// point at, and record numbers past the table. An index that a list table's collation settings
// name holds collation keys ("SortKeys") instead of the schema's keys and is checked as such;
// settings that the engine could not use are faults too.
// Tables the schema does not know are left alone, as are extra fields and indices.
//
// Each fault is one line that starts with the table ("table ListProd, index ProdName, row 4:
// ..."). Faults found row by row are listed for the first few rows of each kind and then counted,
// so a badly broken store still gives a short report. A table that cannot be read at all is
// reported as one fault; only a store whose table directory cannot be read raises the reader's
// ovException. Reads the store only; single-threaded.
#pragma once

#include <string>
#include <vector>

#include "store/database.h"
#include "tools/store/clinical_schema.h"

namespace Quorvel_v4::storewriter {

// The faults of `db` as a store of `role`, in schema order; empty when it passes.
std::vector<std::string> checkStore(const ovDatabase& db, const ClinicalSchema& schema,
                                    StoreRole role);

}  // namespace Quorvel_v4::storewriter
