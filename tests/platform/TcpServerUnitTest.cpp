// TTcpServer with a callback that echoes the request: framing, who is served, idle and slow
// clients and their time limit, making room when descriptors run short, connections kept
// by the callback, stopping, and close-on-exec sockets.
#include "platform/TcpServerUnit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/TestClientUnit.h"

using namespace std::chrono_literals;

namespace {

// The answer the echo callback writes for a request.
std::string EchoOf(std::string_view Request) {
  return "OK:" + std::string(Request) + std::string(1, '\0');
}

// Records every request the callback saw and answers with EchoOf at once; a request
// starting with "keep" is kept unanswered until AnswerKept, as the encoder's queue keeps a
// card operation; one starting with "throw" makes the callback fail.
class TEchoServer {
 public:
  explicit TEchoServer(TTcpServerSettings Settings = {}) {
    Settings.Address = "127.0.0.1";
    Settings.Port = 0;
    FServer = std::make_unique<TTcpServer>(Settings, [this](TTcpRequest Request) {
      std::lock_guard Guard(FLock);
      FRequests.push_back(Request.Bytes);
      if (Request.Bytes.starts_with("throw")) {
        throw std::runtime_error("callback failed");
      }
      if (Request.Bytes.starts_with("keep")) {
        FKept.push_back(std::move(Request));
        return;
      }
      Request.Connection->Write(EchoOf(Request.Bytes));
      ++Finished;
    });
    FServer->Start();
  }

  TTcpServer& Server() { return *FServer; }
  int Port() const { return FServer->Port(); }
  void Destroy() { FServer.reset(); }
  std::vector<std::string> Requests() {
    std::lock_guard Guard(FLock);
    return FRequests;
  }
  // The requests kept so far, taken out of the server's hands.
  std::vector<TTcpRequest> TakeKept() {
    std::lock_guard Guard(FLock);
    return std::move(FKept);
  }
  // Waits until the server holds Count open connections.
  bool WaitForOpen(std::size_t Count) {
    for (int I = 0; I < 1000; ++I) {
      if (FServer->OpenConnections() == Count) {
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::atomic<int> Finished = 0;

 private:
  std::mutex FLock;  // guards the fields below
  std::vector<std::string> FRequests;
  std::vector<TTcpRequest> FKept;
  std::unique_ptr<TTcpServer> FServer;
};

struct TFramingCase {
  const char* Name;
  std::vector<std::string> Pieces;  // sent one after another with a short pause between
  bool CloseSending;                // the client shuts down its sending side afterwards
  bool Handled;                     // the callback runs and answers
  std::string Request;              // what the callback receives
};

std::string Bytes(std::size_t Count, char Byte = 'a') {
  return std::string(Count, Byte);
}
std::string Nul() {
  return std::string(1, '\0');
}

const TFramingCase FramingCases[] = {
    {"exactly the limit", {Bytes(16384) + Nul()}, false, true, Bytes(16384)},
    {"limit reached in pieces",
     {Bytes(5000), Bytes(5000), Bytes(6384), Nul()},
     false,
     true,
     Bytes(16384)},
    {"one byte over the limit", {Bytes(16385) + Nul()}, false, false, ""},
    // The connection stays open: the server must refuse without waiting for a NUL.
    {"over the limit without a NUL", {Bytes(16385)}, false, false, ""},
    {"over the limit in pieces", {Bytes(10000), Bytes(10000)}, false, false, ""},
    {"empty request", {Nul()}, false, true, ""},
    {"peer closes before the NUL", {"<Door type=\"ReadCard\"/>"}, true, false, ""},
    {"nothing sent, peer closes", {}, true, false, ""},
    {"two requests on one connection", {"first" + Nul() + "second" + Nul()}, false, true, "first"},
    {"NUL in a later piece", {"ab", "c" + Nul()}, false, true, "abc"},
    {"CR LF kept", {"line 1\r\nline 2\r\n" + Nul()}, false, true, "line 1\r\nline 2\r\n"},
    {"bytes after the NUL beyond one receive chunk",
     {"x" + Nul() + Bytes(40000, 'b')},
     false,
     true,
     "x"},
    {"non-UTF-8 bytes passed through", {"\xC3\x28" + Nul()}, false, true, "\xC3\x28"},
};

TEST(TcpServerTest, FramingLimits) {
  TEchoServer Echo;
  int Expected = 0;
  for (const TFramingCase& Case : FramingCases) {
    SCOPED_TRACE(Case.Name);
    const auto Before = Echo.Requests().size();
    TTestClient Client(Echo.Port());
    for (std::size_t I = 0; I < Case.Pieces.size(); ++I) {
      if (I > 0) {
        std::this_thread::sleep_for(20ms);
      }
      Client.Send(Case.Pieces[I]);
    }
    if (Case.CloseSending) {
      Client.ShutdownWrite();
    }
    const std::string Answer = Client.ReadAll();
    EXPECT_FALSE(Client.TimedOut) << "the server did not close the connection";
    if (Case.Handled) {
      ++Expected;
      EXPECT_EQ(Answer, EchoOf(Case.Request));
      ASSERT_EQ(Echo.Requests().size(), Before + 1);
      EXPECT_EQ(Echo.Requests().back(), Case.Request);
    } else {
      EXPECT_EQ(Answer, "");
      EXPECT_EQ(Echo.Requests().size(), Before);
    }
  }
  EXPECT_EQ(Echo.Finished, Expected);
  EXPECT_TRUE(Echo.WaitForOpen(0));
}

struct TAllowedClientsCase {
  const char* List;
  bool FromOne;  // a client at 127.0.0.1 is served
  bool FromTwo;  // a client at 127.0.0.2 is served
};

const TAllowedClientsCase AllowedClientsCases[] = {
    {"", true, true},
    {"127.0.0.1", true, false},
    {"127.0.0.0/30", true, true},
    {" 10.0.0.0/8 , 127.0.0.2/32", false, true},
    {"192.168.0.0/16", false, false},
};

// A refused client has sent a whole request: the connection is closed without an answer,
// the callback never sees the request, and the refusal names the client's address.
TEST(TcpServerTest, AllowedClientsDecideWhoIsServed) {
  for (const TAllowedClientsCase& Case : AllowedClientsCases) {
    SCOPED_TRACE(std::string("AllowedClients=") + Case.List);
    std::mutex Lock;
    std::vector<std::string> Refused;
    TTcpServerSettings Settings;
    Settings.AllowedClients = TClientFilter::Parse(Case.List);
    Settings.Refused = [&](const std::string& Address) {
      std::lock_guard Guard(Lock);
      Refused.push_back(Address);
    };
    TEchoServer Echo(Settings);
    std::vector<std::string> Served, WantRefused;
    for (const auto& [Source, Allowed] :
         {std::pair{"127.0.0.1", Case.FromOne}, std::pair{"127.0.0.2", Case.FromTwo}}) {
      const std::string Request = std::string("from ") + Source;
      TTestClient Client(Echo.Port(), 20, Source);
      Client.Send(Request + Nul());
      EXPECT_EQ(Client.ReadAll(), Allowed ? EchoOf(Request) : "") << Source;
      EXPECT_FALSE(Client.TimedOut) << Source;
      (Allowed ? Served : WantRefused).push_back(Allowed ? Request : Source);
    }
    EXPECT_EQ(Echo.Requests(), Served);
    std::lock_guard Guard(Lock);
    EXPECT_EQ(Refused, WantRefused);
  }
}

TEST(TcpServerTest, CallbackFailureClosesOnlyItsConnection) {
  TEchoServer Echo;
  EXPECT_EQ(Exchange(Echo.Port(), "throw" + Nul()), "");
  EXPECT_EQ(Exchange(Echo.Port(), "next" + Nul()), EchoOf("next"));
}

TEST(TcpServerTest, PortInUseIsReportedWithItsText) {
  TEchoServer Echo;
  TTcpServerSettings Settings;
  Settings.Port = Echo.Port();
  TTcpServer Second(Settings, [](TTcpRequest) {});
  try {
    Second.Start();
    FAIL() << "a second server bound the same port";
  } catch (const std::runtime_error& Error) {
    EXPECT_STREQ(Error.what(), "Could not bind socket. Address and port are already in use.");
  }
  EXPECT_FALSE(Second.Active());
  EXPECT_EQ(Exchange(Echo.Port(), "still" + Nul()), EchoOf("still"));
}

TEST(TcpServerTest, RestartRightAfterServingBindsAgain) {
  TTcpServerSettings Settings;
  Settings.Port = FreePort();
  const auto Answer = [](TTcpRequest Request) { Request.Connection->Write("x"); };
  {
    TTcpServer First(Settings, Answer);
    First.Start();
    // The server closes first: the connection stays in TIME_WAIT on the server's port.
    ASSERT_EQ(Exchange(Settings.Port, Nul()), "x");
  }
  TTcpServer Second(Settings, Answer);
  EXPECT_NO_THROW(Second.Start());
  EXPECT_EQ(Exchange(Settings.Port, Nul()), "x");
}

TEST(TcpServerTest, OtherSocketErrorsKeepTheirOwnText) {
  TTcpServerSettings Settings;
  Settings.Address = "192.0.2.1";  // not an address of this machine
  TTcpServer Server(Settings, [](TTcpRequest) {});
  try {
    Server.Start();
    FAIL() << "bound an address the machine does not have";
  } catch (const std::runtime_error& Error) {
    EXPECT_STREQ(Error.what(), "Cannot assign requested address");
  }
}

TEST(TcpServerTest, IdleConnectionsNeitherBlockOthersNorStop) {
  TEchoServer Echo;
  std::vector<std::unique_ptr<TTestClient>> Idle;
  for (int I = 0; I < 300; ++I) {
    Idle.push_back(std::make_unique<TTestClient>(Echo.Port()));
  }
  ASSERT_TRUE(Echo.WaitForOpen(300));
  EXPECT_EQ(Exchange(Echo.Port(), "meanwhile" + Nul()), EchoOf("meanwhile"));

  // Stopping closes every idle connection at once: no time-out.
  EXPECT_NO_THROW(Echo.Server().Stop());
  EXPECT_FALSE(Echo.Server().Active());
  for (auto& Client : Idle) {
    EXPECT_EQ(Client->ReadAll(), "");
    EXPECT_FALSE(Client->TimedOut);
  }
  EXPECT_EQ(Echo.Server().OpenConnections(), 0u);
}

// A request in full is handed over at once, in the order read; a kept connection stalls
// neither accepting nor reading, and is answered later from another thread.
TEST(TcpServerTest, KeptConnectionsStallNeitherAcceptingNorReading) {
  TEchoServer Echo;
  const std::vector<std::string> Sent = {"keep first", "keep second", "keep third"};
  std::vector<std::unique_ptr<TTestClient>> Kept;
  for (const std::string& Request : Sent) {
    Kept.push_back(std::make_unique<TTestClient>(Echo.Port()));
    Kept.back()->Send(Request + Nul());
    ASSERT_TRUE(Kept.back()->WaitUntilServerHasRead()) << Request;
  }
  TTestClient TooLong(Echo.Port());
  TooLong.Send(Bytes(16385));
  EXPECT_EQ(TooLong.ReadAll(), "");
  EXPECT_FALSE(TooLong.TimedOut);
  EXPECT_EQ(Exchange(Echo.Port(), "meanwhile" + Nul()), EchoOf("meanwhile"));
  TTestClient Idle(Echo.Port());
  ASSERT_TRUE(Echo.WaitForOpen(4));  // three kept, the idle one

  std::vector<TTcpRequest> Requests = Echo.TakeKept();
  ASSERT_EQ(Requests.size(), Sent.size());
  std::thread Answering([&Requests] {
    for (TTcpRequest& Request : Requests) {
      Request.Connection->Write(EchoOf(Request.Bytes));
      Request.Connection.reset();
    }
  });
  Answering.join();
  for (std::size_t I = 0; I < Sent.size(); ++I) {
    EXPECT_EQ(Kept[I]->ReadAll(), EchoOf(Sent[I]));
    EXPECT_EQ(Requests[I].Bytes, Sent[I]) << "handed over in the order read";
  }
  EXPECT_TRUE(Echo.WaitForOpen(1));
}

// Stop closes what is being read; a connection the callback kept stays with its holder,
// which still answers on it, also once the server is gone.
TEST(TcpServerTest, StopClosesWhatIsReadAndLeavesKeptConnections) {
  TEchoServer Echo;
  TTestClient Kept(Echo.Port());
  Kept.Send("keep" + Nul());
  ASSERT_TRUE(Kept.WaitUntilServerHasRead());
  TTestClient Idle(Echo.Port());
  TTestClient Partial(Echo.Port());
  Partial.Send("no NUL yet");
  ASSERT_TRUE(Echo.WaitForOpen(3));

  Echo.Server().Stop();
  EXPECT_EQ(Idle.ReadAll(), "");
  EXPECT_EQ(Partial.ReadAll(), "");
  EXPECT_FALSE(Idle.TimedOut || Partial.TimedOut);
  EXPECT_EQ(Echo.Server().OpenConnections(), 1u);
  std::vector<TTcpRequest> Requests = Echo.TakeKept();
  Echo.Destroy();
  ASSERT_EQ(Requests.size(), 1u);
  Requests[0].Connection->Write(EchoOf("late"));
  Requests.clear();
  EXPECT_EQ(Kept.ReadAll(), EchoOf("late"));
}

TEST(TcpServerTest, DestroyingAnActiveServerClosesIdleConnections) {
  auto Echo = std::make_unique<TEchoServer>();
  TTestClient Idle(Echo->Port());
  ASSERT_TRUE(Echo->WaitForOpen(1));
  Echo.reset();
  EXPECT_EQ(Idle.ReadAll(), "");
  EXPECT_FALSE(Idle.TimedOut);
}

// A client that does not deliver its whole request in time, sending nothing or a byte now
// and then, is closed unanswered when its time runs out; the others are served meanwhile.
TEST(TcpServerTest, RequestTimeoutClosesSilentAndSlowClients) {
  TTcpServerSettings Settings;
  Settings.RequestTimeout = 400ms;
  TEchoServer Echo(Settings);
  const auto Start = std::chrono::steady_clock::now();
  TTestClient Silent(Echo.Port());
  TTestClient Slow(Echo.Port());
  std::atomic<bool> Closed = false;
  std::thread Trickle([&] {
    while (!Closed && Slow.Send("a")) {
      std::this_thread::sleep_for(50ms);
    }
  });
  EXPECT_EQ(Exchange(Echo.Port(), "meanwhile" + Nul()), EchoOf("meanwhile"));
  EXPECT_EQ(Silent.ReadAll(), "");
  EXPECT_EQ(Slow.ReadAll(), "");
  Closed = true;
  Trickle.join();
  const auto Took = std::chrono::steady_clock::now() - Start;
  EXPECT_FALSE(Silent.TimedOut || Slow.TimedOut);
  EXPECT_GE(Took, 400ms);
  EXPECT_EQ(Echo.Requests(), std::vector<std::string>{"meanwhile"});
  EXPECT_TRUE(Echo.WaitForOpen(0));
}

// When the connections reach the limit, the one being read that came first is closed to
// make room: a new client is always served. Kept connections are never closed for it.
TEST(TcpServerTest, MakesRoomByClosingTheOldestIdleConnection) {
  TTcpServerSettings Settings;
  Settings.MaxConnections = 20;
  TEchoServer Echo(Settings);
  TTestClient Kept(Echo.Port());
  Kept.Send("keep" + Nul());
  ASSERT_TRUE(Kept.WaitUntilServerHasRead());
  std::vector<std::unique_ptr<TTestClient>> Idle;
  for (int I = 0; I < 19; ++I) {
    Idle.push_back(std::make_unique<TTestClient>(Echo.Port()));
    ASSERT_TRUE(Echo.WaitForOpen(static_cast<std::size_t>(I) + 2));
  }
  EXPECT_EQ(Exchange(Echo.Port(), "new" + Nul()), EchoOf("new"));
  EXPECT_EQ(Idle.front()->ReadAll(), "") << "the oldest idle connection made room";
  EXPECT_FALSE(Idle.front()->TimedOut);
  EXPECT_TRUE(Echo.WaitForOpen(19));  // the kept one and the 18 idle ones left
  std::vector<TTcpRequest> Requests = Echo.TakeKept();
  ASSERT_EQ(Requests.size(), 1u);
  Requests[0].Connection->Write(EchoOf("kept"));
  Requests.clear();
  EXPECT_EQ(Kept.ReadAll(), EchoOf("kept"));
}

// A kept connection tells a client that reset it from one that only half-closed after its
// request (which still waits for the answer).
TEST(TcpServerTest, KeptConnectionsTellAResetFromAHalfClose) {
  TEchoServer Echo;
  TTestClient HalfClosed(Echo.Port());
  HalfClosed.Send("keep half" + Nul());
  ASSERT_TRUE(HalfClosed.WaitUntilServerHasRead());
  HalfClosed.ShutdownWrite();
  TTestClient Resetting(Echo.Port());
  Resetting.Send("keep reset" + Nul());
  ASSERT_TRUE(Resetting.WaitUntilServerHasRead());
  Resetting.Reset();

  std::vector<TTcpRequest> Requests = Echo.TakeKept();
  ASSERT_EQ(Requests.size(), 2u);
  for (int I = 0; I < 100 && !Requests[1].Connection->Gone(); ++I) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(Requests[0].Connection->Gone());
  EXPECT_TRUE(Requests[1].Connection->Gone());
  Requests[0].Connection->Write(EchoOf("half"));
  Requests.clear();
  EXPECT_EQ(HalfClosed.ReadAll(), EchoOf("half"));
}

// No socket of the server is inherited by a program the process starts.
TEST(TcpServerTest, EverySocketIsCloseOnExec) {
  TEchoServer Echo;
  TTestClient Kept(Echo.Port());
  Kept.Send("keep" + Nul());
  ASSERT_TRUE(Kept.WaitUntilServerHasRead());
  TTestClient Idle(Echo.Port());
  ASSERT_TRUE(Echo.WaitForOpen(2));
  int Sockets = 0;
  for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code Error;
    const std::string Target = std::filesystem::read_symlink(Entry.path(), Error).string();
    if (Error || !Target.starts_with("socket:")) {
      continue;
    }
    const int Fd = std::stoi(Entry.path().filename().string());
    ++Sockets;
    EXPECT_NE(fcntl(Fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << Fd;
  }
  EXPECT_GE(Sockets, 5);  // the listener, two accepted, two of the test's own
}

TEST(TcpServerTest, ManyClientsAtOnce) {
  TEchoServer Echo;
  constexpr int Clients = 32;
  constexpr int RequestsEach = 40;
  std::atomic<int> Wrong = 0;
  std::vector<std::thread> Threads;
  for (int C = 0; C < Clients; ++C) {
    Threads.emplace_back([&, C] {
      for (int R = 0; R < RequestsEach; ++R) {
        const std::string Request = "client " + std::to_string(C) + " request " + std::to_string(R);
        if (Exchange(Echo.Port(), Request + Nul()) != EchoOf(Request)) {
          ++Wrong;
        }
      }
    });
  }
  for (std::thread& Thread : Threads) {
    Thread.join();
  }
  EXPECT_EQ(Wrong, 0);
  EXPECT_EQ(Echo.Finished, Clients * RequestsEach);
  EXPECT_TRUE(Echo.WaitForOpen(0));
}

}  // namespace
