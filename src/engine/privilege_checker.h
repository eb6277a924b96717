// PrivilegeChecker: decides whether a request may be served under the data file's privilege table.
//
// A data file may list the request names its users may send in table Priv (field Request). The
// checker composes names such as "Request-Detail-Product" from the shape of a request document and
// looks each up; a data file without the table allows everything, and callers skip the check. A
// refusal is not an exception: the checker answers false and keeps the reason, a catalogue text,
// for the caller to raise. One checker serves one request.
#pragma once

#include <optional>
#include <string_view>

#include "store/database.h"
#include "store/table.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

class PrivilegeChecker {
 public:
  // Opens table Priv of `store`; without it, tablePresent() is false.
  explicit PrivilegeChecker(const ovDatabase& store);
  // Uses a privilege table looked up earlier (nothing when the store has none).
  PrivilegeChecker(const ovDatabase& store, std::optional<ovTable> privileges);

  bool tablePresent() const { return privileges_.has_value(); }
  const ovDatabase& store() const { return store_; }
  const std::optional<ovTable>& table() const { return privileges_; }

  // Whether `name` is listed; `excluded`, when not empty, is refused even if listed.
  bool isAllowed(std::string_view name, std::string_view excluded);
  // Whether the request whose root is `root` may be served.
  bool checkRequest(const ovXML_Element& root, std::string_view excluded);

  // Why the last check refused.
  const ovString& errorText() const { return error_; }

 private:
  bool refuse(int messageId);

  ovString error_;
  const ovDatabase& store_;
  std::optional<ovTable> privileges_;
};

}  // namespace Quorvel_v4
