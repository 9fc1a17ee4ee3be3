// One client connection as a request handler sees it.
#pragma once

#include <stdexcept>
#include <string_view>

class EConnectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TConnection {
 public:
  virtual ~TConnection() = default;
  // Writes the whole byte sequence; throws EConnectionError when it cannot.
  virtual void Write(std::string_view Bytes) = 0;
};
