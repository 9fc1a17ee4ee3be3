// Asio's handler fences are std::atomic_thread_fence, which ThreadSanitizer does not model;
// GCC warns about each one.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include "platform/TcpSocketUnit.h"

#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace {

using asio::ip::tcp;

std::runtime_error SocketError(const asio::error_code& Error) {
  if (Error == asio::error::address_in_use) {
    return std::runtime_error("Could not bind socket. Address and port are already in use.");
  }
  return std::runtime_error(Error.message());
}

}  // namespace

void OpenListeningSocket(tcp::acceptor& Acceptor, const std::string& Address, int Port,
                         bool ReuseAddress, int Backlog) {
  asio::error_code Error;
  const auto Ip = asio::ip::make_address(Address, Error);
  if (Error) {
    throw SocketError(Error);
  }
  const tcp::endpoint Endpoint(Ip, static_cast<unsigned short>(Port));
  // Opened by hand so that the socket is close-on-exec and non-blocking from its first
  // moment (a batch of accepts after a wake-up must never block).
  const int Fd = ::socket(Endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          IPPROTO_TCP);
  if (Fd < 0) {
    throw SocketError(asio::error_code(errno, asio::error::get_system_category()));
  }
  Acceptor.assign(Endpoint.protocol(), Fd, Error);
  if (!Error) {
    Acceptor.set_option(tcp::acceptor::reuse_address(ReuseAddress), Error);
  }
  if (!Error) {
    Acceptor.bind(Endpoint, Error);
  }
  if (!Error) {
    Acceptor.listen(Backlog, Error);
  }
  if (Error) {
    asio::error_code Ignored;
    Acceptor.close(Ignored);
    throw SocketError(Error);
  }
}

int AcceptConnection(int ListeningFd) {
  for (;;) {
    const int Fd = ::accept4(ListeningFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (Fd >= 0) {
      return Fd;
    }
    // A connection reset while it waited in the queue is simply gone.
    if (errno != EINTR && errno != ECONNABORTED) {
      return errno == EWOULDBLOCK ? -EAGAIN : -errno;
    }
  }
}

std::optional<asio::ip::address_v4> PeerAddress(int Fd, std::string& Text) {
  Text.clear();
  tcp::endpoint Peer;
  socklen_t Length = static_cast<socklen_t>(Peer.capacity());
  if (::getpeername(Fd, Peer.data(), &Length) != 0) {
    return std::nullopt;
  }
  Peer.resize(Length);
  asio::ip::address Address = Peer.address();
  if (Address.is_v6() && Address.to_v6().is_v4_mapped()) {
    Address = asio::ip::make_address_v4(asio::ip::v4_mapped, Address.to_v6());
  }
  Text = Address.to_string();
  return Address.is_v4() ? std::optional(Address.to_v4()) : std::nullopt;
}
