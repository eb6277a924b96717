#include "engine/sysadmin.h"

#include "store/field.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

// Names come from the store; escaping keeps a name with a quote or an ampersand from breaking
// the answer.
void addNameAttribute(const ovXML_Element& element, const ovName8& name) {
  element.addAttribute("name", escapeXml(name.text()));
}

// One "Field" per member of `rowType`, in stored order.
void addFields(const ovXML_Element& parent, const ovType& rowType) {
  const ovXML_Element fields = parent.addElement("Fields");
  const uint32_t count = rowType.memberCount();
  for (uint32_t i = 0; i < count; ++i) {
    addNameAttribute(fields.addElement("Field"), rowType.memberName(i));
  }
}

}  // namespace

ovXML_Element listTables(const ovDatabase& store) {
  const ovXML_Element tables = newElement("Tables");
  uint32_t count = 0;
  for (const auto& [name, table] : store.tableDirectory()) {
    ++count;
    const ovXML_Element entry = tables.addElement("Table");
    addNameAttribute(entry, name);
    entry.addAttribute("recordCount", numberText(table.rowCount()));
    addFields(entry, table.rowType());
    const ovXML_Element indices = entry.addElement("Indices");
    for (const ovTable& index : table.indices()) {
      const ovXML_Element item = indices.addElement("Index");
      addNameAttribute(item, index.name());
      item.addAttribute("recordCount", numberText(index.rowCount()));
      // Every field of the index row, "$record" first, then the keys in search order.
      addFields(item, index.rowType());
    }
  }
  tables.addAttribute("count", numberText(count));
  return tables;
}

ovXML_Element listPrivileges(const PrivilegeChecker& checker) {
  const ovXML_Element privileges = newElement("Privileges");
  if (!checker.tablePresent()) return privileges;
  const ovTable& table = *checker.table();
  try {
    const uint32_t rows = table.rowCount();
    for (uint32_t i = 0; i < rows; ++i) {
      privileges.addElement("Privilege")
          .addAttribute("allowedRequest", escapeXml(table.row(i).fieldAt(0).asText()));
    }
    privileges.addAttribute("count", numberText(rows));
  } catch (const ovException&) {
    // The listing ends where the store failed; what was listed stays.
  }
  return privileges;
}

}  // namespace Quorvel_v4
