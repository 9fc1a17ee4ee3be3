// TTcpServer with a callback that echoes the request: framing, the hand-over to workers in
// the order read, idle connections, stopping.
#include "platform/TcpServerUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/listener/ClientSupport.h"

using namespace std::chrono_literals;

namespace {

// The answer the echo callback writes for a request.
std::string EchoOf(std::string_view Request) {
  return "OK:" + std::string(Request) + std::string(1, '\0');
}

// Records every request the callback saw and answers with EchoOf. A request starting with
// "wait" blocks in the callback until Release.
class TEchoServer {
 public:
  explicit TEchoServer(TTcpServerSettings Settings = {}) {
    Settings.Address = "127.0.0.1";
    Settings.Port = 0;
    FServer = std::make_unique<TTcpServer>(
        Settings, [this](std::string_view Request, TTicketLock::TTicket&, TConnection& Connection) {
          {
            std::lock_guard Guard(FLock);
            FRequests.emplace_back(Request);
          }
          if (Request.starts_with("throw")) {
            throw std::runtime_error("callback failed");
          }
          if (Request.starts_with("wait")) {
            Started.count_down();
            FReleased.wait();
          }
          Connection.Write(EchoOf(Request));
          ++Finished;
        });
    FServer->Start();
  }

  TTcpServer& Server() { return *FServer; }
  int Port() const { return FServer->Port(); }
  void Release() { FRelease.set_value(); }
  void Destroy() { FServer.reset(); }
  std::vector<std::string> Requests() {
    std::lock_guard Guard(FLock);
    return FRequests;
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

  std::latch Started{1};
  std::atomic<int> Finished = 0;

 private:
  std::promise<void> FRelease;
  std::shared_future<void> FReleased = FRelease.get_future().share();
  std::mutex FLock;
  std::vector<std::string> FRequests;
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
  TTcpServer Second(Settings, [](std::string_view, TTicketLock::TTicket&, TConnection&) {});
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
  const auto Answer = [](std::string_view, TTicketLock::TTicket&, TConnection& Connection) {
    Connection.Write("x");
  };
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
  TTcpServer Server(Settings, [](std::string_view, TTicketLock::TTicket&, TConnection&) {});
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

// While a callback runs, the server still accepts and reads: a request over the limit is
// refused at once, an idle connection is taken, and the requests read meanwhile are served
// after it, one at a time, in the order they were read.
TEST(TcpServerTest, SlowCallbackStallsNeitherAcceptingNorReading) {
  TTcpServerSettings Settings;
  Settings.Workers = 1;  // the order the requests are served in is then the order read
  TEchoServer Echo(Settings);
  TTestClient Slow(Echo.Port());
  Slow.Send("wait" + Nul());
  Echo.Started.wait();

  TTestClient TooLong(Echo.Port());
  TooLong.Send(Bytes(16385));
  EXPECT_EQ(TooLong.ReadAll(), "");
  EXPECT_FALSE(TooLong.TimedOut);

  const std::vector<std::string> Sent = {"first", "second", "third"};
  std::vector<std::unique_ptr<TTestClient>> Queued;
  for (const std::string& Request : Sent) {
    Queued.push_back(std::make_unique<TTestClient>(Echo.Port()));
    Queued.back()->Send(Request + Nul());
    ASSERT_TRUE(Queued.back()->WaitUntilServerHasRead()) << Request;
  }
  TTestClient Idle(Echo.Port());
  ASSERT_TRUE(Echo.WaitForOpen(5));  // the slow one, three queued, the idle one

  Echo.Release();
  EXPECT_EQ(Slow.ReadAll(), EchoOf("wait"));
  for (std::size_t I = 0; I < Sent.size(); ++I) {
    EXPECT_EQ(Queued[I]->ReadAll(), EchoOf(Sent[I]));
  }
  EXPECT_EQ(Echo.Requests(), (std::vector<std::string>{"wait", "first", "second", "third"}));
}

// With a line, a request takes its place when it has been read in full, not when its
// callback begins: a place taken afterwards by another user of the line (a test-dialog
// button) comes after it, though the callback had not started yet.
TEST(TcpServerTest, RequestsTakeTheirPlacesInTheLineWhenRead) {
  TTicketLock Line;
  std::mutex Lock;
  std::vector<std::string> Served;
  const auto Serve = [&](const std::string& Who) {
    std::lock_guard Guard(Lock);
    Served.push_back(Who);
  };
  TTcpServerSettings Settings;
  Settings.Address = "127.0.0.1";
  Settings.Line = &Line;
  TTcpServer Server(Settings, [&](std::string_view Request, TTicketLock::TTicket& Place,
                                  TConnection& Connection) {
    Place.Wait();
    Serve(std::string(Request));
    Place.Release();
    Connection.Write(EchoOf(Request));
  });
  Server.Start();

  TTicketLock::TTicket Holder = Line.Take();  // the encoder is busy with someone else
  TTestClient First(Server.Port());
  First.Send("first" + Nul());
  ASSERT_TRUE(First.WaitUntilServerHasRead());
  TTestClient Second(Server.Port());
  Second.Send("second" + Nul());
  ASSERT_TRUE(Second.WaitUntilServerHasRead());
  std::thread Button([Place = Line.Take(), &Serve]() mutable {
    Place.Wait();
    Serve("button");
  });
  Holder.Release();
  EXPECT_EQ(First.ReadAll(), EchoOf("first"));
  EXPECT_EQ(Second.ReadAll(), EchoOf("second"));
  Button.join();
  EXPECT_EQ(Served, (std::vector<std::string>{"first", "second", "button"}));
}

TEST(TcpServerTest, StopLetsARunningRequestFinishAndAnswer) {
  TTcpServerSettings Settings;
  Settings.Workers = 1;
  Settings.StopWaitInterval = 50ms;
  TEchoServer Echo(Settings);
  TTestClient Running(Echo.Port());
  Running.Send("wait" + Nul());
  Echo.Started.wait();
  // Read in full but still waiting for the one worker: it has done nothing yet.
  TTestClient Queued(Echo.Port());
  Queued.Send("queued" + Nul());
  TTestClient Idle(Echo.Port());
  ASSERT_TRUE(Echo.WaitForOpen(3));

  std::thread Releaser([&] {
    std::this_thread::sleep_for(200ms);
    Echo.Release();
  });
  EXPECT_NO_THROW(Echo.Server().Stop());
  Releaser.join();

  EXPECT_EQ(Running.ReadAll(), EchoOf("wait"));
  EXPECT_EQ(Queued.ReadAll(), "");
  EXPECT_EQ(Idle.ReadAll(), "");
  EXPECT_FALSE(Queued.TimedOut || Idle.TimedOut);
  EXPECT_EQ(Echo.Requests(), std::vector<std::string>{"wait"});
}

TEST(TcpServerTest, StopTimesOutAndTheServerStillWaitsForTheRequest) {
  TTcpServerSettings Settings;
  Settings.StopWaits = 3;
  Settings.StopWaitInterval = 20ms;
  TEchoServer Echo(Settings);
  TTestClient Running(Echo.Port());
  Running.Send("wait" + Nul());
  Echo.Started.wait();

  try {
    Echo.Server().Stop();
    FAIL() << "Stop returned while a request was running";
  } catch (const std::runtime_error& Error) {
    EXPECT_STREQ(Error.what(), "Terminate Thread Timeout");
  }
  EXPECT_EQ(Echo.Finished, 0);
  std::thread Releaser([&] {
    std::this_thread::sleep_for(200ms);
    Echo.Release();
  });
  // Whatever the callback uses may go once the server is gone: it must have finished.
  Echo.Destroy();
  EXPECT_EQ(Echo.Finished, 1);
  Releaser.join();
  EXPECT_EQ(Running.ReadAll(), EchoOf("wait"));
}

TEST(TcpServerTest, DestroyingAnActiveServerClosesIdleConnections) {
  auto Echo = std::make_unique<TEchoServer>();
  TTestClient Idle(Echo->Port());
  ASSERT_TRUE(Echo->WaitForOpen(1));
  Echo.reset();
  EXPECT_EQ(Idle.ReadAll(), "");
  EXPECT_FALSE(Idle.TimedOut);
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
