/*
 * Opens one loopback TCP connection per client object and closes the socket before any throw that
 * follows its creation; the destructor closes it unless Reset already did so and set it to -1.
 * Send loops over partial sends. ReadAll collects bytes until end of stream, an error or the
 * receive time limit, and records a time-out in TimedOut. ServerHasRead combines this socket's
 * unacknowledged send queue with the server side's unread bytes from /proc/net/tcp, and
 * WaitUntilServerHasRead polls it. Exchange and ExchangeFrom wrap one send and read on a temporary
 * client, while FreePort and TSilentListener get ports by binding to port 0.
 */
#include "tests/support/TestClientUnit.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

TTestClient::TTestClient(int Port, int ReadLimitSeconds, const char* SourceAddress) {
  FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FSocket < 0) {
    throw std::runtime_error("socket failed");
  }
  // SO_RCVTIMEO makes each recv in ReadAll fail with EAGAIN or EWOULDBLOCK after ReadLimitSeconds
  // without data, and ReadAll reports that through TimedOut.
  timeval Limit{ReadLimitSeconds, 0};
  setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof Limit);
  // Binding before connect fixes the client's source address, so the server sees the connection
  // come from SourceAddress; sin_port stays 0, so the kernel picks the port.
  if (SourceAddress != nullptr) {
    sockaddr_in Source{};
    Source.sin_family = AF_INET;
    // inet_pton returns 1 only for valid dotted IPv4 text, and the || short-circuits, so bind runs
    // only on a parsed address.
    if (inet_pton(AF_INET, SourceAddress, &Source.sin_addr) != 1 ||
        bind(FSocket, reinterpret_cast<sockaddr*>(&Source), sizeof Source) != 0) {
      close(FSocket);
      throw std::runtime_error(std::string("cannot bind the client to ") + SourceAddress);
    }
  }
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
    // errno is saved before close, which may overwrite it; on Linux the message carries 111
    // (ECONNREFUSED) when nothing listens on the port.
    const int Error = errno;
    close(FSocket);
    throw std::runtime_error("connect failed: " + std::to_string(Error));
  }
}

TTestClient::~TTestClient() {
  // Reset leaves FSocket at -1, so the descriptor is closed at most once.
  if (FSocket >= 0) {
    close(FSocket);
  }
}

bool TTestClient::Send(std::string_view Bytes) {
  while (!Bytes.empty()) {
    // send may take only part of the bytes, so the loop drops what went out and sends the rest.
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE, so Send
    // returns false rather than ending the test process; a result of 0 also returns false.
    const ssize_t Sent = send(FSocket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
    if (Sent <= 0) {
      return false;
    }
    Bytes.remove_prefix(static_cast<std::size_t>(Sent));
  }
  return true;
}

// A half-close: the server reads end of stream while this client can still ReadAll the answer.
void TTestClient::ShutdownWrite() {
  shutdown(FSocket, SHUT_WR);
}

void TTestClient::Reset() {
  // l_onoff 1 with l_linger 0 makes close discard unsent data and send an RST instead of the
  // normal FIN.
  const linger Abort{1, 0};
  setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
  close(FSocket);
  // -1 keeps the destructor from closing a descriptor number that may since have been reused.
  FSocket = -1;
}

std::string TTestClient::ReadAll() {
  std::string Received;
  char Buffer[65536];
  for (;;) {
    // 0 means the server closed its side; a negative count is either the SO_RCVTIMEO limit or
    // another error such as a reset, and each ends the read with what has arrived.
    const ssize_t Count = recv(FSocket, Buffer, sizeof Buffer, 0);
    if (Count > 0) {
      Received.append(Buffer, static_cast<std::size_t>(Count));
      continue;
    }
    // Only a time-out sets TimedOut, and nothing here clears it, so once set it stays true through
    // later reads.
    if (Count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      TimedOut = true;
    }
    return Received;
  }
}

bool TTestClient::ServerHasRead() const {
  int Unacknowledged = 0;
  // SIOCOUTQ gives the bytes in this socket's send queue that the peer's kernel has not yet
  // acknowledged; any left, or a failed ioctl, means the server cannot have read them all.
  if (ioctl(FSocket, SIOCOUTQ, &Unacknowledged) != 0 || Unacknowledged > 0) {
    return false;
  }
  sockaddr_in Local{};
  sockaddr_in Peer{};
  socklen_t Length = sizeof Local;
  // Local is this client's address and Peer the server's; the server's row in the table has them
  // the other way round.
  getsockname(FSocket, reinterpret_cast<sockaddr*>(&Local), &Length);
  Length = sizeof Peer;
  getpeername(FSocket, reinterpret_cast<sockaddr*>(&Peer), &Length);
  // The server's side: local port the server's, remote port ours. Columns: "sl local
  // remote st tx_queue:rx_queue ...", ports in hex.
  std::ifstream Table("/proc/net/tcp");
  std::string Line;
  // Skips the header line.
  std::getline(Table, Line);
  while (std::getline(Table, Line)) {
    unsigned LocalPort = 0;
    unsigned RemotePort = 0;
    unsigned long Unread = 0;
    // The %* conversions skip everything except the two ports and rx_queue, which counts the bytes
    // the server side has received but not read. Addresses are ignored, so the port pair alone
    // picks the row: a server on port 8080 and a client on 40000 match a row with local port 1F90
    // and remote port 9C40.
    if (std::sscanf(Line.c_str(), "%*d: %*8x:%x %*8x:%x %*x %*x:%lx", &LocalPort, &RemotePort,
                    &Unread) == 3 &&
        LocalPort == ntohs(Peer.sin_port) && RemotePort == ntohs(Local.sin_port)) {
      return Unread == 0;
    }
  }
  return true;  // the server closed its side: it read, or refused, what it wanted
}

bool TTestClient::WaitUntilServerHasRead(std::chrono::seconds Limit) const {
  const auto Deadline = std::chrono::steady_clock::now() + Limit;
  while (!ServerHasRead()) {
    if (std::chrono::steady_clock::now() > Deadline) {
      return false;
    }
    // Polls once per millisecond, and the deadline is checked only after a failed check, so a
    // server that has already read gives true even when Limit is zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Ignores the result of Send and reads until the server closes or the default 20-second limit
// passes; the client closes as it leaves scope.
std::string Exchange(int Port, std::string_view Bytes) {
  TTestClient Client(Port);
  Client.Send(Bytes);
  return Client.ReadAll();
}

std::string ExchangeFrom(const char* Source, int Port, std::string_view Bytes) {
  // The 20 repeats the constructor's default read limit; it has to be written because
  // SourceAddress comes after it.
  TTestClient Client(Port, 20, Source);
  Client.Send(Bytes);
  return Client.ReadAll();
}

int FreePort() {
  // Binding port 0 lets the kernel pick a free ephemeral port, which getsockname reads back; once
  // the socket closes, another process may take the port before the test binds it.
  const int Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_ANY);
  bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
  socklen_t Length = sizeof Address;
  getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
  close(Socket);
  return ntohs(Address.sin_port);
}

TSilentListener::TSilentListener(const char* Address)
    : FSocket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in Local{};
  Local.sin_family = AF_INET;
  socklen_t Size = sizeof Local;
  // Each step runs only if the ones before it succeeded. The backlog of 8 lets connections
  // complete in the kernel although accept is never called, and getsockname reads back the port
  // the kernel chose, since Local held port 0 for the bind.
  if (FSocket < 0 || inet_pton(AF_INET, Address, &Local.sin_addr) != 1 ||
      bind(FSocket, reinterpret_cast<sockaddr*>(&Local), Size) != 0 || listen(FSocket, 8) != 0 ||
      getsockname(FSocket, reinterpret_cast<sockaddr*>(&Local), &Size) != 0) {
    // The socket itself may have failed to open, so it is closed only when valid.
    if (FSocket >= 0) {
      close(FSocket);
    }
    throw std::runtime_error(std::string("cannot listen on ") + Address);
  }
  FPort = ntohs(Local.sin_port);
}

TSilentListener::~TSilentListener() {
  // The constructor either throws or leaves a valid socket, so there is always one to close here.
  close(FSocket);
}
