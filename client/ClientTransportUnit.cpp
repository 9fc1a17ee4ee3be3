#include "client/ClientTransportUnit.h"

#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <cerrno>
#include <optional>
#include <utility>

namespace {

using asio::ip::tcp;

// Opens Socket for the endpoint's protocol, close-on-exec from its first moment.
asio::error_code Open(tcp::socket& Socket, const tcp::endpoint& Endpoint) {
  asio::error_code Error;
  Socket.close(Error);
  const int Fd = ::socket(Endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (Fd < 0) {
    return {errno, asio::error::get_system_category()};
  }
  Socket.assign(Endpoint.protocol(), Fd, Error);
  if (Error) {
    ::close(Fd);
  }
  return Error;
}

// Resolves and connects, trying each address the name gives in turn; nothing when connected.
asio::awaitable<std::optional<std::string>> Connect(tcp::socket& Socket,
                                                    const TServiceAddress& Address) {
  asio::error_code Error;
  tcp::resolver Resolver(Socket.get_executor());
  const tcp::resolver::results_type Endpoints = co_await Resolver.async_resolve(
      Address.Host, std::to_string(Address.Port), asio::redirect_error(asio::use_awaitable, Error));
  if (Error) {
    co_return Error.message();
  }
  Error = asio::error::host_not_found;
  for (const auto& Entry : Endpoints) {
    Error = Open(Socket, Entry.endpoint());
    if (!Error) {
      co_await Socket.async_connect(Entry.endpoint(),
                                    asio::redirect_error(asio::use_awaitable, Error));
    }
    if (!Error) {
      co_return std::nullopt;
    }
  }
  co_return Error.message();
}

asio::awaitable<void> Exchange(tcp::socket& Socket, TServiceAddress Address,
                               std::optional<std::string> Request, TTransportResult& Result) {
  if (std::optional<std::string> Error = co_await Connect(Socket, Address)) {
    Result.Outcome = TTransportOutcome::NotConnected;
    Result.Error = std::move(*Error);
    co_return;
  }
  Result.Connected = true;
  if (!Request) {
    Result.Outcome = TTransportOutcome::Answered;
    co_return;
  }

  asio::error_code Error;
  // Asio sends with MSG_NOSIGNAL, so a service that has closed gives an error, not SIGPIPE.
  // The error itself tells nothing: the read below finds out how the connection ended.
  co_await asio::async_write(Socket, asio::buffer(*Request),
                             asio::redirect_error(asio::use_awaitable, Error));

  std::string& Received = Result.Answer;
  char Chunk[4096];
  for (;;) {
    const std::size_t Count = co_await Socket.async_read_some(
        asio::buffer(Chunk), asio::redirect_error(asio::use_awaitable, Error));
    Received.append(Chunk, Count);
    if (const std::size_t Nul = Received.find('\0'); Nul != std::string::npos) {
      Received.resize(Nul);  // what follows the NUL is not part of the answer
      Result.Outcome = TTransportOutcome::Answered;
      co_return;
    }
    if (Received.size() > MaxAnswerLength) {
      Result.Outcome = TTransportOutcome::Overlong;
      co_return;
    }
    if (Error) {
      // End of stream or a reset: either way the service has closed the connection.
      Result.Outcome =
          Received.empty() ? TTransportOutcome::ClosedUnanswered : TTransportOutcome::CutOff;
      co_return;
    }
  }
}

TTransportResult Run(const TServiceAddress& Address, std::optional<std::string> Request,
                     std::chrono::milliseconds Timeout) {
  TTransportResult Result;
  bool Finished = false;
  asio::io_context Io(1);
  tcp::socket Socket(Io);
  asio::co_spawn(Io, Exchange(Socket, Address, std::move(Request), Result),
                 [&Finished](std::exception_ptr Failure) {
                   if (Failure) {
                     std::rethrow_exception(Failure);  // a fault of the client itself
                   }
                   Finished = true;
                 });
  Io.run_for(Timeout);
  if (!Finished) {
    Result.Outcome = TTransportOutcome::TimedOut;
    // Given up: the connection is reset, not closed, so the service sees that nobody waits
    // for the answer any more and does not write a card for a request that will be retried.
    asio::error_code Ignored;
    Socket.set_option(asio::socket_base::linger(true, 0), Ignored);
    Socket.close(Ignored);
  }
  return Result;
}

}  // namespace

TTransportResult ExchangeRequest(const TServiceAddress& Address, std::string_view Request,
                                 std::chrono::milliseconds Timeout) {
  return Run(Address, std::string(Request), Timeout);
}

TTransportResult ProbeService(const TServiceAddress& Address, std::chrono::milliseconds Timeout) {
  return Run(Address, std::nullopt, Timeout);
}
