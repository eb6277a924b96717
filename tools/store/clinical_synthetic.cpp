/*
 * Grows a template store declaration into a larger one by repeating its rows. collect() first
 * records which 16-byte identifiers belong to products, packages, product lines or interaction
 * classes, and which texts are product names or codes. It then makes one TablePlan per template
 * table. declare() turns each plan into a deferred table with a precomputed row count; the table's
 * fill callback, run later by the writer, adds the template rows and then the changed copies. Copy
 * n or class group g changes an owned identifier by a pattern that depends only on its owner kind
 * and n or g, so one input identifier maps to the same output in every table and references
 * between tables stay linked.
 */
#include "tools/store/clinical_synthetic.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/guid.h"
#include "store/name8.h"
#include "support/ov_exception.h"
#include "tools/store/seeded_random.h"

namespace Quorvel_v4::storewriter {
namespace {

// Whose identifier a reference is: repeated per copy of the products, or per group of classes.
enum class Owner : uint8_t { kProduct, kPackage, kLine, kClass };

// Tables whose rows are repeated per group of interaction classes.
constexpr std::array<std::string_view, 7> kClassTables = {"IntD2D", "IntD2F",   "IntD2H", "IntD2P",
                                                          "IntD2L", "IntD2WOC", "IntDose"};
// Product tables that only complete copies repeat.
constexpr std::array<std::string_view, 4> kCompleteOnly = {"ListPack", "PackIDs", "IntProd",
                                                           "CnEntDoc"};
// Sections of a lean product's row left empty: its packages (a lean copy has none), images and
// companies.
constexpr std::array<std::string_view, 3> kLeanEmpty = {"DetPacks", "DetImgs", "DetComps"};
// Invented makers that tell the copies of a product apart by name.
constexpr std::array<std::string_view, 16> kMakers = {
    "Lanor",  "Cavex",   "Meridan", "Tolvia",  "Brenfield", "Oskar", "Pellam", "Rundel",
    "Sintra", "Varcoll", "Ambrel",  "Dunmore", "Helvin",    "Korra", "Nestor", "Quill"};

// Compares the ovName8 forms, so two names match when their 8-byte store forms are equal; table
// names and the lean-section field names are matched this way.
bool named(std::string_view name, std::string_view wanted) {
  return ovName8(name) == ovName8(wanted);
}

template <std::size_t N>
bool among(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view n) { return named(name, n); });
}

// Value of one hexadecimal digit of either case, or -1 for any other character, which
// parseIdentifier treats as a failed parse.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 16 bytes of an identifier written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at the start of
// `text`, or nothing.
bool parseIdentifier(std::string_view text, std::string& bytes) {
  // Positions 0 and 37 hold the braces and 9, 14, 19 and 24 the dashes. The 32 hex digits between
  // them give 4+2+2+2+6 = 16 bytes, each made from two digits with the high one first ("3F" gives
  // 0x3F). Only the first 38 characters are read, so text may follow, and `bytes` may hold a
  // partial result after a false return.
  if (text.size() < 38 || text[0] != '{' || text[37] != '}') return false;
  bytes.clear();
  std::size_t i = 1;
  while (i < 37) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return bytes.size() == 16;
}

// Which copy of the products and which group of classes a row is made for; copy 0 and group 0
// are the template's own.
struct Variant {
  uint32_t copy = 0;
  uint32_t group = 0;
  // Set for each copy that is not a multiple of fullEvery; see Grower::variant.
  bool lean = false;
};

// Holds everything the deferred fills read. declare() hands each fill a shared pointer to this
// Grower, so the Grower must already be owned by a std::shared_ptr when declare() runs.
class Grower : public std::enable_shared_from_this<Grower> {
 public:
  Grower(const StoreDeclaration& base, const ClinicalSyntheticOptions& options)
      : base_(base), options_(options) {}

  StoreDeclaration declare(ClinicalSyntheticSize* size);

 private:
  struct TablePlan {
    const TableDeclaration* table = nullptr;
    // Indices of template rows with at least one reference owned by a product, package or line
    // (not a class); only these rows are copied, and every other row appears once.
    std::vector<uint32_t> ownedRows;  // rows naming a product, package or product line
    bool classes = false;             // repeated per group of classes
  };

  void collect();
  uint64_t rowsOf(const TablePlan& plan) const;
  bool repeats(const TablePlan& plan, uint32_t copy) const;
  void fill(const TablePlan& plan, TableDeclaration& out) const;
  void fillClasses(const TablePlan& plan, TableDeclaration& out) const;
  // With fullEvery 4 and classGroups 64, copy 5 is lean in group (5/4)%64 = 1, and copy 8 is
  // complete in group 2; copy 0 is complete in group 0, and the groups wrap after
  // fullEvery*classGroups copies.
  Variant variant(uint32_t copy) const {
    return {copy, (copy / options_.fullEvery) % options_.classGroups,
            copy % options_.fullEvery != 0};
  }

  // Values of one row.
  static Value valueAt(const TableDeclaration& t, uint32_t r, uint32_t f);
  Value copiedValue(const TableDeclaration& t, uint32_t r, uint32_t f, const Variant& v) const;
  std::string identifier(std::string_view bytes, const Variant& v) const;
  std::string text(std::string_view in, const Variant& v) const;
  std::string renamed(std::string_view name, uint32_t copy) const;
  // A code "X1" becomes "X1-3" in copy 3.
  static std::string numbered(std::string_view code, uint32_t copy) {
    return std::string(code) + "-" + std::to_string(copy);
  }
  std::string moved(std::string_view bytes, Owner owner, uint32_t n) const;

  const StoreDeclaration& base_;
  ClinicalSyntheticOptions options_;
  // Number of copies of the product set, copy 0 included; set by collect().
  uint32_t copies_ = 0;
  // Each 16-byte identifier's owner. emplace keeps an existing entry, so the first owner recorded
  // wins: product, package and line owners are recorded before class owners and take precedence
  // over them.
  std::unordered_map<std::string, Owner> owners_;
  // Product names, taken only from the text ProdName field of ListProd.
  std::unordered_set<std::string> productNames_;
  std::unordered_set<std::string> codes_;  // product codes and identifier values
  std::vector<TablePlan> plans_;
};

// Rebuilds the template's value of field f in row r unchanged; copy 0 and every shared row go
// through here. The 16 stored bytes of a reference become an ovGUID, a character comes from its
// stored number, and u16 and u32 leave the switch and take the number.
Value Grower::valueAt(const TableDeclaration& t, uint32_t r, uint32_t f) {
  switch (t.fields()[f].kind) {
    case FieldKind::kReference:
      return Value(ovGUID(reinterpret_cast<const unsigned char*>(t.bytesAt(r, f).data())));
    case FieldKind::kText:
      return Value(t.bytesAt(r, f));
    case FieldKind::kBytes:
      return Value::bytes(t.bytesAt(r, f));
    case FieldKind::kCharacter:
      return Value(static_cast<char>(t.numberAt(r, f)));
    case FieldKind::kU16:
    case FieldKind::kU32:
      break;
  }
  return Value(t.numberAt(r, f));
}

void Grower::collect() {
  // Records every value of `field` in any table whose store name matches `table`; tables that lack
  // the field are skipped.
  const auto own = [&](std::string_view table, std::string_view field, Owner owner) {
    for (const TableDeclaration& t : base_.tables()) {
      if (!named(t.name(), table)) continue;
      const std::optional<uint32_t> f = t.fieldIndex(field);
      if (!f) continue;
      for (uint32_t r = 0; r < t.rowCount(); ++r)
        owners_.emplace(std::string(t.bytesAt(r, *f)), owner);
    }
  };
  own("ListProd", "ProdRef", Owner::kProduct);
  own("ListPack", "PackRef", Owner::kPackage);
  own("ListPrLn", "PrLnRef", Owner::kLine);
  for (const TableDeclaration& t : base_.tables()) {
    if (!among(t.name(), kClassTables)) continue;
    // Both class fields of every class table are recorded, so a class that appears only as a
    // second class is still owned.
    for (std::string_view field : {"ICRef", "IC2Ref"}) {
      const std::optional<uint32_t> f = t.fieldIndex(field);
      if (!f) continue;
      for (uint32_t r = 0; r < t.rowCount(); ++r)
        owners_.emplace(std::string(t.bytesAt(r, *f)), Owner::kClass);
    }
  }
  // The all-zero identifier means "none" wherever it stands.
  owners_.erase(std::string(16, '\0'));

  uint32_t products = 0;
  for (const TableDeclaration& t : base_.tables()) {
    for (std::string_view field : {"ProdName", "ProdCode", "ID"}) {
      const std::optional<uint32_t> f = t.fieldIndex(field);
      // Only text fields are collected. A ProdName outside ListProd is ignored, while ProdCode and
      // ID values from any table go to codes_.
      if (!f || t.fields()[*f].kind != FieldKind::kText) continue;
      if (field == "ProdName" && !named(t.name(), "ListProd")) continue;
      for (uint32_t r = 0; r < t.rowCount(); ++r) {
        const std::string value(t.bytesAt(r, *f));
        if (value.empty()) continue;
        (field == "ProdName" ? productNames_ : codes_).insert(value);
      }
    }
    if (named(t.name(), "ListProd")) products = t.rowCount();
  }
  if (products == 0) throw ovException("the template store has no products (no ListProd rows)");
  // The ceiling of the requested products over the template's ListProd rows: 1,000,000 wanted over
  // 37 template products gives (1,000,000 + 36) / 37 = 27028 copies.
  copies_ = static_cast<uint32_t>((uint64_t{options_.products} + products - 1) / products);
  copies_ = std::max(copies_, 1u);

  // One plan per template table, in template order, so declare() adds tables in the same order.
  // plans_ must not grow after this, because declare() keeps pointers into it.
  for (const TableDeclaration& t : base_.tables()) {
    TablePlan& plan = plans_.emplace_back();
    plan.table = &t;
    // A class table without an ICRef field is planned like any other table.
    plan.classes = among(t.name(), kClassTables) && t.fieldIndex("ICRef").has_value();
    if (plan.classes) continue;
    std::vector<uint32_t> references;
    for (uint32_t f = 0; f < t.fields().size(); ++f) {
      if (t.fields()[f].kind == FieldKind::kReference) references.push_back(f);
    }
    for (uint32_t r = 0; r < t.rowCount(); ++r) {
      // A row is owned when any of its reference fields names a product, package or line; rows
      // that name only classes or unknown identifiers are shared.
      const bool owned = std::any_of(references.begin(), references.end(), [&](uint32_t f) {
        const auto it = owners_.find(std::string(t.bytesAt(r, f)));
        return it != owners_.end() && it->second != Owner::kClass;
      });
      if (owned) plan.ownedRows.push_back(r);
    }
  }
}

// Whether `copy` adds rows to this table: never for a table with no owned rows, and not for lean
// copies of the complete-only tables.
bool Grower::repeats(const TablePlan& plan, uint32_t copy) const {
  return !plan.ownedRows.empty() &&
         (!variant(copy).lean || !among(plan.table->name(), kCompleteOnly));
}

// This is the row count declare() passes to the deferred table and the count fill reserves, so it
// mirrors the loops of fill and fillClasses. For a class table, 10 template rows and 64 groups
// give 10 * (1 + 63) = 640 rows, or 10 * (1 + 3 * 63) = 1900 for IntD2D.
uint64_t Grower::rowsOf(const TablePlan& plan) const {
  const TableDeclaration& t = *plan.table;
  if (plan.classes) {
    const uint64_t perGroup = named(t.name(), "IntD2D") ? 3 : 1;
    return t.rowCount() * (1 + perGroup * (options_.classGroups - 1));
  }
  uint64_t rows = t.rowCount();
  for (uint32_t copy = 1; copy < copies_; ++copy) {
    if (repeats(plan, copy)) rows += plan.ownedRows.size();
  }
  return rows;
}

std::string Grower::moved(std::string_view bytes, Owner owner, uint32_t n) const {
  std::string out(bytes);
  // n 0 leaves the identifier as in the template, which keeps copy 0 and group 0 equal to it.
  if (n == 0) return out;
  // The middle eight bytes take a pattern of the owner and the copy or group: distinct for
  // distinct copies, and the leading bytes that tell kinds of entries apart stay as they were.
  SeededRandom mix((uint64_t{static_cast<uint8_t>(owner)} << 32 | n) * 0x9E3779B97F4A7C15ull);
  // The first draw of a generator seeded from the owner and n, so the same identifier, owner and n
  // always give the same bytes wherever they occur. Bytes 4 to 11 are changed, so the input needs
  // at least 12 bytes.
  const uint64_t pattern = mix.next();
  for (int i = 0; i < 8; ++i)
    out[4 + i] = static_cast<char>(out[4 + i] ^ static_cast<char>(pattern >> (8 * i)));
  return out;
}

std::string Grower::identifier(std::string_view bytes, const Variant& v) const {
  const auto it = owners_.find(std::string(bytes));
  // Identifiers not in owners_ (the shared ones, and the erased all-zero one) come back unchanged;
  // class identifiers move by the variant's group, and all others by its copy.
  if (it == owners_.end()) return std::string(bytes);
  return moved(bytes, it->second, it->second == Owner::kClass ? v.group : v.copy);
}

std::string Grower::renamed(std::string_view name, uint32_t copy) const {
  // Copy 17 turns "Name" into "Name Cavex 2": maker 17 % 16 = 1, round 17 / 16 + 1 = 2.
  return std::string(name) + " " + std::string(kMakers[copy % kMakers.size()]) + " " +
         std::to_string(copy / kMakers.size() + 1);
}

std::string Grower::text(std::string_view in, const Variant& v) const {
  const std::string whole(in);
  // A text that is wholly a product name or code is replaced whole, with names checked before
  // codes.
  if (productNames_.contains(whole)) return renamed(in, v.copy);
  if (codes_.contains(whole)) return numbered(in, v.copy);
  // Inside fragments: identifiers in their text form, and attribute values that are a product's
  // name or code.
  std::string out;
  out.reserve(in.size() + 64);
  std::string bytes;
  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    // An identifier found in the text is mapped like a reference field and written back in
    // ovGUID's text form, then its 38 characters are skipped.
    if (c == '{' && parseIdentifier(in.substr(i), bytes)) {
      const std::string id = identifier(bytes, v);
      ovGUID(reinterpret_cast<const unsigned char*>(id.data())).appendText(out);
      i += 38;
      continue;
    }
    // Only a quote right after '=' opens an attribute value, which runs to the next quote. A value
    // that is neither a known name nor a known code is copied character by character.
    if (c == '"' && i > 0 && in[i - 1] == '=') {
      const std::size_t end = in.find('"', i + 1);
      if (end != std::string_view::npos) {
        const std::string value(in.substr(i + 1, end - i - 1));
        const bool name = productNames_.contains(value);
        if (name || codes_.contains(value)) {
          out += '"';
          out += name ? renamed(value, v.copy) : numbered(value, v.copy);
          out += '"';
          i = end + 1;
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  if (v.lean) {
    // Lean copies are withdrawn products.
    constexpr std::string_view kOnMarket = "offMarket=\"false\"";
    // The search resumes at the replaced position; the replacement does not contain the searched
    // text, so it is not found again.
    for (std::size_t at = out.find(kOnMarket); at != std::string::npos;
         at = out.find(kOnMarket, at)) {
      out.replace(at, kOnMarket.size(), "offMarket=\"true\"");
    }
  }
  return out;
}

Value Grower::copiedValue(const TableDeclaration& t, uint32_t r, uint32_t f,
                          const Variant& v) const {
  switch (t.fields()[f].kind) {
    case FieldKind::kReference: {
      const std::string id = identifier(t.bytesAt(r, f), v);
      return Value(ovGUID(reinterpret_cast<const unsigned char*>(id.data())));
    }
    case FieldKind::kText:
      // Lean product rows lose their package, image and company sections; these match the tables
      // that lean copies skip.
      if (v.lean && named(t.name(), "ListProd") && among(t.fields()[f].name, kLeanEmpty)) {
        return Value("");
      }
      return Value(text(t.bytesAt(r, f), v));
    default:
      return valueAt(t, r, f);
  }
}

void Grower::fill(const TablePlan& plan, TableDeclaration& out) const {
  const TableDeclaration& t = *plan.table;
  const uint32_t fields = static_cast<uint32_t>(t.fields().size());
  const uint64_t rows = rowsOf(plan);
  // Reserves the row count and an estimated text pool: the template's average pool per row times
  // the output rows, plus 10%. For example, a pool of 1000 over 10 template rows and 50 output
  // rows gives 100 * 50 / 10 * 11 = 5500. An empty template reserves no pool.
  out.reserve(static_cast<uint32_t>(rows),
              t.rowCount() == 0 ? 0 : t.poolSize() / t.rowCount() * rows / 10 * 11);
  std::vector<Value> row(fields, Value(""));
  // Template rows come first, unchanged, then each repeating copy's owned rows, in copy order and
  // template row order.
  for (uint32_t r = 0; r < t.rowCount(); ++r) {
    for (uint32_t f = 0; f < fields; ++f)
      row[f] = valueAt(t, r, f);
    out.addRowInOrder(row);
  }
  for (uint32_t copy = 1; copy < copies_; ++copy) {
    if (!repeats(plan, copy)) continue;
    const Variant v = variant(copy);
    for (uint32_t r : plan.ownedRows) {
      for (uint32_t f = 0; f < fields; ++f)
        row[f] = copiedValue(t, r, f, v);
      out.addRowInOrder(row);
    }
  }
}

void Grower::fillClasses(const TablePlan& plan, TableDeclaration& out) const {
  const TableDeclaration& t = *plan.table;
  const uint32_t fields = static_cast<uint32_t>(t.fields().size());
  // Dereferenced without a check, because a class plan is made only for tables that have ICRef.
  const uint32_t first = *t.fieldIndex("ICRef");
  // Only IntD2D moves a second class as well; for every other class table, `second` stays empty.
  const std::optional<uint32_t> second =
      named(t.name(), "IntD2D") ? t.fieldIndex("IC2Ref") : std::nullopt;
  std::vector<Value> row(fields, Value(""));
  const auto add = [&](uint32_t r, uint32_t group, bool moveFirst, bool moveSecond) {
    for (uint32_t f = 0; f < fields; ++f) {
      const bool move = (f == first && moveFirst) || (second && f == *second && moveSecond);
      if (move) {
        const std::string id = moved(t.bytesAt(r, f), Owner::kClass, group);
        row[f] = Value(ovGUID(reinterpret_cast<const unsigned char*>(id.data())));
      } else {
        row[f] = valueAt(t, r, f);
      }
    }
    out.addRowInOrder(row);
  };
  // Group 0 is the template's own rows with their classes unmoved.
  for (uint32_t r = 0; r < t.rowCount(); ++r)
    add(r, 0, false, false);
  for (uint32_t group = 1; group < options_.classGroups; ++group) {
    for (uint32_t r = 0; r < t.rowCount(); ++r) {
      // Each later group adds the row with both classes moved; for IntD2D it also adds (a', b) and
      // (a, b'), giving the three rows per template row that rowsOf counts.
      add(r, group, true, true);
      if (second) {
        add(r, group, true, false);
        add(r, group, false, true);
      }
    }
  }
}

StoreDeclaration Grower::declare(ClinicalSyntheticSize* size) {
  // Checked before collect(), because variant() divides by fullEvery and classGroups.
  if (options_.products == 0 || options_.fullEvery == 0 || options_.classGroups == 0) {
    throw ovException("products, the complete-copy interval and class groups must be above 0");
  }
  collect();
  // The output starts from the template's release.
  StoreDeclaration out(base_.release());
  uint64_t total = 0;
  for (const TablePlan& plan : plans_) {
    const uint64_t rows = rowsOf(plan);
    // A table may hold at most UINT32_MAX - 1 rows, since row counts are passed as u32.
    if (rows >= UINT32_MAX) {
      throw ovException("table \"" + plan.table->name() + "\" would have " + std::to_string(rows) +
                        " rows, more than a store can hold");
    }
    total += rows;
    // The plans live in the grower, which the fill functions share.
    const TablePlan* p = &plan;
    // shared_from_this throws std::bad_weak_ptr unless this Grower is owned by a shared_ptr, as
    // makeClinicalSyntheticStore arranges.
    std::shared_ptr<const Grower> self = shared_from_this();
    TableDeclaration& t =
        out.addDeferredTable(plan.table->name(), plan.table->fields(), static_cast<uint32_t>(rows),
                             [self = std::move(self), p](TableDeclaration& rowsOut) {
                               if (p->classes) {
                                 self->fillClasses(*p, rowsOut);
                               } else {
                                 self->fill(*p, rowsOut);
                               }
                             });
    // Indices are declared exactly as in the template, and the writer builds them over the grown
    // rows.
    for (const IndexDeclaration& x : plan.table->indices())
      t.addIndex(x);
  }
  if (size != nullptr) {
    size->copies = copies_;
    for (const TablePlan& plan : plans_) {
      // The product count reported is ListProd's grown row count, i.e. the template's products
      // times the copies.
      if (named(plan.table->name(), "ListProd"))
        size->products = static_cast<uint32_t>(rowsOf(plan));
    }
    size->rows = total;
  }
  return out;
}

}  // namespace

StoreDeclaration makeClinicalSyntheticStore(const StoreDeclaration& base,
                                            const ClinicalSyntheticOptions& options,
                                            ClinicalSyntheticSize* size) {
  // The fill functions of the tables share the grower, which lives as long as any of them.
  return std::make_shared<Grower>(base, options)->declare(size);
}

}  // namespace Quorvel_v4::storewriter
