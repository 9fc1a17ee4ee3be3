// Asio's handler fences are std::atomic_thread_fence, which ThreadSanitizer does not model;
// GCC warns about each one. The scheduler's own locks order the handlers, so the warning
// says nothing about this code.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include "platform/TcpServerUnit.h"

#include <sys/socket.h>

#include <algorithm>
#include <asio.hpp>
#include <cerrno>
#include <future>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace {

using asio::ip::tcp;

const char* const AddressInUseText = "Could not bind socket. Address and port are already in use.";
const char* const StopTimeoutText = "Terminate Thread Timeout";

std::runtime_error SocketError(const asio::error_code& Error) {
  if (Error == asio::error::address_in_use) {
    return std::runtime_error(AddressInUseText);
  }
  return std::runtime_error(Error.message());
}

// The connection as the callback sees it: a blocking write on the worker's thread.
class TTcpConnection : public TConnection {
 public:
  explicit TTcpConnection(tcp::socket& Socket) : FSocket(Socket) {}

  void Write(std::string_view Bytes) override {
    asio::error_code Error;
    // Asio sends with MSG_NOSIGNAL: a client that has gone gives an error, not SIGPIPE.
    asio::write(FSocket, asio::buffer(Bytes.data(), Bytes.size()), Error);
    if (Error) {
      throw EConnectionError(Error.message());
    }
  }

 private:
  tcp::socket& FSocket;
};

}  // namespace

struct TTcpServer::TImpl {
  // A request read in full, waiting for or held by a worker.
  struct TJob {
    tcp::socket Socket;
    std::string Request;
    TTicketLock::TTicket Place;  // its place in Settings.Line, taken when it was read
  };

  TImpl(TTcpServerSettings Settings, TRequestHandler Handler)
      : Settings(std::move(Settings)), Handler(std::move(Handler)) {}

  const TTcpServerSettings Settings;
  const TRequestHandler Handler;

  // Declared first so it goes last: the acceptor and every socket belong to it.
  asio::io_context Io{1};
  asio::executor_work_guard<asio::io_context::executor_type> Work{Io.get_executor()};
  tcp::acceptor Acceptor{Io};
  std::thread IoThread;
  std::vector<std::thread> Workers;

  // Used on the I/O thread only.
  bool Stopping = false;
  std::unordered_set<tcp::socket*> Reading;  // connections whose request is being read
  // One receive chunk shared by every read: reads run one at a time on the I/O thread, and
  // an idle connection then holds no buffer of its own.
  std::vector<char> Scratch;

  // Owner thread only.
  bool Started = false;
  bool ActiveFlag = false;
  int BoundPort = 0;

  mutable std::mutex Lock;           // guards the fields below
  std::condition_variable JobReady;  // a job was queued, or the workers are to quit
  std::condition_variable Closed;    // Open went down
  std::deque<std::unique_ptr<TJob>> Jobs;
  std::size_t Open = 0;  // accepted and not yet closed
  bool Closing = false;  // Stop has begun: no job is queued any more
  bool QuitWorkers = false;

  void Start();
  void Stop();
  void Shutdown();

  asio::awaitable<void> AcceptLoop();
  bool Admitted(tcp::socket& Socket);
  void Spawn(tcp::socket Socket);
  asio::awaitable<void> ReadRequest(tcp::socket Socket);
  void HandOver(tcp::socket Socket, std::string Request);
  void CountClosed(std::size_t Count);
  void WorkerLoop();
  void Serve(TJob& Job);
};

void TTcpServer::TImpl::Start() {
  if (Started) {
    throw std::logic_error("TTcpServer::Start called twice");
  }
  asio::error_code Error;
  const auto Address = asio::ip::make_address(Settings.Address, Error);
  if (Error) {
    throw SocketError(Error);
  }
  const tcp::endpoint Endpoint(Address, static_cast<unsigned short>(Settings.Port));
  // Opened step by step so that address reuse is exactly as set.
  Acceptor.open(Endpoint.protocol(), Error);
  if (!Error) {
    Acceptor.set_option(tcp::acceptor::reuse_address(Settings.ReuseAddress), Error);
  }
  if (!Error) {
    Acceptor.bind(Endpoint, Error);
  }
  if (!Error) {
    Acceptor.listen(Settings.Backlog, Error);
  }
  if (!Error) {
    Acceptor.non_blocking(true, Error);  // the batch after a wake-up must never block
  }
  if (Error) {
    asio::error_code Ignored;
    Acceptor.close(Ignored);
    throw SocketError(Error);
  }
  BoundPort = Acceptor.local_endpoint().port();
  Scratch.resize(Settings.ReceiveChunk);
  Started = true;
  ActiveFlag = true;

  asio::co_spawn(Io, AcceptLoop(), asio::detached);
  IoThread = std::thread([this] { Io.run(); });
  for (int I = 0; I < std::max(1, Settings.Workers); ++I) {
    Workers.emplace_back([this] { WorkerLoop(); });
  }
}

asio::awaitable<void> TTcpServer::TImpl::AcceptLoop() {
  for (;;) {
    asio::error_code Error;
    tcp::socket Socket =
        co_await Acceptor.async_accept(asio::redirect_error(asio::use_awaitable, Error));
    if (Stopping || Error == asio::error::operation_aborted) {
      co_return;
    }
    if (Error) {
      // Out of descriptors and the like: give open connections a moment to close instead of
      // spinning on a listen queue that cannot be emptied.
      asio::steady_timer Pause(Io, std::chrono::milliseconds(50));
      co_await Pause.async_wait(asio::redirect_error(asio::use_awaitable, Error));
      if (Stopping) {
        co_return;
      }
      continue;
    }
    Spawn(std::move(Socket));
    // Take what else is queued, but only a bounded batch: draining the listen queue to the
    // end would starve the reads of connections already open. The next async_accept
    // completes through the back of the handler queue, after the reads that are ready.
    for (std::size_t I = 1; I < Settings.AcceptBatch; ++I) {
      tcp::socket Next(Io);
      Acceptor.accept(Next, Error);
      if (Error) {
        break;
      }
      Spawn(std::move(Next));
    }
  }
}

// Whether the client may be served; a connection refused is closed here, unread.
bool TTcpServer::TImpl::Admitted(tcp::socket& Socket) {
  const TClientFilter& Filter = Settings.AllowedClients;
  if (Filter.AllowsAll()) {
    return true;
  }
  asio::error_code Error;
  const tcp::endpoint Peer = Socket.remote_endpoint(Error);
  asio::ip::address Address = Peer.address();
  if (!Error && Address.is_v6() && Address.to_v6().is_v4_mapped()) {
    Address = asio::ip::make_address_v4(asio::ip::v4_mapped, Address.to_v6());
  }
  if (!Error && Address.is_v4() && Filter.Allows(Address.to_v4().to_uint())) {
    return true;
  }
  if (!Error && Settings.Refused) {
    try {
      Settings.Refused(Address.to_string());
    } catch (...) {
      // A report that fails must not end the accept loop.
    }
  }
  asio::error_code Ignored;
  Socket.close(Ignored);
  return false;
}

void TTcpServer::TImpl::Spawn(tcp::socket Socket) {
  if (!Admitted(Socket)) {
    return;
  }
  {
    std::lock_guard Guard(Lock);
    ++Open;
  }
  asio::co_spawn(Io, ReadRequest(std::move(Socket)), asio::detached);
}

asio::awaitable<void> TTcpServer::TImpl::ReadRequest(tcp::socket Socket) {
  // Whatever way this ends, the connection is counted closed unless a worker took it.
  struct TCloseGuard {
    TImpl& Server;
    tcp::socket* Socket;
    bool HandedOver = false;
    ~TCloseGuard() {
      Server.Reading.erase(Socket);
      if (!HandedOver) {
        asio::error_code Ignored;
        Socket->close(Ignored);
        Server.CountClosed(1);
      }
    }
  } Guard{*this, &Socket};

  if (Stopping) {
    co_return;
  }
  Reading.insert(&Socket);

  std::string Input;
  std::size_t RequestLength = 0;
  for (;;) {
    // Receive into the shared chunk; only when nothing is there yet, wait for readability
    // without a buffer. A new connection's request has usually arrived by the time it is
    // accepted, so it is read without a trip through epoll. MSG_DONTWAIT makes this one
    // receive non-blocking and leaves the socket blocking for the worker's write: no mode
    // switches (two system calls) per request.
    const ssize_t Got =
        ::recv(Socket.native_handle(), Scratch.data(), Scratch.size(), MSG_DONTWAIT);
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      asio::error_code Error;
      co_await Socket.async_wait(tcp::socket::wait_read,
                                 asio::redirect_error(asio::use_awaitable, Error));
      if (Error) {
        co_return;  // closed by Stop, or broken
      }
      continue;
    }
    if (Got <= 0) {
      co_return;  // the peer closed before a NUL, or the connection broke
    }
    const auto Received = static_cast<std::size_t>(Got);
    const std::size_t Searched = Input.size();
    Input.append(Scratch.data(), Received);
    const std::size_t Nul = Input.find('\0', Searched);
    if (Nul == std::string::npos) {
      if (Input.size() > Settings.MaxRequestLength) {
        co_return;  // too long: refused without waiting for the NUL
      }
      continue;
    }
    if (Nul > Settings.MaxRequestLength) {
      co_return;
    }
    RequestLength = Nul;
    break;
  }
  // Bytes after the NUL are never a request: one connection carries one request.
  Input.resize(RequestLength);
  Reading.erase(&Socket);
  Guard.HandedOver = true;
  HandOver(std::move(Socket), std::move(Input));
}

void TTcpServer::TImpl::HandOver(tcp::socket Socket, std::string Request) {
  asio::error_code Ignored;
  auto Job = std::make_unique<TJob>(TJob{std::move(Socket), std::move(Request), {}});
  {
    std::lock_guard Guard(Lock);
    if (!Closing) {
      // The place is taken in the order the jobs are queued, and the workers take the jobs
      // in that order: a worker never waits for a place that is still in the queue.
      if (Settings.Line != nullptr) {
        Job->Place = Settings.Line->Take();
      }
      Jobs.push_back(std::move(Job));
    }
  }
  if (Job) {
    // Stop has begun: the request was never started, close it unanswered.
    Job->Socket.close(Ignored);
    CountClosed(1);
    return;
  }
  JobReady.notify_one();
}

void TTcpServer::TImpl::CountClosed(std::size_t Count) {
  {
    std::lock_guard Guard(Lock);
    Open -= Count;
  }
  Closed.notify_all();
}

void TTcpServer::TImpl::WorkerLoop() {
  for (;;) {
    std::unique_ptr<TJob> Job;
    {
      std::unique_lock Guard(Lock);
      JobReady.wait(Guard, [this] { return QuitWorkers || !Jobs.empty(); });
      if (Jobs.empty()) {
        return;
      }
      Job = std::move(Jobs.front());
      Jobs.pop_front();
    }
    Serve(*Job);
    Job.reset();
    CountClosed(1);
  }
}

void TTcpServer::TImpl::Serve(TJob& Job) {
  {
    TTcpConnection Connection(Job.Socket);
    try {
      Handler(Job.Request, Job.Place, Connection);
    } catch (...) {
      // The callback's failure ends this connection only; it is closed below as always.
    }
  }
  Job.Place.Release();  // those behind in the line need not wait for the close
  asio::error_code Ignored;
  Job.Socket.shutdown(tcp::socket::shutdown_send, Ignored);
  Job.Socket.close(Ignored);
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
    for (tcp::socket* Socket : Reading) {
      Socket->close(Ignored);
    }
    Done.set_value();
  });
  Done.get_future().wait();

  // Requests read but not yet started have done nothing: close them unanswered. A request
  // already in the callback may be writing a card; it finishes and sends its answer.
  std::deque<std::unique_ptr<TJob>> Queued;
  {
    std::lock_guard Guard(Lock);
    Closing = true;
    Queued.swap(Jobs);
  }
  const std::size_t Discarded = Queued.size();
  Queued.clear();
  CountClosed(Discarded);

  std::unique_lock Guard(Lock);
  for (int I = 0; I < Settings.StopWaits && Open > 0; ++I) {
    Closed.wait_for(Guard, Settings.StopWaitInterval, [this] { return Open == 0; });
  }
  if (Open > 0) {
    throw std::runtime_error(StopTimeoutText);
  }
}

void TTcpServer::TImpl::Shutdown() {
  if (!Started) {
    return;
  }
  try {
    Stop();
  } catch (const std::exception&) {
    // The time-out of an unattended stop: the joins below wait for the rest.
  }
  {
    std::lock_guard Guard(Lock);
    QuitWorkers = true;
  }
  JobReady.notify_all();
  for (std::thread& Worker : Workers) {
    Worker.join();
  }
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
  std::lock_guard Guard(FImpl->Lock);
  return FImpl->Open;
}
