// FileGate: what a host may put between the paths an Initialize document names and the files the
// engine opens.
//
// The gate is asked once for each file before it is opened (the data file, the customizing file,
// and the customizing file looked for beside the data file) and returns the path to open in its
// place, or raises FileRefused. Without a gate every path is opened as given. A gate is called
// from whichever thread runs Initialize, so it must be safe to call from several at once.
#pragma once

#include <functional>

#include "support/ov_exception.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

using FileGate = std::function<ovString(const ovString& path)>;

// A gate refused a path. The message says so without naming what the path resolved to.
class FileRefused : public ovException {
 public:
  using ovException::ovException;
};

}  // namespace Quorvel_v4
