// A TCP connection as the server hands it over once its request has been read: a plain
// descriptor, answered with blocking sends from whichever thread holds it (the server's I/O
// thread no longer touches it). Its destruction shuts the sending side down, closes the
// descriptor and counts the connection closed.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/ConnectionUnit.h"

class TTcpConnection : public TConnection {
 public:
  // Takes Fd (a connected stream socket); Open counts the server's open connections.
  TTcpConnection(int Fd, std::shared_ptr<std::atomic<std::size_t>> Open);
  ~TTcpConnection() override;
  TTcpConnection(const TTcpConnection&) = delete;
  TTcpConnection& operator=(const TTcpConnection&) = delete;

  // Waits at most 10 s for a client that does not read; throws EConnectionError.
  void Write(std::string_view Bytes) override;
  // A reset (or any error) shows as an error or a hang-up of the socket; a client's FIN
  // alone only ends what it sends.
  bool Gone() override;

 private:
  int FFd;
  std::shared_ptr<std::atomic<std::size_t>> FOpen;
};
