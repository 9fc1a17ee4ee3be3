#include "client/ClientTransportUnit.h"

#include <asio.hpp>
#include <optional>
#include <utility>

namespace {

using asio::ip::tcp;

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
  co_await asio::async_connect(Socket, Endpoints, asio::redirect_error(asio::use_awaitable, Error));
  if (Error) {
    co_return Error.message();
  }
  co_return std::nullopt;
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
