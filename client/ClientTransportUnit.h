// The client's side of one connection to the door-lock port: connect, send one request,
// read up to the NUL that ends the answer, all within one time-out.
//
// Blocking calls for the one thread of the program; each call has a network context of its
// own and leaves nothing open behind it. Failures are results, never exceptions.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

struct TServiceAddress {
  std::string Host = "127.0.0.1";  // a name or an IPv4/IPv6 address
  int Port = 8886;
};

enum class TTransportOutcome {
  Answered,          // the bytes up to the first NUL arrived (ping: the port accepted)
  ClosedUnanswered,  // the service closed the connection without sending a byte
  CutOff,            // bytes arrived, but the connection ended before their NUL
  Overlong,          // more than MaxAnswerLength bytes and no NUL: no answer of the service
  NotConnected,      // the name did not resolve, or the connection was refused or unreachable
  TimedOut,          // not connected, or no whole answer, when the time-out ran out
};

struct TTransportResult {
  TTransportOutcome Outcome = TTransportOutcome::TimedOut;
  // Answered: the answer's bytes without the NUL. CutOff, Overlong: what had arrived.
  std::string Answer;
  // NotConnected: the system's reason. TimedOut: whether a connection had been made.
  std::string Error;
  bool Connected = false;
};

// The service answers with a few hundred bytes; a peer sending this much without a NUL is
// something else, and the client stops reading rather than hold whatever it sends.
inline constexpr std::size_t MaxAnswerLength = 65536;

// Connects, sends Request (the whole framed request, NUL included) and reads the answer.
// A connection the service closes (or resets) while the request is still being written is
// read to its end all the same: that is how the service refuses a request.
TTransportResult ExchangeRequest(const TServiceAddress& Address, std::string_view Request,
                                 std::chrono::milliseconds Timeout);

// Connects and closes again without sending a byte; Answered when the port accepted.
TTransportResult ProbeService(const TServiceAddress& Address, std::chrono::milliseconds Timeout);
