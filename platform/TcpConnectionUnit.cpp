#include "platform/TcpConnectionUnit.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace {

// How long writing an answer may wait for a client that does not read: answers are small,
// so only a client that stopped reading long ago fills the buffers.
constexpr int WriteTimeLimitMs = 10'000;

}  // namespace

TTcpConnection::TTcpConnection(int Fd, std::shared_ptr<std::atomic<std::size_t>> Open)
    : FFd(Fd), FOpen(std::move(Open)) {}

TTcpConnection::~TTcpConnection() {
  ::shutdown(FFd, SHUT_WR);
  ::close(FFd);
  --*FOpen;
}

void TTcpConnection::Write(std::string_view Bytes) {
  while (!Bytes.empty()) {
    // MSG_NOSIGNAL: a client that has gone gives an error, not SIGPIPE. An answer fits the
    // socket's buffer at once; only a client that does not read makes it wait.
    const ssize_t Sent = ::send(FFd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (Sent < 0 && errno == EINTR) {
      continue;
    }
    if (Sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd Poll{FFd, POLLOUT, 0};
      if (::poll(&Poll, 1, WriteTimeLimitMs) > 0) {
        continue;
      }
      throw EConnectionError("cannot write to the client: it does not read");
    }
    if (Sent <= 0) {
      throw EConnectionError(std::string("cannot write to the client: ") +
                             (Sent < 0 ? std::strerror(errno) : "nothing written"));
    }
    Bytes.remove_prefix(static_cast<std::size_t>(Sent));
  }
}

bool TTcpConnection::Gone() {
  pollfd Poll{FFd, POLLIN | POLLRDHUP, 0};
  return ::poll(&Poll, 1, 0) > 0 && (Poll.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}
