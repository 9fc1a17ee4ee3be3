// The TCP server's descriptors at their source: the listening socket and accepted
// connections are close-on-exec from their first moment (no program the process starts
// inherits one, whatever thread starts it), and the peer of a connection is read back as
// an IPv4 address. Any thread may call these; each works on the descriptors it is given.
#pragma once

#include <asio.hpp>
#include <optional>
#include <string>

// Opens Acceptor on Address:Port, non-blocking, with SO_REUSEADDR as ReuseAddress says,
// and listens with Backlog. Throws std::runtime_error: "Could not bind socket. Address and
// port are already in use." when the port is taken, or the socket error's own text.
void OpenListeningSocket(asio::ip::tcp::acceptor& Acceptor, const std::string& Address, int Port,
                         bool ReuseAddress, int Backlog);

// One connection taken off the listen queue of the listening descriptor: its descriptor
// (blocking, close-on-exec), or the negated error (-EAGAIN when none waits).
int AcceptConnection(int ListeningFd);

// The client's address of a connected socket, with an IPv4-mapped IPv6 address taken as
// IPv4: its IPv4 value when it is one, and its text in Text (empty when unknown).
std::optional<asio::ip::address_v4> PeerAddress(int Fd, std::string& Text);
