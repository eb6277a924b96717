// The SysAdmin listings: the tables of the data file with their fields, indices and record
// counts, and the request names its privilege table allows.
#pragma once

#include "engine/privilege_checker.h"
#include "store/database.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// A new "Tables" element listing every table in directory order. Store errors raise.
ovXML_Element listTables(const ovDatabase& store);
// A new "Privileges" element with one "Privilege" per row of the privilege table and the row
// count. A store error ends the list where it happened, without the count; without a privilege
// table the element is empty.
ovXML_Element listPrivileges(const PrivilegeChecker& checker);

}  // namespace Quorvel_v4
