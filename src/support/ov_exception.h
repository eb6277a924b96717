// ovException: the one exception type of the engine and the store.
//
// It carries a message text and an optional detail text. Store errors use fixed messages that end
// in "in" and name no file; request errors use texts from the message catalogue. The request
// envelope turns an ovException into an "Exception" element of the result information, so the
// message and the detail are what a client finally reads.
#pragma once

#include <exception>

#include "support/ov_string.h"

namespace Quorvel_v4 {

class ovException : public std::exception {
 public:
  explicit ovException(ovString message, ovString detail = {})
      : message_(std::move(message)), detail_(std::move(detail)) {}

  const ovString& message() const noexcept { return message_; }
  const ovString& detail() const noexcept { return detail_; }

  // The message, for logs and for code that only knows std::exception.
  const char* what() const noexcept override;

 private:
  ovString message_;
  ovString detail_;
};

}  // namespace Quorvel_v4
