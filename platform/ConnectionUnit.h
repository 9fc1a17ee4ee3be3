// One client connection as a request handler sees it.
#pragma once

#include <stdexcept>
#include <string_view>

class EConnectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whoever holds the connection answers on it; the connection ends when the object goes (a
// server's connection then shuts its sending side down and closes). One thread at a time.
class TConnection {
 public:
  virtual ~TConnection() = default;
  // Writes the whole byte sequence; throws EConnectionError when it cannot.
  virtual void Write(std::string_view Bytes) = 0;
  // Whether the client has gone for good: its connection was reset or is in error. A client
  // that has only closed its sending side (a half-close after the request) still waits for
  // the answer and has not gone.
  virtual bool Gone() { return false; }
};
