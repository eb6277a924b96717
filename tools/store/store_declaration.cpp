/*
 * Declares the tables, fields, rows and indices of a store and refuses each bad part as it is
 * added, so a declaration never holds a refused part. StoreDeclaration::addTable checks the table
 * name against earlier tables, and the TableDeclaration constructor checks the field names and
 * kinds. addRow and addRowInOrder turn each Value into a Cell through store(), which appends bytes
 * to the table's pool, and undo that growth when a later value fails. addIndex checks key,
 * carried, raw and collation fields against the table. materialize runs a deferred table's fill on
 * a fresh copy. Every refusal goes through fail and raises ovException.
 */
#include "tools/store/store_declaration.h"

#include <algorithm>
#include <array>

#include "store/name8.h"
#include "support/ov_exception.h"

namespace Quorvel_v4::storewriter {
namespace {

// kindName and kindFromName search this table in order; a FieldKind value missing from it reads as
// "unknown", which the TableDeclaration constructor refuses.
constexpr std::array<std::pair<FieldKind, std::string_view>, 6> kKindNames = {{
    {FieldKind::kReference, "reference"},
    {FieldKind::kText, "text"},
    {FieldKind::kU16, "u16"},
    {FieldKind::kU32, "u32"},
    {FieldKind::kCharacter, "character"},
    {FieldKind::kBytes, "bytes"},
}};

std::string inQuotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

[[noreturn]] void fail(const std::string& message) {
  throw ovException(message);
}

// Store names are 8-byte ASCII names; a zero byte would cut the name short when it is read back,
// and blanks or bytes above 0x7E make names nobody can type in a request.
void checkName(std::string_view name, const std::string& context) {
  // `c <= ' '` also catches bytes 0x80 and above where char is signed, since they are negative;
  // where char is unsigned, `c > '~'` catches them. Either way only 0x21 to 0x7E pass.
  if (name.empty()) fail(context + ": empty name");
  for (char c : name) {
    if (c <= ' ' || c > '~') {
      fail(context + ": name " + inQuotes(name) + " holds a byte that is not printable ASCII");
    }
  }
}

// Refuses `name` when it is stored under the same 8 bytes as one of `taken`.
template <typename Names>
void checkUnique(std::string_view name, const Names& taken, std::string_view what,
                 const std::string& context) {
  // Names are compared in their stored 8-byte form: the same text gives "duplicate", while two
  // different texts cut to the same 8 bytes, such as "ProdNameA" and "ProdNameB", give "both
  // stored as".
  const ovName8 stored(name);
  for (const auto& other : taken) {
    if (ovName8(std::string_view(other)) != stored) continue;
    if (std::string_view(other) == name)
      fail(context + ": duplicate " + std::string(what) + " " + inQuotes(name));
    fail(context + ": " + std::string(what) + "s " + inQuotes(other) + " and " + inQuotes(name) +
         " are both stored as " + inQuotes(stored.text()));
  }
}

std::string_view valueKindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kText:
      return "a text";
    case Value::Kind::kNumber:
      return "a number";
    case Value::Kind::kCharacter:
      return "a character";
    case Value::Kind::kReference:
      return "an identifier";
    case Value::Kind::kBytes:
      return "bytes";
  }
  // Reached only for a Kind value outside the enum.
  return "a value";
}

bool isLeapYear(unsigned year) {
  // Gregorian rule, for example 2024 and 2000 are leap years and 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

std::string_view kindName(FieldKind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  return "unknown";
}

std::optional<FieldKind> kindFromName(std::string_view name) {
  for (const auto& [k, text] : kKindNames) {
    if (text == name) return k;
  }
  return std::nullopt;
}

TableDeclaration::TableDeclaration(std::string name, std::vector<FieldDeclaration> fields)
    : name_(std::move(name)), fields_(std::move(fields)) {
  const std::string context = "table " + inQuotes(name_);
  checkName(name_, context);
  std::vector<std::string> seen;
  for (const FieldDeclaration& f : fields_) {
    checkName(f.name, context);
    // Index rows begin with this member; a field of the same name would shadow it.
    if (ovName8(f.name) == ovName8(layout::kRecordField)) {
      fail(context + ": field name " + inQuotes(f.name) + " is reserved for index rows");
    }
    // A kind absent from kKindNames, such as a value cast into FieldKind, is refused here.
    if (kindName(f.kind) == "unknown") fail(context + ", field " + inQuotes(f.name) + ": bad kind");
    // Each field is checked only against earlier fields, so of two colliding names the second is
    // reported.
    checkUnique(f.name, seen, "field", context);
    seen.push_back(f.name);
  }
}

std::optional<uint32_t> TableDeclaration::fieldIndex(std::string_view name) const {
  const ovName8 wanted(name);
  for (uint32_t i = 0; i < fields_.size(); ++i) {
    if (ovName8(fields_[i].name) == wanted) return i;
  }
  return std::nullopt;
}

std::string TableDeclaration::where(std::string_view field) const {
  // rowCount_ grows only after a row is accepted, so it numbers the row being added from 0: a
  // fault in the first row reads "row 0".
  std::string out = "table " + inQuotes(name_) + ", row " + std::to_string(rowCount_);
  if (!field.empty()) out += ", field " + inQuotes(field);
  return out;
}

void TableDeclaration::reserve(uint32_t rows, std::size_t poolBytes) {
  // Multiplied in size_t so that many rows times many fields cannot wrap a u32.
  cells_.reserve(std::size_t{rows} * fields_.size());
  pool_.reserve(poolBytes);
}

// Converts one value to its Cell by the field's kind, appending any bytes to pool_. It does not
// touch cells_, and it leaves the bytes of values stored before a failure in the pool; both
// callers undo that.
TableDeclaration::Cell TableDeclaration::store(const Value& value, uint32_t field) {
  const FieldDeclaration& f = fields_[field];
  const auto wrongKind = [&] {
    fail(where(f.name) + ": expected " + std::string(kindName(f.kind)) + ", got " +
         std::string(valueKindName(value.kind())));
  };
  const auto pooled = [&](std::string_view bytes) {
    // Offsets into the pool are u32, like every offset of the file the pool ends up in.
    if (bytes.size() > UINT32_MAX - pool_.size()) fail(where(f.name) + ": values exceed 4 GiB");
    const Cell c{static_cast<uint32_t>(pool_.size()), static_cast<uint32_t>(bytes.size())};
    pool_.append(bytes);
    return c;
  };
  switch (f.kind) {
    case FieldKind::kReference: {
      // A Value made from an ovGUID already holds the 16 bytes. A text is parsed, and the parser's
      // message is kept after the location.
      if (value.kind() == Value::Kind::kReference) return pooled(value.data());
      if (value.kind() != Value::Kind::kText) wrongKind();
      ovGUID id;
      try {
        id = ovGUID::fromText(value.data());
      } catch (const ovException& e) {
        fail(where(f.name) + ": bad identifier " + inQuotes(value.data()) + ": " + e.message());
      }
      return pooled({reinterpret_cast<const char*>(id.bytes().data()), ovGUID::kSize});
    }
    case FieldKind::kText:
      if (value.kind() != Value::Kind::kText) wrongKind();
      return pooled(value.data());
    case FieldKind::kBytes:
      if (value.kind() != Value::Kind::kBytes) wrongKind();
      return pooled(value.data());
    case FieldKind::kU16:
    case FieldKind::kU32: {
      if (value.kind() != Value::Kind::kNumber) wrongKind();
      // u16 takes 0 to 65535 and u32 takes 0 to 4294967295. For example, 70000 in a u16 field
      // fails, and so does -1; huge unsigned inputs were clamped to INT64_MAX by Value and fail
      // too.
      const int64_t max = f.kind == FieldKind::kU16 ? 0xFFFF : 0xFFFFFFFF;
      if (value.number() < 0 || value.number() > max) {
        fail(where(f.name) + ": " + std::to_string(value.number()) + " is out of range for " +
             std::string(kindName(f.kind)) + " (0 to " + std::to_string(max) + ")");
      }
      return {static_cast<uint32_t>(value.number()), 0};
    }
    case FieldKind::kCharacter:
      if (value.kind() == Value::Kind::kCharacter)
        return {static_cast<uint32_t>(value.number()), 0};
      if (value.kind() != Value::Kind::kText) wrongKind();
      if (value.data().size() != 1) {
        fail(where(f.name) + ": expected one character (one byte), got " +
             std::to_string(value.data().size()) + " bytes");
      }
      // Cast through unsigned char so a byte such as 0xE9 is stored as 233, not sign-extended.
      return {static_cast<unsigned char>(value.data()[0]), 0};
  }
  // Only a kind outside the enum gets here. fail never returns, so the return below it is never
  // taken.
  wrongKind();
  return {};
}

TableDeclaration TableDeclaration::materialize() const {
  // The constructor checks the names again; the indices are copied as they are. fill_ is not
  // copied, so `out` is not deferred and accepts the rows its fill adds.
  TableDeclaration out(name_, fields_);
  out.indices_ = indices_;
  fill_(out);
  // For example, a table declared with 100 rows whose fill adds 99 is refused here rather than
  // written short.
  if (out.rowCount_ != plannedRows_) {
    fail("table " + inQuotes(name_) + ": declared with " + std::to_string(plannedRows_) +
         " rows, its rows came to " + std::to_string(out.rowCount_));
  }
  return out;
}

TableDeclaration& TableDeclaration::addRowInOrder(std::span<const Value> values) {
  // A deferred table makes its rows only in materialize; rows added here would be lost.
  if (fill_) fail(where({}) + ": the table's rows are made when it is written");
  if (values.size() != fields_.size()) {
    fail(where({}) + ": " + std::to_string(values.size()) + " values for " +
         std::to_string(fields_.size()) + " fields");
  }
  // The fixed array of rows declares one spare element past the last row, so its u32 element
  // count limits the rows to one less than its maximum.
  if (rowCount_ == UINT32_MAX - 1) fail(where({}) + ": too many rows");
  // If field 3 fails, fields 0 to 2 have already been pushed and their bytes pooled; both sizes
  // are restored so the call leaves the table as it was.
  const std::size_t poolBefore = pool_.size();
  const std::size_t cellsBefore = cells_.size();
  try {
    for (uint32_t i = 0; i < values.size(); ++i)
      cells_.push_back(store(values[i], i));
  } catch (...) {
    pool_.resize(poolBefore);
    cells_.resize(cellsBefore);
    throw;
  }
  ++rowCount_;
  return *this;
}

TableDeclaration& TableDeclaration::addRow(
    std::initializer_list<std::pair<std::string_view, Value>> values) {
  std::vector<std::pair<std::string, Value>> named;
  named.reserve(values.size());
  for (const auto& [name, value] : values)
    named.emplace_back(std::string(name), value);
  return addRow(std::span<const std::pair<std::string, Value>>(named));
}

TableDeclaration& TableDeclaration::addRow(std::span<const std::pair<std::string, Value>> values) {
  if (fill_) fail(where({}) + ": the table's rows are made when it is written");
  if (rowCount_ == UINT32_MAX - 1) fail(where({}) + ": too many rows");
  // The row is built aside and appended only once every field has succeeded, so only the pool
  // needs undoing on failure.
  std::vector<Cell> row(fields_.size());
  std::vector<bool> given(fields_.size(), false);
  const std::size_t poolBefore = pool_.size();
  try {
    for (const auto& [name, value] : values) {
      // Names resolve by their 8-byte form, so two spellings of one field, say a long one and its
      // first 8 bytes, meet the "given twice" check.
      const std::optional<uint32_t> i = fieldIndex(name);
      if (!i) fail(where(name) + ": no such field");
      if (given[*i]) fail(where(name) + ": given twice");
      given[*i] = true;
      row[*i] = store(value, *i);
    }
    // Missing fields are reported only after every given value has been checked and stored.
    for (uint32_t i = 0; i < fields_.size(); ++i) {
      if (!given[i]) fail(where(fields_[i].name) + ": missing value");
    }
  } catch (...) {
    pool_.resize(poolBefore);
    throw;
  }
  cells_.insert(cells_.end(), row.begin(), row.end());
  ++rowCount_;
  return *this;
}

TableDeclaration& TableDeclaration::addIndex(IndexDeclaration index) {
  const std::string context = "table " + inQuotes(name_) + ", index " + inQuotes(index.name);
  checkName(index.name, context);
  std::vector<std::string> taken;
  for (const IndexDeclaration& other : indices_)
    taken.push_back(other.name);
  checkUnique(index.name, taken, "index", "table " + inQuotes(name_));

  std::vector<std::string> used;
  // A collation index must have empty keys and raw, a sortKey function, and a text source field;
  // otherwise it needs at least one key.
  if (!index.sortKeysOf.empty()) {
    if (!index.keys.empty() || !index.raw.empty()) {
      fail(context + ": a collation index has \"SortKeys\" as its only key");
    }
    if (!index.sortKey)
      fail(context + ": a collation index needs the function that makes its keys");
    const std::optional<uint32_t> f = fieldIndex(index.sortKeysOf);
    if (!f || fields_[*f].kind != FieldKind::kText) {
      fail(context + ": collation keys are made of the text field " + inQuotes(index.sortKeysOf) +
           ", which the table does not have");
    }
    // The index row's own member holds the keys; a carried field of that name would hide it.
    used.push_back(std::string(kSortKeysField));
  } else if (index.keys.empty()) {
    fail(context + ": no key fields");
  }
  // Resolves a key or carried name and records it in `used`, so a field may appear only once
  // across keys and carry. For example, keys {"Name"} with carry {"Name"} is refused.
  const auto field = [&](const std::string& name,
                         std::string_view role) -> const FieldDeclaration& {
    const std::optional<uint32_t> i = fieldIndex(name);
    if (!i) fail(context + ": " + std::string(role) + " " + inQuotes(name) + " is not a field");
    checkUnique(name, used, "field", context);
    used.push_back(name);
    return fields_[*i];
  };
  for (const std::string& key : index.keys) {
    // Searches read keys as numbers, characters, identifiers or texts; byte strings have no
    // search, so an index on them could never be used.
    if (field(key, "key").kind == FieldKind::kBytes) {
      fail(context + ": key " + inQuotes(key) + " holds bytes, which cannot be searched");
    }
  }
  for (const std::string& name : index.carry)
    field(name, "carried");
  // Raw names must match a key by 8-byte form. Such a key has already been resolved by field(), so
  // fieldIndex(name) below always finds it.
  for (const std::string& name : index.raw) {
    const bool isKey = std::any_of(index.keys.begin(), index.keys.end(), [&](const std::string& k) {
      return ovName8(k) == ovName8(name);
    });
    if (!isKey) fail(context + ": raw field " + inQuotes(name) + " is not a key");
    if (fields_[*fieldIndex(name)].kind != FieldKind::kText) {
      fail(context + ": raw field " + inQuotes(name) + " is not a text");
    }
  }
  indices_.push_back(std::move(index));
  return *this;
}

void StoreDeclaration::setRelease(ReleaseDate release) {
  // February gains a day in leap years: 2024-2-29 passes and 2023-2-29 fails. Month 0 or 13 leaves
  // days at 0, so every day fails.
  static constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool monthOk = release.month >= 1 && release.month <= 12;
  const unsigned days =
      monthOk ? kDays[release.month - 1] + (release.month == 2 && isLeapYear(release.year)) : 0;
  if (release.year == 0 || !monthOk || release.day < 1 || release.day > days) {
    fail("release date " + std::to_string(release.year) + "-" + std::to_string(release.month) +
         "-" + std::to_string(release.day) + " does not exist");
  }
  release_ = release;
}

TableDeclaration& StoreDeclaration::addTable(std::string name,
                                             std::vector<FieldDeclaration> fields) {
  // Table names must differ in their 8-byte form. The deque keeps earlier returned references
  // valid as tables are added.
  std::vector<std::string> taken;
  for (const TableDeclaration& t : tables_)
    taken.push_back(t.name());
  checkUnique(name, taken, "table", "store");
  return tables_.emplace_back(std::move(name), std::move(fields));
}

TableDeclaration& StoreDeclaration::addDeferredTable(std::string name,
                                                     std::vector<FieldDeclaration> fields,
                                                     uint32_t rows,
                                                     std::function<void(TableDeclaration&)> fill) {
  // UINT32_MAX is refused because rows added one by one stop at UINT32_MAX - 1, so such a count
  // could never be met.
  if (!fill) fail("table " + inQuotes(name) + ": a deferred table needs the function of its rows");
  if (rows == UINT32_MAX) fail("table " + inQuotes(name) + ": too many rows");
  TableDeclaration& t = addTable(std::move(name), std::move(fields));
  // Set only after addTable succeeds. A non-empty fill_ marks the table deferred and makes addRow
  // and addRowInOrder refuse rows.
  t.plannedRows_ = rows;
  t.fill_ = std::move(fill);
  return t;
}

TableDeclaration* StoreDeclaration::findTable(std::string_view name) {
  // Matches by 8-byte form; addTable allows at most one table per form, so the first match is the
  // only one.
  for (TableDeclaration& t : tables_) {
    if (ovName8(t.name()) == ovName8(name)) return &t;
  }
  return nullptr;
}

}  // namespace Quorvel_v4::storewriter
