// ClinicalSchema: the tables, fields and indices the engine reads from a data file and from a
// customizing file, held as data so that the store tools know them.
//
// The built-in schema is resources/schema/clinical.json, compiled into the program; it is parsed
// and checked on first use, then never changes, and may be read from any number of threads.
// parse() reads another schema text the same way. A fault in a schema text (bad JSON, an unknown
// key or kind, an index key that is not a mandatory field, a name refused by the store writer)
// raises ovException naming the text and the table; a broken built-in schema raises on first use.
//
// Names are store names: looking a table or a field up compares their 8-byte forms, so
// "IntD2WOCBA" finds the table stored as "IntD2WOC".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/store/store_declaration.h"

namespace Quorvel_v4::storewriter {

// Which file of an engine a table belongs to.
enum class StoreRole : uint8_t {
  kDataFile,     // the drug knowledge base every engine opens
  kCustomizing,  // the optional file that adjusts interaction results
};

// What a text field holds when it holds XML.
enum class XmlRole : uint8_t {
  kNone,
  kElement,  // one complete element
  kContent,  // well-formed content: elements and text, possibly several top-level elements
  kOpening,  // the start of an element that another field or a fixed text closes
  kClosing,  // the end tag(s) that close an opening field
};

struct SchemaField {
  std::string name;
  FieldKind kind = FieldKind::kText;
  // The engine copes without the field (it reads it only when present).
  bool optional = false;
  // The field must be the row's first member (readers take it by position).
  bool first = false;
  XmlRole xml = XmlRole::kNone;
  // For an opening field: the field of the same row that closes it, or else a fixed closing text.
  std::string closedBy = {};
  std::string closeWith = {};
};

struct SchemaIndex {
  std::string name;
  std::vector<std::string> keys;        // in the order searches narrow by them
  std::vector<std::string> raw = {};    // text keys stored as they are; others are folded
  std::vector<std::string> carry = {};  // fields readers take from the index rows themselves
  // Fields the builder carries after `carry` because readers take them from the index rows when
  // there; without them readers go to the table rows, so an index may lack them.
  std::vector<std::string> optionalCarry = {};
  // The engine copes without the index (stores built before it was added lack it); the builder
  // still makes it, and a store that has it must have it right.
  bool optional = false;

  bool isRaw(std::string_view key) const;
  // `carry`, then `optionalCarry`: what the builder copies into each index row.
  std::vector<std::string> carried() const;
};

struct SchemaTable {
  std::string name;         // the stored (8-byte) name
  std::string alternative;  // a second name the engine falls back to; empty when none
  bool optional = false;    // the engine switches a feature off when the table is absent
  StoreRole role = StoreRole::kDataFile;
  // Set for tables whose field names are the producer's (one field per list table with
  // settings): every field has this kind.
  std::optional<FieldKind> anyFields;
  uint32_t minRows = 0;
  std::vector<SchemaField> fields;
  std::vector<SchemaIndex> indices;

  const SchemaField* field(std::string_view fieldName) const;
  // Whether `tableName` is this table's name or its alternative.
  bool isNamed(std::string_view tableName) const;
};

class ClinicalSchema {
 public:
  using Tables = std::vector<SchemaTable>;

  // The schema compiled in from resources/schema/clinical.json.
  static const ClinicalSchema& builtIn();
  // `sourceName` prefixes the messages of faults.
  static ClinicalSchema parse(std::string_view text, std::string_view sourceName);

  const Tables& tables() const { return tables_; }
  // The table named `tableName` (or having it as its alternative), if any.
  const SchemaTable* find(std::string_view tableName) const;

 private:
  Tables tables_;
};

// Adds the table `schema` describes to `declaration`, named `storedName` (the schema's name when
// empty), with the schema's mandatory fields, those of `chosen` that are optional in the schema
// (or, for a table with producer-named fields, the fields named in `chosen`), and the schema's
// indices, optional ones included. Fields keep the schema's order; the producer-named ones follow
// in `chosen` order. Raises ovException for a chosen name that the table does not have and for the
// writer's refusals.
TableDeclaration& declareSchemaTable(StoreDeclaration& declaration, const SchemaTable& schema,
                                     std::span<const std::string> chosen = {},
                                     std::string storedName = {});

// The name of a field kind for messages about stored types: "UTF8", "u16", "u32", "cUTF8",
// "BINARY", or "a reference (a counted array of 16 bytes)".
std::string_view storedKindName(FieldKind kind);

}  // namespace Quorvel_v4::storewriter
