// Asio's handler fences are std::atomic_thread_fence, which ThreadSanitizer does not model;
// GCC warns about each one. The scheduler's own locks order the handlers, so the warning
// says nothing about this code.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include "platform/TcpServerUnit.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <future>
#include <list>
#include <stdexcept>
#include <utility>

#include "platform/TcpConnectionUnit.h"
#include "platform/TcpSocketUnit.h"

namespace {

using asio::ip::tcp;
using TClock = std::chrono::steady_clock;

// The open-file limit less the reserve: how many connections fit.
std::size_t ConnectionLimit(const TTcpServerSettings& Settings) {
  if (Settings.MaxConnections > 0) {
    return Settings.MaxConnections;
  }
  rlimit Files{};
  if (getrlimit(RLIMIT_NOFILE, &Files) != 0 || Files.rlim_cur == RLIM_INFINITY) {
    return 1 << 20;
  }
  const auto Limit = static_cast<std::size_t>(Files.rlim_cur);
  return Limit > 2 * Settings.ReserveDescriptors ? Limit - Settings.ReserveDescriptors : Limit / 2;
}

}  // namespace

struct TTcpServer::TImpl {
  // A connection whose request is being read; it lives in its coroutine's frame.
  struct TReading {
    tcp::socket Socket;
    TClock::time_point Accepted;
    std::list<TReading*>::iterator At;  // in Reading, while Listed
    bool Listed = false;
    bool Counted = true;  // its descriptor is open and counted in Open
  };

  TImpl(TTcpServerSettings Settings, TRequestHandler Handler)
      : Settings(std::move(Settings)), Handler(std::move(Handler)) {}

  const TTcpServerSettings Settings;
  const TRequestHandler Handler;
  // Shared with every connection handed over, which may outlive the server.
  const std::shared_ptr<std::atomic<std::size_t>> Open =
      std::make_shared<std::atomic<std::size_t>>(0);

  // Declared first so it goes last: the acceptor and every socket belong to it.
  asio::io_context Io{1};
  asio::executor_work_guard<asio::io_context::executor_type> Work{Io.get_executor()};
  tcp::acceptor Acceptor{Io};
  tcp Protocol = tcp::v4();  // the acceptor's, and so every connection's
  asio::steady_timer Deadline{Io};
  std::thread IoThread;

  // Used on the I/O thread only.
  bool Stopping = false;
  std::size_t Limit = 0;
  // Connections being read, in the order they were accepted: the front is the oldest, the
  // first to be closed for lack of time or of descriptors.
  std::list<TReading*> Reading;
  // One receive chunk shared by every read: reads run one at a time on the I/O thread, and
  // an idle connection then holds no buffer of its own.
  std::vector<char> Scratch;

  // Owner thread only.
  bool Started = false;
  bool ActiveFlag = false;
  int BoundPort = 0;

  void Start();
  void Stop();
  void Shutdown();

  asio::awaitable<void> AcceptLoop();
  bool MakeRoom(int Fd);
  int AcceptOne();
  bool Admitted(int Fd);
  // What one receive did to a connection's input.
  enum class TReceived {
    Complete,  // the request is there, cut at its NUL
    Waiting,   // more is to come
    Ended,     // to be closed unanswered: the peer closed before a NUL, an error, too long
  };
  TReceived Receive(int Fd, std::string& Input);
  void Admit(int Fd);
  void HandOver(int Fd, std::string Input, TClock::time_point Accepted);
  asio::awaitable<void> ReadRequest(int Fd, std::string Input, TClock::time_point Accepted);
  void List(TReading& Connection);
  void Unlist(TReading& Connection);
  void Evict(TReading& Connection);
  void ArmDeadline();
  void CloseExpired();
};

void TTcpServer::TImpl::Start() {
  if (Started) {
    throw std::logic_error("TTcpServer::Start called twice");
  }
  OpenListeningSocket(Acceptor, Settings.Address, Settings.Port, Settings.ReuseAddress,
                      Settings.Backlog);
  BoundPort = Acceptor.local_endpoint().port();
  Protocol = Acceptor.local_endpoint().protocol();
  Scratch.resize(Settings.ReceiveChunk);
  Limit = ConnectionLimit(Settings);
  Started = true;
  ActiveFlag = true;
  asio::co_spawn(Io, AcceptLoop(), asio::detached);
  IoThread = std::thread([this] { Io.run(); });
}

asio::awaitable<void> TTcpServer::TImpl::AcceptLoop() {
  for (;;) {
    asio::error_code Error;
    co_await Acceptor.async_wait(tcp::acceptor::wait_read,
                                 asio::redirect_error(asio::use_awaitable, Error));
    if (Stopping || Error == asio::error::operation_aborted) {
      co_return;
    }
    // A bounded batch: draining the listen queue to the end would starve the reads of
    // connections already open. The next wait completes through the back of the handler
    // queue, after the reads that are ready.
    bool Pause = false;
    for (std::size_t I = 0; I < Settings.AcceptBatch && !Pause; ++I) {
      const int Fd = AcceptOne();
      if (Fd == -EAGAIN) {
        break;
      }
      if (Fd < 0) {
        // Out of descriptors with nothing to close, and the like: give open connections a
        // moment to close instead of spinning on a listen queue that cannot be emptied.
        Pause = Fd == -EMFILE || Fd == -ENFILE || Fd == -ENOBUFS || Fd == -ENOMEM;
        continue;
      }
      if (Admitted(Fd) && MakeRoom(Fd)) {
        Admit(Fd);
      }
    }
    if (Pause) {
      asio::steady_timer Wait(Io, std::chrono::milliseconds(50));
      co_await Wait.async_wait(asio::redirect_error(asio::use_awaitable, Error));
      if (Stopping) {
        co_return;
      }
    }
  }
}

// Makes room for the new connection Fd by closing the oldest one still being read. With
// none to close (every other connection waits for its answer), Fd is closed instead: the
// descriptors kept for the log, the database and the encoder are not given away.
bool TTcpServer::TImpl::MakeRoom(int Fd) {
  while (*Open >= Limit && !Reading.empty()) {
    Evict(*Reading.front());
  }
  if (*Open >= Limit) {
    ::close(Fd);
    return false;
  }
  return true;
}

// A new connection's descriptor (blocking, close-on-exec), or the negated error. Out of
// descriptors, the oldest connection being read makes room and the accept is tried again.
int TTcpServer::TImpl::AcceptOne() {
  for (;;) {
    const int Fd = AcceptConnection(Acceptor.native_handle());
    if ((Fd == -EMFILE || Fd == -ENFILE) && !Reading.empty()) {
      Evict(*Reading.front());
      continue;
    }
    return Fd;
  }
}

// Whether the client may be served; a connection refused is closed here, unread.
bool TTcpServer::TImpl::Admitted(int Fd) {
  const TClientFilter& Filter = Settings.AllowedClients;
  if (Filter.AllowsAll()) {
    return true;
  }
  std::string Text;
  const std::optional<asio::ip::address_v4> Address = PeerAddress(Fd, Text);
  if (Address && Filter.Allows(Address->to_uint())) {
    return true;
  }
  if (!Text.empty() && Settings.Refused) {
    try {
      Settings.Refused(Text);
    } catch (...) {
      // A report that fails must not end the accept loop.
    }
  }
  ::close(Fd);
  return false;
}

void TTcpServer::TImpl::List(TReading& Connection) {
  const bool WasEmpty = Reading.empty();
  Connection.At = Reading.insert(Reading.end(), &Connection);
  Connection.Listed = true;
  if (WasEmpty) {
    ArmDeadline();
  }
}

void TTcpServer::TImpl::Unlist(TReading& Connection) {
  if (Connection.Listed) {
    Reading.erase(Connection.At);
    Connection.Listed = false;
  }
}

// Closes a connection being read at once (its descriptor is free again); its read then ends.
void TTcpServer::TImpl::Evict(TReading& Connection) {
  Unlist(Connection);
  asio::error_code Ignored;
  Connection.Socket.close(Ignored);
  if (Connection.Counted) {
    Connection.Counted = false;
    --*Open;
  }
}

// The timer runs for the oldest connection being read: the first whose time can run out.
void TTcpServer::TImpl::ArmDeadline() {
  if (Settings.RequestTimeout.count() <= 0 || Reading.empty() || Stopping) {
    return;
  }
  Deadline.expires_at(Reading.front()->Accepted + Settings.RequestTimeout);
  Deadline.async_wait([this](const asio::error_code& Error) {
    if (!Error) {
      CloseExpired();
    }
  });
}

void TTcpServer::TImpl::CloseExpired() {
  const TClock::time_point Now = TClock::now();
  while (!Reading.empty() && Reading.front()->Accepted + Settings.RequestTimeout <= Now) {
    Evict(*Reading.front());
  }
  ArmDeadline();
}

TTcpServer::TImpl::TReceived TTcpServer::TImpl::Receive(int Fd, std::string& Input) {
  for (;;) {
    // Receive into the shared chunk. MSG_DONTWAIT makes this one receive non-blocking and
    // leaves the socket blocking for the answer's write.
    const ssize_t Got = ::recv(Fd, Scratch.data(), Scratch.size(), MSG_DONTWAIT);
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return TReceived::Waiting;
    }
    if (Got <= 0) {
      return TReceived::Ended;  // the peer closed before a NUL, or the connection broke
    }
    const std::size_t Searched = Input.size();
    Input.append(Scratch.data(), static_cast<std::size_t>(Got));
    const std::size_t Nul = Input.find('\0', Searched);
    // Too long: refused without waiting for the NUL.
    if (Nul == std::string::npos ? Input.size() > Settings.MaxRequestLength
                                 : Nul > Settings.MaxRequestLength) {
      return TReceived::Ended;
    }
    if (Nul != std::string::npos) {
      // Bytes after the NUL are never a request: one connection carries one request.
      Input.resize(Nul);
      return TReceived::Complete;
    }
  }
}

void TTcpServer::TImpl::Admit(int Fd) {
  ++*Open;
  const TClock::time_point Accepted = TClock::now();
  // A new connection's request has usually arrived by the time it is accepted: it is read
  // and handed over at once, without registering the connection for events.
  std::string Input;
  switch (Receive(Fd, Input)) {
    case TReceived::Complete:
      HandOver(Fd, std::move(Input), Accepted);
      return;
    case TReceived::Ended:
      ::close(Fd);
      --*Open;
      return;
    case TReceived::Waiting:
      asio::co_spawn(Io, ReadRequest(Fd, std::move(Input), Accepted), asio::detached);
      return;
  }
}

void TTcpServer::TImpl::HandOver(int Fd, std::string Input, TClock::time_point Accepted) {
  TTcpRequest Request{std::move(Input), Accepted, std::make_unique<TTcpConnection>(Fd, Open)};
  try {
    Handler(std::move(Request));
  } catch (...) {
    // The callback's failure ends this connection only; it closed with the request.
  }
}

asio::awaitable<void> TTcpServer::TImpl::ReadRequest(int Fd, std::string Input,
                                                     TClock::time_point Accepted) {
  TReading Connection{tcp::socket(Io), Accepted, {}, false, true};
  // Whatever way this ends before the hand-over, the connection is closed and counted.
  struct TCloseGuard {
    TImpl& Server;
    TReading& Connection;
    bool HandedOver = false;
    ~TCloseGuard() {
      if (!HandedOver) {
        Server.Evict(Connection);
      }
    }
  } Guard{*this, Connection};

  asio::error_code Error;
  Connection.Socket.assign(Protocol, Fd, Error);
  if (Error) {
    ::close(Fd);
    co_return;
  }
  if (Stopping) {
    co_return;
  }
  List(Connection);
  for (;;) {
    // Waits for readability without a buffer: an idle connection holds none.
    co_await Connection.Socket.async_wait(tcp::socket::wait_read,
                                          asio::redirect_error(asio::use_awaitable, Error));
    if (Error || !Connection.Socket.is_open()) {
      co_return;  // closed by Stop, its time or lack of room; or broken
    }
    const TReceived Received = Receive(Connection.Socket.native_handle(), Input);
    if (Received == TReceived::Ended) {
      co_return;
    }
    if (Received == TReceived::Complete) {
      break;
    }
  }
  Unlist(Connection);
  Guard.HandedOver = true;
  HandOver(Connection.Socket.release(Error), std::move(Input), Accepted);
}

void TTcpServer::TImpl::Stop() {
  if (!ActiveFlag) {
    return;
  }
  ActiveFlag = false;
  // Stop accepting and close every connection still being read, on the I/O thread that
  // owns them; their reads then end and count them closed.
  std::promise<void> Done;
  asio::post(Io, [this, &Done] {
    Stopping = true;
    asio::error_code Ignored;
    Acceptor.close(Ignored);
    Deadline.cancel();
    while (!Reading.empty()) {
      Evict(*Reading.front());
    }
    Done.set_value();
  });
  Done.get_future().wait();
}

void TTcpServer::TImpl::Shutdown() {
  if (!Started) {
    return;
  }
  Stop();
  // Every read has ended and the acceptor is closed: the I/O thread runs out of work.
  Work.reset();
  IoThread.join();
}

TTcpServer::TTcpServer(TTcpServerSettings Settings, TRequestHandler Handler)
    : FImpl(std::make_unique<TImpl>(std::move(Settings), std::move(Handler))) {}

TTcpServer::~TTcpServer() {
  FImpl->Shutdown();
}

void TTcpServer::Start() {
  FImpl->Start();
}

void TTcpServer::Stop() {
  FImpl->Stop();
}

bool TTcpServer::Active() const {
  return FImpl->ActiveFlag;
}

int TTcpServer::Port() const {
  return FImpl->BoundPort;
}

std::size_t TTcpServer::OpenConnections() const {
  return *FImpl->Open;
}
