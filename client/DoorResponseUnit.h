// The service's answer, read back from its XML text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Text that is not a DoorResponse of the door-lock service; the message says what is wrong.
class EResponseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TDoorResponse {
  std::string RequestID;
  std::string ResultCode;     // "200" or "500"
  std::string ResultMessage;  // exactly as answered, trailing blank included
  int64_t CardNo = 0;
};

// Reads the answer's text (without its NUL): UTF-8 XML whose root is DoorResponse, with the
// children ResultCode ("200" or "500"), ResultMessage and CardNo (a decimal 64-bit integer)
// found by name; RequestID may be missing. Anything else throws EResponseError: an answer
// the client cannot vouch for is not reported as the service's. Any thread.
TDoorResponse ParseDoorResponse(std::string_view Text);
