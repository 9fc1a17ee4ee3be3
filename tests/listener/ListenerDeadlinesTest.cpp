// The headless service against broken and hostile clients, behind a slow simulated encoder:
// RequestTimeout for reading a request and for waiting for the encoder, no card for a
// client that has gone, room made when descriptors run short, and a stop with a queue.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DaemonUnit.h"
#include "tests/support/DoorProtocolUnit.h"
#include "tests/support/TestClientUnit.h"
#include "tests/support/TestFileUnit.h"

using namespace std::chrono_literals;

namespace {

// How many calls of Function the simulator's journal shows (a line each: the name, then its
// arguments after TABs).
std::size_t Calls(const std::string& Journal, const std::string& Function) {
  return CountOf("\n" + Journal, "\n" + Function + "\t") +
         CountOf("\n" + Journal, "\n" + Function + "\n");
}

// Waits (at most 10 s) until the simulator's journal shows Count calls of Function: it
// journals a call before its delay, so the call is then at the encoder.
bool WaitForCalls(const TDaemon& Daemon, const std::string& Function, std::size_t Count) {
  for (int I = 0; I < 1000; ++I) {
    if (Calls(Daemon.SimJournal(), Function) >= Count) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A daemon behind an encoder whose card calls take DelayMs.
std::unique_ptr<TDaemon> SlowDaemon(int DelayMs, const std::string& Options = "") {
  auto Daemon = std::make_unique<TDaemon>(Options);
  Daemon->WriteFile("MainDllSim.ini", "[MainDllSim]\nDelayMs=" + std::to_string(DelayMs));
  return Daemon;
}

// A client that says nothing and one that sends a byte now and then are closed unanswered
// once RequestTimeout has passed; nothing of theirs reaches the log.
TEST(ListenerDeadlineTest, SilentAndSlowClientsAreClosedAfterRequestTimeout) {
  TDaemon Daemon("RequestTimeout=1\n");
  ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr();
  const auto Start = std::chrono::steady_clock::now();
  TTestClient Silent(Daemon.Port());
  TTestClient Slow(Daemon.Port());
  std::thread Trickle([&Slow] {
    for (char Byte : Simple("ReadCard")) {
      if (!Slow.Send(std::string(1, Byte))) {
        return;
      }
      std::this_thread::sleep_for(200ms);
    }
  });
  EXPECT_EQ(Silent.ReadAll(), "");
  EXPECT_EQ(Slow.ReadAll(), "");
  Trickle.join();
  EXPECT_FALSE(Silent.TimedOut || Slow.TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - Start, 1s);
  EXPECT_EQ(Exchange(Daemon.Port(), Simple("EraseCard") + Nul()),
            Answer("200", "注销卡成功 ", "0"));
  EXPECT_EQ(Daemon.Stop(), 0) << Daemon.Stderr();
  EXPECT_EQ(CountOf(Daemon.Log(), Receipt), 1u);
}

// Clients that reset their connections while they wait for the encoder get no card: only
// the one still waiting (a half-close after its request included) gets its card.
TEST(ListenerDeadlineTest, ClientsResetBeforeTheirTurnGetNoEncoderCall) {
  auto Daemon = SlowDaemon(1000);
  ASSERT_TRUE(Daemon->Start()) << Daemon->Stderr();
  TTestClient Busy(Daemon->Port());
  Busy.Send(Simple("ReadCard") + Nul());
  ASSERT_TRUE(WaitForCalls(*Daemon, "ReadCard", 1));
  std::vector<std::unique_ptr<TTestClient>> Gone;
  for (const std::string Room : {"11", "12", "13"}) {
    Gone.push_back(std::make_unique<TTestClient>(Daemon->Port()));
    Gone.back()->Send(Issue(Room, "0") + Nul());
    ASSERT_TRUE(Gone.back()->WaitUntilServerHasRead());
  }
  TTestClient Waiting(Daemon->Port());
  Waiting.Send(Issue("14", "0") + Nul());
  ASSERT_TRUE(Waiting.WaitUntilServerHasRead());
  Waiting.ShutdownWrite();  // as nc -N does: still waits for the answer
  ASSERT_EQ(Calls(Daemon->SimJournal(), "NewKey"), 0u) << "the encoder is still busy";
  for (auto& Client : Gone) {
    Client->Reset();
  }
  EXPECT_EQ(Busy.ReadAll(), Answer("500", "读卡失败", "0"));
  EXPECT_EQ(Waiting.ReadAll(), Answer("200", "发卡成功", "1000001"));
  EXPECT_EQ(Daemon->Stop(), 0) << Daemon->Stderr();
  const std::string Journal = Daemon->SimJournal();
  EXPECT_EQ(Calls(Journal, "NewKey"), 1u) << Journal;
  EXPECT_EQ(CountOf(Journal, "NewKey\t14\t"), 1u) << Journal;
  const std::string Log = Daemon->Log();
  EXPECT_EQ(CountOf(Log, Receipt), 5u);
  EXPECT_EQ(CountOf(Log, "执行操作->"), 2u) << "no dispatch line for the clients that went";
}

// A request that has waited RequestTimeout for the encoder is answered as failed, at once
// and without an encoder call: receipt, no dispatch line.
TEST(ListenerDeadlineTest, ARequestOlderThanRequestTimeoutFailsWithoutAnEncoderCall) {
  auto Daemon = SlowDaemon(3000, "RequestTimeout=1\n");
  ASSERT_TRUE(Daemon->Start()) << Daemon->Stderr();
  TTestClient Busy(Daemon->Port());
  Busy.Send(Simple("EraseCard") + Nul());
  ASSERT_TRUE(WaitForCalls(*Daemon, "EraseCard", 1));
  const auto Sent = std::chrono::steady_clock::now();
  TTestClient Late(Daemon->Port());
  Late.Send(Issue("21", "0") + Nul());
  EXPECT_EQ(Late.ReadAll(), Answer("500", "发卡失败", "0"));
  const auto Waited = std::chrono::steady_clock::now() - Sent;
  EXPECT_GE(Waited, 900ms);
  EXPECT_LT(Waited, 2500ms) << "answered when its time ran out, not when its turn came";
  EXPECT_EQ(Busy.ReadAll(), Answer("200", "注销卡成功 ", "0")) << "at the encoder in time";
  EXPECT_EQ(Daemon->Stop(), 0) << Daemon->Stderr();
  EXPECT_EQ(Calls(Daemon->SimJournal(), "NewKey"), 0u);
  EXPECT_EQ(CountOf(Daemon->Log(), "执行操作->"), 1u) << Daemon->Log();
  EXPECT_EQ(CountOf(Daemon->Log(), "房间(21)"), 0u);
}

// Idle clients that take every descriptor the service may have do not lock the hotel
// system out: the oldest of them are closed to make room, and the new client is served.
TEST(ListenerDeadlineTest, IdleClientsExhaustingDescriptorsLeaveRoomForANewClient) {
  TDaemon Daemon;
  Daemon.OpenFileLimit = 160;
  ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr();
  std::vector<std::unique_ptr<TTestClient>> Idle;
  for (int I = 0; I < 300; ++I) {
    Idle.push_back(std::make_unique<TTestClient>(Daemon.Port()));
  }
  for (int Round = 0; Round < 3; ++Round) {
    EXPECT_EQ(Exchange(Daemon.Port(), Simple("EraseCard") + Nul()),
              Answer("200", "注销卡成功 ", "0"))
        << "round " << Round;
  }
  EXPECT_EQ(Idle.front()->ReadAll(), "") << "the oldest idle client made room";
  EXPECT_FALSE(Idle.front()->TimedOut);
  EXPECT_EQ(Daemon.Stop(), 0) << Daemon.Stderr();
  EXPECT_EQ(CountOf(Daemon.Log(), Receipt), 3u);
}

// A stop with a queue at a slow encoder: the operation at the encoder finishes and is
// answered, the queued ones are answered as failed and never reach it, and the stop is a
// success.
TEST(ListenerDeadlineTest, StopFinishesTheCardAtTheEncoderAndFailsTheQueue) {
  auto Daemon = SlowDaemon(1500);
  ASSERT_TRUE(Daemon->Start()) << Daemon->Stderr();
  TTestClient First(Daemon->Port());
  First.Send(Issue("31", "0") + Nul());
  ASSERT_TRUE(WaitForCalls(*Daemon, "NewKey", 1));
  std::vector<std::unique_ptr<TTestClient>> Queued;
  for (const std::string Room : {"32", "33"}) {
    Queued.push_back(std::make_unique<TTestClient>(Daemon->Port()));
    Queued.back()->Send(Issue(Room, "0") + Nul());
    ASSERT_TRUE(Queued.back()->WaitUntilServerHasRead());
  }
  EXPECT_EQ(Daemon->Stop(), 0) << Daemon->Stderr();
  EXPECT_EQ(First.ReadAll(), Answer("200", "发卡成功", "1000001"));
  for (auto& Client : Queued) {
    EXPECT_EQ(Client->ReadAll(), Answer("500", "发卡失败", "0"));
  }
  EXPECT_EQ(Daemon->Stdout(), StartLine + StopLine);
  EXPECT_EQ(Daemon->Stderr(), "");
  const std::string Journal = Daemon->SimJournal();
  EXPECT_EQ(Calls(Journal, "NewKey"), 1u) << Journal;
  EXPECT_LT(Journal.find("NewKey"), Journal.find("EndSession"));
  EXPECT_EQ(CountOf(Daemon->Log(), "执行操作->"), 1u) << Daemon->Log();
}

}  // namespace
