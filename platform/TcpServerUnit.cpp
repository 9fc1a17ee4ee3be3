// Asio's handler fences are std::atomic_thread_fence, which ThreadSanitizer does not model;
// GCC warns about each one. The scheduler's own locks order the handlers, so the warning
// says nothing about this code.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include "platform/TcpServerUnit.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <list>
#include <stdexcept>
#include <utility>

#include "platform/TcpConnectionUnit.h"

namespace {

using asio::ip::tcp;
using TClock = std::chrono::steady_clock;

const char* const AddressInUseText = "Could not bind socket. Address and port are already in use.";

std::runtime_error SocketError(const asio::error_code& Error) {
  if (Error == asio::error::address_in_use) {
    return std::runtime_error(AddressInUseText);
  }
  return std::runtime_error(Error.message());
}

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
  void Listen();

  asio::awaitable<void> AcceptLoop();
  bool MakeRoom(int Fd);
  int AcceptOne();
  bool Admitted(int Fd);
  asio::awaitable<void> ReadRequest(int Fd);
  void List(TReading& Connection);
  void Unlist(TReading& Connection);
  void Evict(TReading& Connection);
  void ArmDeadline();
  void CloseExpired();
};

void TTcpServer::TImpl::Listen() {
  asio::error_code Error;
  const auto Address = asio::ip::make_address(Settings.Address, Error);
  if (Error) {
    throw SocketError(Error);
  }
  const tcp::endpoint Endpoint(Address, static_cast<unsigned short>(Settings.Port));
  // Opened by hand so that the socket is close-on-exec and non-blocking from its first
  // moment (a batch of accepts after a wake-up must never block).
  const int Fd = ::socket(Endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          IPPROTO_TCP);
  if (Fd < 0) {
    throw SocketError(asio::error_code(errno, asio::error::get_system_category()));
  }
  Acceptor.assign(Endpoint.protocol(), Fd, Error);
  if (!Error) {
    Acceptor.set_option(tcp::acceptor::reuse_address(Settings.ReuseAddress), Error);
  }
  if (!Error) {
    Acceptor.bind(Endpoint, Error);
  }
  if (!Error) {
    Acceptor.listen(Settings.Backlog, Error);
  }
  if (Error) {
    asio::error_code Ignored;
    Acceptor.close(Ignored);
    throw SocketError(Error);
  }
}

void TTcpServer::TImpl::Start() {
  if (Started) {
    throw std::logic_error("TTcpServer::Start called twice");
  }
  Listen();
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
        ++*Open;
        asio::co_spawn(Io, ReadRequest(Fd), asio::detached);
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
    const int Fd = ::accept4(Acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (Fd >= 0) {
      return Fd;
    }
    const int Error = errno == EWOULDBLOCK ? EAGAIN : errno;
    if (Error == EINTR || Error == ECONNABORTED) {
      continue;
    }
    if ((Error == EMFILE || Error == ENFILE) && !Reading.empty()) {
      Evict(*Reading.front());
      continue;
    }
    return -Error;
  }
}

// Whether the client may be served; a connection refused is closed here, unread.
bool TTcpServer::TImpl::Admitted(int Fd) {
  const TClientFilter& Filter = Settings.AllowedClients;
  if (Filter.AllowsAll()) {
    return true;
  }
  sockaddr_storage Peer{};
  socklen_t Length = sizeof Peer;
  bool Allowed = false;
  std::string Text;
  if (::getpeername(Fd, reinterpret_cast<sockaddr*>(&Peer), &Length) == 0) {
    asio::ip::address Address;
    if (Peer.ss_family == AF_INET) {
      const auto& V4 = reinterpret_cast<const sockaddr_in&>(Peer);
      Address = asio::ip::address_v4(ntohl(V4.sin_addr.s_addr));
    } else if (Peer.ss_family == AF_INET6) {
      const auto& V6 = reinterpret_cast<const sockaddr_in6&>(Peer);
      asio::ip::address_v6::bytes_type Bytes;
      std::memcpy(Bytes.data(), V6.sin6_addr.s6_addr, Bytes.size());
      Address = asio::ip::address_v6(Bytes);
    }
    if (Address.is_v6() && Address.to_v6().is_v4_mapped()) {
      Address = asio::ip::make_address_v4(asio::ip::v4_mapped, Address.to_v6());
    }
    Allowed = Address.is_v4() && Filter.Allows(Address.to_v4().to_uint());
    Text = Address.to_string();
  }
  if (!Allowed) {
    if (!Text.empty() && Settings.Refused) {
      try {
        Settings.Refused(Text);
      } catch (...) {
        // A report that fails must not end the accept loop.
      }
    }
    ::close(Fd);
  }
  return Allowed;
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

asio::awaitable<void> TTcpServer::TImpl::ReadRequest(int Fd) {
  TReading Connection{tcp::socket(Io), TClock::now(), {}, false, true};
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

  asio::error_code Assigned;
  Connection.Socket.assign(Protocol, Fd, Assigned);
  if (Assigned) {
    ::close(Fd);
    co_return;
  }
  if (Stopping) {
    co_return;
  }
  List(Connection);
  std::string Input;
  std::size_t Nul = std::string::npos;
  while (Nul == std::string::npos) {
    // Receive into the shared chunk; only when nothing is there yet, wait for readability
    // without a buffer. A new connection's request has usually arrived by the time it is
    // accepted, so it is read without a trip through epoll. MSG_DONTWAIT makes this one
    // receive non-blocking and leaves the socket blocking for the answer's write.
    const ssize_t Got =
        ::recv(Connection.Socket.native_handle(), Scratch.data(), Scratch.size(), MSG_DONTWAIT);
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      asio::error_code Error;
      co_await Connection.Socket.async_wait(tcp::socket::wait_read,
                                            asio::redirect_error(asio::use_awaitable, Error));
      if (Error || !Connection.Socket.is_open()) {
        co_return;  // closed by Stop, its time or lack of room; or broken
      }
      continue;
    }
    if (Got <= 0) {
      co_return;  // the peer closed before a NUL, or the connection broke
    }
    const std::size_t Searched = Input.size();
    Input.append(Scratch.data(), static_cast<std::size_t>(Got));
    Nul = Input.find('\0', Searched);
    // Too long: refused without waiting for the NUL.
    if (Nul == std::string::npos ? Input.size() > Settings.MaxRequestLength
                                 : Nul > Settings.MaxRequestLength) {
      co_return;
    }
  }
  // Bytes after the NUL are never a request: one connection carries one request.
  Input.resize(Nul);
  Unlist(Connection);
  Guard.HandedOver = true;
  asio::error_code Ignored;
  const int Handed = Connection.Socket.release(Ignored);
  TTcpRequest Request{std::move(Input), Connection.Accepted,
                      std::make_unique<TTcpConnection>(Handed, Open)};
  try {
    Handler(std::move(Request));
  } catch (...) {
    // The callback's failure ends this connection only; it closed with the request.
  }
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
