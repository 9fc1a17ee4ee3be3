// A TCP server for one NUL-terminated request per connection.
//
// It accepts, reads the bytes up to the first NUL within the length limit, hands them with
// the connection to a callback on a worker thread, and after the callback shuts down the
// sending side and closes the socket. It knows nothing of what a request means.
//
// Threads: Start, Stop and the destructor are called on one owning thread (the main
// thread). One I/O thread runs every accept and every read as coroutines, so an idle
// connection costs no thread. A small pool of worker threads runs the callback, taking the
// requests in the order they were read in full; a slow callback stalls neither accepting
// nor reading.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ClientFilterUnit.h"
#include "platform/ConnectionUnit.h"
#include "platform/TicketLockUnit.h"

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
  int Workers = 4;                       // threads running the callback
  // When set, every request takes its place in this line the moment it has been read in
  // full, and the callback gets that place: whatever the line guards is then served in
  // arrival order, also against the line's other users. It must outlive the server.
  TTicketLock* Line = nullptr;
  int StopWaits = 20;  // Stop waits this many intervals for open connections
  std::chrono::milliseconds StopWaitInterval{250};
  // Who is served. A connection from any other address is closed right after accept,
  // before anything is read; Refused, when set, is then called on the I/O thread with the
  // client's address as text. It must be quick and should not throw.
  TClientFilter AllowedClients;
  TRefusedSink Refused;
};

class TTcpServer {
 public:
  // Runs on a worker thread with the request bytes (without the NUL), the request's place in
  // Settings.Line (empty without a line; the callback may move it away or leave it, it is
  // given up when the callback returns) and the connection to answer on. It should not
  // throw; if it does, the connection is closed all the same.
  using TRequestHandler = std::function<void(std::string_view Request, TTicketLock::TTicket& Place,
                                             TConnection& Connection)>;

  TTcpServer(TTcpServerSettings Settings, TRequestHandler Handler);
  // Stops when still active, then waits, without limit, for every callback still running:
  // whatever the callback uses may be taken down once the server is gone.
  ~TTcpServer();

  TTcpServer(const TTcpServer&) = delete;
  TTcpServer& operator=(const TTcpServer&) = delete;

  // Binds Address:Port, listens with Backlog and starts the threads. Throws
  // std::runtime_error: "Could not bind socket. Address and port are already in use." when
  // the port is taken, or the socket error's own text. Called at most once.
  void Start();
  // Accepts no new connection, closes every connection still being read (and those whose
  // request waits for a worker), then waits up to StopWaits x StopWaitInterval for the
  // callbacks in flight; a callback already running finishes and sends its answer. Throws
  // std::runtime_error("Terminate Thread Timeout") when some are still running then.
  void Stop();

  bool Active() const;
  // The bound port, 0 before Start.
  int Port() const;
  // Connections accepted and not yet closed (being read, waiting for a worker, or in the
  // callback).
  std::size_t OpenConnections() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
