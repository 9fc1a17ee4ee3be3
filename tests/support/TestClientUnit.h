// A plain blocking TCP client for the tests of the listener and the programs: sends raw
// bytes, reads everything the server sends until it closes. Every read has a time limit so
// a server that never closes fails the test instead of hanging it. Its socket is
// close-on-exec like every socket of the programs, so a test can check that none is not.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

class TTestClient {
 public:
  // Connects to 127.0.0.1:Port, from SourceAddress when given (another loopback address such
  // as "127.0.0.2"); throws when it cannot.
  explicit TTestClient(int Port, int ReadLimitSeconds = 20, const char* SourceAddress = nullptr);
  ~TTestClient();
  TTestClient(const TTestClient&) = delete;
  TTestClient& operator=(const TTestClient&) = delete;

  // Sends every byte; false when the server has already closed the connection.
  bool Send(std::string_view Bytes);
  void ShutdownWrite();
  // Ends the connection with a reset (RST), as a client that gives up without a goodbye.
  void Reset();

  // Everything received until the server closes (or resets) the connection.
  std::string ReadAll();

  // Whether the server has read every byte sent so far: the server's kernel acknowledged
  // them all, and the server's side of the connection holds none unread (or is gone).
  // What a server does with a request the moment it has read it can thus be put in order
  // with what the test does next, without guessing at times.
  bool ServerHasRead() const;
  // Waits until ServerHasRead (false after Limit).
  bool WaitUntilServerHasRead(std::chrono::seconds Limit = std::chrono::seconds(20)) const;

  // Whether the last ReadAll ended on its time limit rather than on a close.
  bool TimedOut = false;

 private:
  int FSocket = -1;
};

// One request on a new connection: sends the bytes and returns everything answered.
std::string Exchange(int Port, std::string_view Bytes);
// The same from the loopback address Source (e.g. "127.0.0.2").
std::string ExchangeFrom(const char* Source, int Port, std::string_view Bytes);

// A port that was free a moment ago (bound to 0, read back, closed).
int FreePort();

// A socket listening at a port the system picked that never accepts, closed with the
// object: a port already in use for a listener that must fail to start, or a host that never
// answers (a connection is made, nothing is ever said). Address is the IPv4 address it
// listens on ("0.0.0.0": all of them). Throws std::runtime_error when it cannot listen.
class TSilentListener {
 public:
  explicit TSilentListener(const char* Address = "127.0.0.1");
  ~TSilentListener();
  TSilentListener(const TSilentListener&) = delete;
  TSilentListener& operator=(const TSilentListener&) = delete;

  int Port() const { return FPort; }

 private:
  int FSocket;
  int FPort = 0;
};
