/*
 * Turns the events of a store comparison into one of two outputs: a readable summary or a JSON
 * document. Both report classes implement DiffReport and expect `stores` first, then for each
 * table either `tableAdded`, `tableRemoved`, or `tableStart` followed by row events and
 * `tableEnd`, and `finish` last. The summary keeps each table's schema changes and its first
 * sampled row lines until `tableEnd`, then writes them as one block. The JSON report writes each
 * piece as it arrives and opens a table object only when there is something to put in it, so its
 * brackets balance only once `finish` has run. Both share the helpers below that render dates,
 * keys and field values.
 */
#include "tools/store/store_diff_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "store/guid.h"

namespace Quorvel_v4::storewriter {
namespace {

// Summary: texts longer than this are cut (at a character boundary) and marked "...".
constexpr std::size_t kShownTextBytes = 60;

std::string jsonString(std::string_view text) {
  // Texts are UTF-8 by convention only; a stray byte is shown as U+FFFD rather than refused.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string nameText(const ovName8& name) {
  return std::string(name.text());
}

// Zero-padded year-month-day; the 16-byte buffer holds the ten characters plus the terminator, and
// `snprintf` truncates rather than overflowing if a value is wider.
std::string dateText(const ReleaseDate& r) {
  char date[16];
  std::snprintf(date, sizeof date, "%04u-%02u-%02u", unsigned{r.year}, unsigned{r.month},
                unsigned{r.day});
  return date;
}

// 64-bit FNV-1a: tells byte values apart in a line instead of printing images whole.
std::string hashText(std::string_view bytes) {
  // Per byte the hash is xored in and then multiplied by the FNV prime, wrapping modulo 2^64.
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  // The zero padding makes every result exactly sixteen lower-case hex digits, which with the
  // terminator fills the buffer.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Two lower-case hex digits per byte, so the result is twice the input length; empty input gives
// an empty string.
std::string hexText(std::string_view bytes) {
  std::string out;
  char pair[3];
  for (char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
    out += pair;
  }
  return out;
}

// Only a counted value of exactly the GUID size is shown as an identifier; a plain bytes value of
// the same length is still hashed.
bool isIdentifier(const DiffValue& v) {
  return v.shape == ValueShape::kCounted && v.bytes.size() == ovGUID::kSize;
}

std::string identifierText(const DiffValue& v) {
  return ovGUID(reinterpret_cast<const unsigned char*>(v.bytes.data())).toText();
}

// The first `limit` bytes of `text` or fewer, never ending inside a UTF-8 sequence.
std::string_view cutText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t n = limit;
  // Steps back over continuation bytes (10xxxxxx) so the cut falls before the lead byte of a
  // sequence; `text[n]` is in range because the size exceeds the limit here.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
    --n;
  return text.substr(0, n);
}

std::string summaryValue(const DiffValue& v) {
  switch (v.shape) {
    case ValueShape::kNumber:
      return std::to_string(v.number);
    case ValueShape::kChar: {
      // Printable ASCII other than quote and backslash is shown quoted as it is; any other byte,
      // such as 0x0A, becomes '\x0A'.
      const auto byte = static_cast<unsigned char>(v.number);
      if (byte >= 0x20 && byte < 0x7F && byte != '\'' && byte != '\\')
        return std::string("'") + static_cast<char>(byte) + "'";
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "'\\x%02X'", byte);
      return escaped;
    }
    case ValueShape::kText: {
      // The "..." marker is added only when `cutText` dropped bytes, so a text of exactly 60 bytes
      // is shown whole.
      const std::string_view shown = cutText(v.bytes, kShownTextBytes);
      return jsonString(shown) + (shown.size() < v.bytes.size() ? "..." : "");
    }
    case ValueShape::kBytes:
    case ValueShape::kCounted:
      if (isIdentifier(v)) return identifierText(v);
      // Length plus hash tells byte values apart without printing them; an empty value shows just
      // "bytes(0)" with no hash.
      return "bytes(" + std::to_string(v.bytes.size()) + ")" +
             (v.bytes.empty() ? "" : " fnv1a64:" + hashText(v.bytes));
    case ValueShape::kOther:
      break;
  }
  // `kOther` ends up here: the type name and the hex of at most the first 60 bytes, so the hex
  // runs to at most 120 digits.
  return "?(" + nameText(v.type) + ") " + hexText(cutText(v.bytes, kShownTextBytes));
}

std::string jsonValue(const DiffValue& v) {
  switch (v.shape) {
    case ValueShape::kNumber:
      return std::to_string(v.number);
    case ValueShape::kChar: {
      // One byte; from 0x80 up it is shown as the code point of that number (U+0080 to U+00FF).
      const auto byte = static_cast<unsigned char>(v.number);
      std::string text;
      if (byte < 0x80) {
        text += static_cast<char>(byte);
      } else {
        // Two-byte UTF-8 encoding of the code point equal to the byte, e.g. 0xE9 becomes C3 A9, so
        // `jsonString` gets valid UTF-8.
        text += static_cast<char>(0xC0 | (byte >> 6));
        text += static_cast<char>(0x80 | (byte & 0x3F));
      }
      return jsonString(text);
    }
    case ValueShape::kText:
      return jsonString(v.bytes);
    case ValueShape::kBytes:
    case ValueShape::kCounted:
      if (isIdentifier(v)) return jsonString(identifierText(v));
      // Unlike the summary, the hash is written even for an empty value, so every such object has
      // both members.
      return R"({"length":)" + std::to_string(v.bytes.size()) + R"(,"fnv1a64":")" +
             hashText(v.bytes) + "\"}";
    case ValueShape::kOther:
      break;
  }
  // Here the hex covers all the bytes, not a cut prefix as in the summary.
  return R"({"type":)" + jsonString(v.type.text()) + R"(,"hex":")" + hexText(v.bytes) + "\"}";
}

// Joins the pairs as "name type" separated by commas, e.g. pairs (a, x) and (b, y) give "a x, b
// y"; an empty list gives an empty string.
std::string fieldList(const IndexChange::Fields& fields) {
  std::string out;
  for (const auto& [name, type] : fields) {
    if (!out.empty()) out += ", ";
    out += name + " " + type;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The readable summary.

class SummaryReport final : public DiffReport {
 public:
  // Only a reference to `out` is kept, so the stream must outlive the report.
  SummaryReport(std::ostream& out, uint32_t sampleRows) : out_(out), sampleRows_(sampleRows) {}

  void stores(const StoreSide& oldStore, const StoreSide& newStore) override {
    out_ << "old " << oldStore.label << ": release " << dateText(oldStore.release) << "\n";
    out_ << "new " << newStore.label << ": release " << dateText(newStore.release) << "\n";
    // The change line is written only when the dates differ; the two label lines always are.
    if (!(oldStore.release == newStore.release)) {
      out_ << "release " << dateText(oldStore.release) << " -> " << dateText(newStore.release)
           << "\n";
    }
  }

  void tableAdded(std::string_view name, uint32_t rows) override {
    out_ << "table " << name << ": added, " << rowsText(rows) << "\n";
  }
  void tableRemoved(std::string_view name, uint32_t rows) override {
    out_ << "table " << name << ": removed, " << rowsText(rows) << "\n";
  }

  // Keeps the table's schema changes and key for `tableEnd`, and starts an empty sample list so no
  // row of the previous table is carried over.
  void tableStart(const TableStart& table) override {
    table_ = table;
    samples_.clear();
  }

  // Rows past `sampleRows` are not stored; `tableEnd` works out how many were skipped from the
  // counts.
  void rowAdded(const RowKey& key, uint32_t newRow) override {
    if (wantSample()) samples_.push_back("+ " + rowText(key, "new", newRow));
  }
  void rowRemoved(const RowKey& key, uint32_t oldRow) override {
    if (wantSample()) samples_.push_back("- " + rowText(key, "old", oldRow));
  }
  void rowChanged(const RowKey& key, uint32_t oldRow, uint32_t newRow,
                  std::span<const FieldDifference> fields) override {
    if (!wantSample()) return;
    // With a key, `rowText` ends in ')', so the insert below lands inside the parentheses: "~ K=1
    // (old row 3)" becomes "~ K=1 (old row 3, new row 7)".
    std::string line = "~ " + rowText(key, "old", oldRow);
    // By position the row numbers are one; by key the new row number is worth showing too.
    if (!key.names.empty()) line.insert(line.size() - 1, ", new row " + std::to_string(newRow));
    line += ":";
    // The fields follow the colon as " f a -> b; g c -> d".
    const char* separator = " ";
    for (const FieldDifference& f : fields) {
      line += separator + nameText(f.field) + " " + summaryValue(f.before) + " -> " +
              summaryValue(f.after);
      separator = "; ";
    }
    samples_.push_back(std::move(line));
  }

  void tableEnd(const RowCounts& counts) override {
    // Each field change and each index change counts as one schema change.
    const std::size_t schemaChanges = table_.fields.size() + table_.indices.size();
    // A table with neither row nor schema differences writes nothing at all.
    if (!counts.any() && schemaChanges == 0) return;
    out_ << "table " << table_.name << ": " << counts.added << " added, " << counts.removed
         << " removed, " << counts.changed << " changed";
    if (schemaChanges != 0) {
      out_ << ", " << schemaChanges << (schemaChanges == 1 ? " schema change" : " schema changes");
    }
    out_ << " (" << keyUsedText(table_.key) << ")\n";
    for (const FieldChange& f : table_.fields) {
      out_ << "  field " << f.name << ": ";
      // An empty old type means the field was added and an empty new type that it was removed;
      // both set means its type changed.
      if (f.oldType.empty()) {
        out_ << "added, " << f.newType;
      } else if (f.newType.empty()) {
        out_ << "removed, " << f.oldType;
      } else {
        out_ << "type " << f.oldType << " -> " << f.newType;
      }
      out_ << "\n";
    }
    for (const IndexChange& i : table_.indices) {
      out_ << "  index " << i.name << ": ";
      if (!i.inOld) {
        out_ << "added (" << fieldList(i.newFields) << ")";
      } else if (!i.inNew) {
        out_ << "removed (" << fieldList(i.oldFields) << ")";
      } else {
        out_ << "fields " << fieldList(i.oldFields) << " -> " << fieldList(i.newFields);
      }
      out_ << "\n";
    }
    for (const std::string& line : samples_)
      out_ << "  " << line << "\n";
    const uint64_t rows = counts.added + counts.removed + counts.changed;
    // E.g. sampleRows 5 and 12 differing rows print 5 samples and then "... 7 more differing
    // rows"; with sampleRows 0 only that line appears.
    if (rows > samples_.size()) {
      out_ << "  ... " << rows - samples_.size() << " more differing "
           << (rows - samples_.size() == 1 ? "row" : "rows") << "\n";
    }
  }

  void finish(bool releaseDiffers, uint64_t tablesDiffering) override {
    if (!releaseDiffers && tablesDiffering == 0) {
      out_ << "stores are equal\n";
      return;
    }
    out_ << "stores differ:";
    // The comma is written only when a table count follows, giving "stores differ: release, 2
    // tables".
    if (releaseDiffers) out_ << " release" << (tablesDiffering != 0 ? "," : "");
    if (tablesDiffering != 0) {
      out_ << " " << tablesDiffering << (tablesDiffering == 1 ? " table" : " tables");
    }
    out_ << "\n";
  }

 private:
  static std::string rowsText(uint32_t n) {
    return std::to_string(n) + (n == 1 ? " row" : " rows");
  }

  static std::string keyUsedText(const RowKeyUsed& key) {
    // An empty index name means rows were matched by position, with no key fields to list.
    if (key.index.empty()) return "key: row position";
    std::string out = "key: index " + key.index + " on ";
    for (std::size_t i = 0; i < key.fields.size(); ++i)
      out += (i == 0 ? "" : ", ") + key.fields[i];
    if (!key.unique) out += ", not unique: rows of equal keys matched by content";
    return out;
  }

  // "SynRef={...} (new row 7)", or "row 7" when rows are matched by position.
  static std::string rowText(const RowKey& key, const char* side, uint32_t row) {
    if (key.names.empty()) return "row " + std::to_string(row);
    std::string out;
    for (std::size_t i = 0; i < key.names.size(); ++i) {
      out += (i == 0 ? "" : " ") + nameText(key.names[i]) + "=" + summaryValue(key.values[i]);
    }
    return out + " (" + side + " row " + std::to_string(row) + ")";
  }

  bool wantSample() const { return samples_.size() < sampleRows_; }

  std::ostream& out_;
  uint32_t sampleRows_;
  TableStart table_;
  std::vector<std::string> samples_;
};

// ---------------------------------------------------------------------------------------------
// The JSON document, one table or change per line.

class JsonReport final : public DiffReport {
 public:
  explicit JsonReport(std::ostream& out) : out_(out) {}

  void stores(const StoreSide& oldStore, const StoreSide& newStore) override {
    // Opens the top-level object and the tables array, which `finish` closes, so this must be the
    // first call.
    out_ << "{\"old\":" << storeObject(oldStore) << ",\n\"new\":" << storeObject(newStore)
         << ",\n\"tables\":[";
  }

  void tableAdded(std::string_view name, uint32_t rows) override {
    beginTable();
    out_ << "{\"table\":" << jsonString(name) << ",\"change\":\"added\",\"rows\":" << rows << "}";
  }
  void tableRemoved(std::string_view name, uint32_t rows) override {
    beginTable();
    out_ << "{\"table\":" << jsonString(name) << ",\"change\":\"removed\",\"rows\":" << rows << "}";
  }

  void tableStart(const TableStart& table) override {
    table_ = table;
    // Resetting these per table makes each table open again and start its changes array without a
    // leading comma.
    open_ = false;
    firstChange_ = true;
    // A table with rows alone to compare is written once its first differing row is found.
    if (!table_.fields.empty() || !table_.indices.empty()) open();
  }

  void rowAdded(const RowKey& key, uint32_t newRow) override {
    beginChange("added", key);
    line_ += ",\"new\":" + std::to_string(newRow) + "}";
    out_ << line_;
  }
  void rowRemoved(const RowKey& key, uint32_t oldRow) override {
    beginChange("removed", key);
    line_ += ",\"old\":" + std::to_string(oldRow) + "}";
    out_ << line_;
  }
  void rowChanged(const RowKey& key, uint32_t oldRow, uint32_t newRow,
                  std::span<const FieldDifference> fields) override {
    beginChange("changed", key);
    line_ += ",\"old\":" + std::to_string(oldRow) + ",\"new\":" + std::to_string(newRow) +
             ",\"fields\":[";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      line_ += (i == 0 ? "{\"field\":" : ",{\"field\":") + jsonString(fields[i].field.text()) +
               ",\"old\":" + jsonValue(fields[i].before) +
               ",\"new\":" + jsonValue(fields[i].after) + "}";
    }
    line_ += "]}";
    out_ << line_;
  }

  void tableEnd(const RowCounts& counts) override {
    // A table that neither schema changes nor a differing row opened has written nothing, so
    // nothing is closed either.
    if (!open_) return;
    // Closes the changes array left open by `open` and then the table object, adding the counts.
    out_ << "],\n \"added\":" << counts.added << ",\"removed\":" << counts.removed
         << ",\"changed\":" << counts.changed << "}";
  }

  void finish(bool releaseDiffers, uint64_t tablesDiffering) override {
    // After at least one table the closing bracket goes on its own line; with none the array comes
    // out as [].
    out_ << (firstTable_ ? "" : "\n")
         << "],\n\"equal\":" << (releaseDiffers || tablesDiffering != 0 ? "false" : "true")
         << ",\"tablesDiffering\":" << tablesDiffering << "}\n";
  }

 private:
  static std::string storeObject(const StoreSide& s) {
    return "{\"file\":" + jsonString(s.label) + ",\"release\":\"" + dateText(s.release) + "\"}";
  }

  static std::string fieldsArray(const IndexChange::Fields& fields) {
    std::string out = "[";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      out += (i == 0 ? "{\"field\":" : ",{\"field\":") + jsonString(fields[i].first) +
             ",\"type\":" + jsonString(fields[i].second) + "}";
    }
    return out + "]";
  }

  // Separates entries of the tables array: the first gets only a newline, each later one a comma
  // before it.
  void beginTable() {
    out_ << (firstTable_ ? "\n" : ",\n");
    firstTable_ = false;
  }

  // Writes the table object up to its still-open changes array; `tableEnd` supplies the closing
  // bracket and the counts.
  void open() {
    beginTable();
    open_ = true;
    const TableStart& t = table_;
    out_ << "{\"table\":" << jsonString(t.name)
         << ",\"change\":\"changed\",\"rows\":{\"old\":" << t.oldRows << ",\"new\":" << t.newRows
         << "},\n \"key\":";
    if (t.key.index.empty()) {
      out_ << "{\"by\":\"position\"}";
    } else {
      out_ << "{\"by\":\"index\",\"index\":" << jsonString(t.key.index) << ",\"fields\":[";
      for (std::size_t i = 0; i < t.key.fields.size(); ++i)
        out_ << (i == 0 ? "" : ",") << jsonString(t.key.fields[i]);
      out_ << "],\"unique\":" << (t.key.unique ? "true" : "false") << "}";
    }
    out_ << ",\n \"fields\":[";
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
      const FieldChange& f = t.fields[i];
      out_ << (i == 0 ? "" : ",") << "{\"field\":" << jsonString(f.name) << ",\"change\":";
      if (f.oldType.empty()) {
        out_ << "\"added\",\"type\":" << jsonString(f.newType);
      } else if (f.newType.empty()) {
        out_ << "\"removed\",\"type\":" << jsonString(f.oldType);
      } else {
        out_ << "\"type\",\"old\":" << jsonString(f.oldType)
             << ",\"new\":" << jsonString(f.newType);
      }
      out_ << "}";
    }
    out_ << "],\n \"indices\":[";
    for (std::size_t i = 0; i < t.indices.size(); ++i) {
      const IndexChange& x = t.indices[i];
      out_ << (i == 0 ? "" : ",") << "{\"index\":" << jsonString(x.name) << ",\"change\":";
      if (!x.inOld) {
        out_ << "\"added\",\"fields\":" << fieldsArray(x.newFields);
      } else if (!x.inNew) {
        out_ << "\"removed\",\"fields\":" << fieldsArray(x.oldFields);
      } else {
        out_ << "\"fields\",\"old\":" << fieldsArray(x.oldFields)
             << ",\"new\":" << fieldsArray(x.newFields);
      }
      out_ << "}";
    }
    out_ << "],\n \"changes\":[";
  }

  // Starts line_ with the change's kind and key.
  void beginChange(const char* change, const RowKey& key) {
    // Opening here means a table with only row differences appears once, at its first differing
    // row.
    if (!open_) open();
    line_ = firstChange_ ? "\n  {\"change\":\"" : ",\n  {\"change\":\"";
    firstChange_ = false;
    line_ += change;
    line_ += "\"";
    // Rows matched by position get no key object; only their row numbers identify them.
    if (key.names.empty()) return;
    line_ += ",\"key\":{";
    for (std::size_t i = 0; i < key.names.size(); ++i) {
      line_ +=
          (i == 0 ? "" : ",") + jsonString(key.names[i].text()) + ":" + jsonValue(key.values[i]);
    }
    line_ += "}";
  }

  std::ostream& out_;
  TableStart table_;
  bool firstTable_ = true;
  bool open_ = false;
  bool firstChange_ = true;
  std::string line_;
};

}  // namespace

// The returned report keeps a reference to `out`, which must outlive it; `sampleRows` caps the row
// lines kept per table.
std::unique_ptr<DiffReport> makeSummaryReport(std::ostream& out, uint32_t sampleRows) {
  return std::make_unique<SummaryReport>(out, sampleRows);
}

std::unique_ptr<DiffReport> makeJsonReport(std::ostream& out) {
  return std::make_unique<JsonReport>(out);
}

}  // namespace Quorvel_v4::storewriter
