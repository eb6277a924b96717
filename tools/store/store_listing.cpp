/*
 * Writes readable listings of an open store. writeInfo walks the table directory and prints each
 * table's fields and indices, and writeDump prints a window of rows of one table or index. Each
 * value is formatted through valueText according to the kind of its stored type. Lines are written
 * as they are produced, so a reader exception leaves the lines already written in place.
 */
#include "tools/store/store_listing.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "store/field.h"
#include "store/table.h"
#include "support/base64.h"

namespace Quorvel_v4::storewriter {
namespace {

// Only exactly one takes the singular: 1 gives "1 row", and 0 gives "0 rows".
std::string rowCount(uint32_t n) {
  return std::to_string(n) + (n == 1 ? " row" : " rows");
}

std::string jsonString(std::string_view text) {
  // Texts are UTF-8 by convention only; a stray byte is shown as U+FFFD rather than refused.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Printable ASCII other than the quote and the backslash is shown as itself between quotes. Every
// other byte becomes a hexadecimal escape, so 0x0A gives '\x0A' and the signed char -23, read as
// 0xE9, gives '\xE9'; the six characters and terminator fit the buffer.
std::string characterText(signed char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F && byte != '\'' && byte != '\\')
    return std::string("'") + static_cast<char>(c) + "'";
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "'\\x%02X'", byte);
  return escaped;
}

// The value of `field` as the listing shows it.
std::string valueText(const ovField& field) {
  const ovValue& v = field.value();
  switch (v.type().kind()) {
    case ovType::Kind::kU16:
    case ovType::Kind::kU32:
      return field.asText();
    case ovType::Kind::kChar:
      return characterText(field.asChar());
    case ovType::Kind::kText:
      return jsonString(field.textView());
    // An empty value reads just "bytes(0)", with no base64 part.
    case ovType::Kind::kBinary: {
      const auto bytes = field.binaryView();
      return "bytes(" + std::to_string(bytes.size()) + ")" +
             (bytes.empty() ? "" : " " + encodeBase64(bytes));
    }
    case ovType::Kind::kOther:
      break;
  }
  // Identifiers are the counted arrays of 16 bytes; their type name is the producer's choice.
  if (v.type().inlineSize() == 4 &&
      uint64_t{v.countedSize()} * v.type().elementType().inlineSize() == 16) {
    return field.asGUID().toText();
  }
  return "?(" + std::string(v.type().name().text()) + ")";
}

std::string memberList(const ovType& rowType, uint32_t first) {
  std::string out;
  // Starting at `first` skips the leading members; writeInfo passes 1, which leaves member 0 out.
  for (uint32_t i = first; i < rowType.memberCount(); ++i) {
    if (!out.empty()) out += ", ";
    out += rowType.memberName(i).text();
  }
  return out;
}

}  // namespace

void writeInfo(const ovDatabase& db, std::ostream& out) {
  const ReleaseDate r = db.releaseDate();
  char date[16];
  std::snprintf(date, sizeof date, "%04u-%02u-%02u", unsigned{r.year}, unsigned{r.month},
                unsigned{r.day});
  out << "release " << date << "\n";
  const ovTableDirectory tables = db.tableDirectory();
  out << "tables " << tables.size() << "\n";
  for (const auto& [name, table] : tables) {
    out << "table " << name.text() << " (" << rowCount(table.rowCount()) << ")\n";
    const ovType& rowType = table.rowType();
    for (uint32_t i = 0; i < rowType.memberCount(); ++i) {
      out << "  field " << rowType.memberName(i).text() << " "
          << rowType.memberType(i).name().text() << "\n";
    }
    for (const ovTable& index : table.indices()) {
      // Members after "$record": the keys in search order, then any carried fields.
      out << "  index " << index.name().text() << " (" << rowCount(index.rowCount())
          << "): " << memberList(index.rowType(), 1) << "\n";
    }
  }
}

void writeDump(const ovDatabase& db, const std::string& tableName, const DumpOptions& options,
               std::ostream& out) {
  ovTable table = db.table(ovName8(tableName));
  // With an index, the row numbers printed are positions within the index, not within the table.
  if (!options.index.empty()) table = table.index(ovName8(options.index));
  const uint32_t rows = table.rowCount();
  // Clamping `from` keeps rows - from from going negative, so the end never passes the last row.
  // With 10 rows, from 8 and count 5, end is 10; a count of 0, or a start at or past the end,
  // lists nothing.
  const uint32_t from = std::min(options.from, rows);
  const uint32_t end = options.count ? from + std::min(*options.count, rows - from) : rows;
  const ovType& rowType = table.rowType();
  const uint32_t members = rowType.memberCount();
  for (uint32_t n = from; n < end; ++n) {
    const ovRecord row = table.row(n);
    out << n << ":";
    // By position, so that a store with two members of one name still shows both.
    for (uint32_t i = 0; i < members; ++i) {
      const ovField field = row.fieldAt(i);
      out << " " << field.name() << "=" << valueText(field);
    }
    out << "\n";
  }
}

}  // namespace Quorvel_v4::storewriter
