// A TCP server for one NUL-terminated request per connection.
//
// It accepts, reads the bytes up to the first NUL within the length limit and the time
// limit, and hands them with the connection to a callback; whoever ends up holding the
// connection answers on it and thereby closes it. It knows nothing of what a request means.
//
// Threads: Start, Stop and the destructor are called on one owning thread (the main
// thread). One I/O thread runs every accept and every read as coroutines, so an idle
// connection costs no thread and no buffer, and it calls the callback. Every socket is
// close-on-exec from its creation, so no program the process starts inherits one.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/ClientFilterUnit.h"
#include "platform/ConnectionUnit.h"

struct TTcpServerSettings {
  using TRefusedSink = std::function<void(const std::string& Address)>;

  std::string Address = "0.0.0.0";
  int Port = 0;  // 0 lets the system pick a free port (tests); read it back with Port()
  // Pending connections the kernel queues before accept. A connect that finds the queue
  // full is dropped and costs the client a SYN retry of a full second, so the queue is as
  // deep as the system allows (net.core.somaxconn caps it); 15 stalled under modest bursts.
  int Backlog = 4096;
  // On Linux SO_REUSEADDR never lets a second listener take a port that is listening; without
  // it a restart fails for a minute while closed connections of the previous run sit in
  // TIME_WAIT (this server closes first, so each request leaves one).
  bool ReuseAddress = true;
  std::size_t MaxRequestLength = 16384;  // bytes before the NUL; one more is refused
  std::size_t ReceiveChunk = 32768;      // at most this many bytes per receive call
  std::size_t AcceptBatch = 32;          // connections taken per wake-up of the acceptor
  // A connection that has not delivered its whole request this long after it was accepted
  // is closed unanswered. Zero: no limit.
  std::chrono::milliseconds RequestTimeout{0};
  // Connections open at once (being read, or handed to the callback and not yet closed).
  // When a new connection would exceed it, the one being read that was accepted first is
  // closed to make room, so descriptors never run out for the next client. Zero: the
  // process's open-file limit less ReserveDescriptors (kept for the log, the database, the
  // encoder library and the like).
  std::size_t MaxConnections = 0;
  std::size_t ReserveDescriptors = 64;
  // Who is served. A connection from any other address is closed right after accept,
  // before anything is read; Refused, when set, is then called on the I/O thread with the
  // client's address as text. It must be quick and should not throw.
  TClientFilter AllowedClients;
  TRefusedSink Refused;
};

// A request read in full.
struct TTcpRequest {
  std::string Bytes;                               // before the NUL; what followed it is never read
  std::chrono::steady_clock::time_point Accepted;  // when its connection was accepted
  std::unique_ptr<TConnection> Connection;         // closed when it goes
};

class TTcpServer {
 public:
  // Runs on the I/O thread for every request read in full: it must be quick (it holds up
  // every other connection) and should not throw. It may keep the connection (moved out of
  // the request) to answer later from any thread; otherwise the connection is closed when
  // the callback returns.
  using TRequestHandler = std::function<void(TTcpRequest Request)>;

  TTcpServer(TTcpServerSettings Settings, TRequestHandler Handler);
  // Stops when still active and ends the I/O thread. Connections the callback kept stay
  // with their holders.
  ~TTcpServer();

  TTcpServer(const TTcpServer&) = delete;
  TTcpServer& operator=(const TTcpServer&) = delete;

  // Binds Address:Port, listens with Backlog and starts the I/O thread. Throws
  // std::runtime_error: "Could not bind socket. Address and port are already in use." when
  // the port is taken, or the socket error's own text. Called at most once.
  void Start();
  // Accepts no new connection and closes every connection still being read; returns once
  // the I/O thread has done so, after which the callback is not called again.
  void Stop();

  bool Active() const;
  // The bound port, 0 before Start.
  int Port() const;
  // Connections accepted and not yet closed (being read, or kept by the callback).
  std::size_t OpenConnections() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
