#include "platform/TcpConnectionUnit.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace {

// How long writing an answer may block on a client that does not read: answers are small,
// so only a client that stopped reading long ago fills the buffers.
constexpr timeval WriteTimeLimit{10, 0};

}  // namespace

TTcpConnection::TTcpConnection(int Fd, std::shared_ptr<std::atomic<std::size_t>> Open)
    : FFd(Fd), FOpen(std::move(Open)) {
  setsockopt(FFd, SOL_SOCKET, SO_SNDTIMEO, &WriteTimeLimit, sizeof WriteTimeLimit);
}

TTcpConnection::~TTcpConnection() {
  ::shutdown(FFd, SHUT_WR);
  ::close(FFd);
  --*FOpen;
}

void TTcpConnection::Write(std::string_view Bytes) {
  while (!Bytes.empty()) {
    // MSG_NOSIGNAL: a client that has gone gives an error, not SIGPIPE.
    const ssize_t Sent = ::send(FFd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
    if (Sent < 0 && errno == EINTR) {
      continue;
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
