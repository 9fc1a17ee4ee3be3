// Many clients at once against orvo-doorlockd with both card-record switches on: every
// request is answered in full, every card is written once and recorded once. Requests
// sent one after another to a slow encoder are served in the order sent.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestClientUnit.h"
#include "tests/support/DaemonUnit.h"
#include "tests/support/TestFileUnit.h"
#include "tests/support/DoorProtocolUnit.h"

namespace {

// The card number of a successful issue answer, or "" when the answer is anything else.
std::string IssuedCardNo(const std::string& Received) {
  const std::string Before = "<ResultMessage>发卡成功</ResultMessage><CardNo>";
  const std::size_t At = Received.find(Before);
  if (At == std::string::npos || !Received.starts_with("<DoorResponse><RequestID></RequestID>"
                                                       "<ResultCode>200</ResultCode>")) {
    return "";
  }
  const std::size_t Start = At + Before.size();
  const std::size_t End = Received.find('<', Start);
  const std::string CardNo = Received.substr(Start, End - Start);
  return Received == Answer("200", "发卡成功", CardNo) ? CardNo : "";
}

std::vector<std::string> Column(const std::string& DbFile, const char* Sql) {
  std::vector<std::string> Values;
  sqlite3* Db = nullptr;
  if (sqlite3_open_v2(DbFile.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* Statement = nullptr;
    if (sqlite3_prepare_v2(Db, Sql, -1, &Statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(Statement) == SQLITE_ROW) {
        const unsigned char* Text = sqlite3_column_text(Statement, 0);
        Values.emplace_back(Text != nullptr ? reinterpret_cast<const char*>(Text) : "");
      }
    }
    sqlite3_finalize(Statement);
  }
  sqlite3_close(Db);
  return Values;
}

TEST(ListenerConcurrencyTest, ManyClientsAtOnce) {
  TDaemon Daemon("[DoorlockOption]\nUseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n");
  ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr();

  constexpr int Clients = 12;
  constexpr int Rounds = 8;
  std::mutex Lock;
  std::vector<std::string> CardNos;
  std::atomic<int> Wrong = 0;
  std::vector<std::thread> Threads;
  for (int C = 0; C < Clients; ++C) {
    Threads.emplace_back([&, C] {
      const std::string Room = "R" + std::to_string(C);
      for (int R = 0; R < Rounds; ++R) {
        // A new card for the client's own room, a duplicate of it, an erase.
        for (const char* IsCopy : {"0", "1"}) {
          const std::string CardNo =
              IssuedCardNo(Exchange(Daemon.Port(), Issue(Room, IsCopy) + Nul()));
          if (CardNo.empty()) {
            ++Wrong;
            continue;
          }
          std::lock_guard Guard(Lock);
          CardNos.push_back(CardNo);
        }
        if (Exchange(Daemon.Port(), Simple("EraseCard") + Nul()) !=
            Answer("200", "注销卡成功 ", "0")) {
          ++Wrong;
        }
      }
    });
  }
  for (std::thread& Thread : Threads) {
    Thread.join();
  }
  ASSERT_EQ(Daemon.Stop(), 0) << Daemon.Stderr();
  EXPECT_EQ(Wrong, 0);

  // Each card was written once: the encoder handed out distinct numbers.
  constexpr std::size_t Issued = Clients * Rounds * 2;
  ASSERT_EQ(CardNos.size(), Issued);
  EXPECT_EQ(std::set<std::string>(CardNos.begin(), CardNos.end()).size(), Issued);

  // Every attempt recorded with its number; one room row per room.
  const std::string Db = (Daemon.Dir() / "Client.db").string();
  std::vector<std::string> Recorded = Column(Db, "select CardNo from T_IssueCardRecord");
  std::sort(Recorded.begin(), Recorded.end());
  std::sort(CardNos.begin(), CardNos.end());
  EXPECT_EQ(Recorded, CardNos);
  EXPECT_EQ(Column(Db, "select RoomNo from T_Room").size(), static_cast<std::size_t>(Clients));

  // Every request left its receipt and its completion line.
  const std::size_t Requests = Clients * Rounds * 3;
  std::size_t Receipts = 0;
  std::size_t Completions = 0;
  for (const std::string& Message : Daemon.LogMessages()) {
    Receipts += Message == Receipt;
    Completions += Message == "完成一次操作";
  }
  EXPECT_EQ(Receipts, Requests);
  EXPECT_EQ(Completions, Requests);
}

// The card calls in the simulator's journal, each as its name and, for a card written,
// the room: "NewKey R1", "ReadCard".
std::vector<std::string> CardCalls(const std::string& Journal) {
  std::vector<std::string> Calls;
  std::size_t Start = 0;
  for (std::size_t End; (End = Journal.find('\n', Start)) != std::string::npos; Start = End + 1) {
    const std::string Line = Journal.substr(Start, End - Start);
    const std::string Name = Line.substr(0, Line.find('\t'));
    if (Name == "NewKey" || Name == "DupKey") {
      const std::size_t Room = Name.size() + 1;
      Calls.push_back(Name + " " + Line.substr(Room, Line.find('\t', Room) - Room));
    } else if (Name == "ReadCard" || Name == "EraseCard") {
      Calls.push_back(Name);
    }
  }
  return Calls;
}

// Requests reach a slow encoder in the order they were read in full. They are sent one
// after another, each once the service has read the one before (and a moment later, as a
// hotel system would), while earlier ones still wait for the encoder. The journal shows
// the card calls in that order, each answer is what the card on the encoder gives at that
// point of the order, and the log's outcome lines follow it too.
TEST(ListenerConcurrencyTest, CardOperationsInArrivalOrder) {
  TDaemon Daemon;
  Daemon.WriteFile("MainDllSim.ini", "[MainDllSim]\nDelayMs=60\n");
  ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr();

  // For each room: a new card, read it, a duplicate, read that, erase it, read the blank.
  struct TStep {
    std::string Request;
    std::string CardCall;
    std::string Answer;
    std::string Outcome;  // the handler's log line
  };
  std::vector<TStep> Steps;
  int64_t NextCardNo = 1000001;
  for (const std::string Room : {"R0", "R1", "R2", "R3"}) {
    for (const std::string IsCopy : {"0", "1"}) {
      const std::string CardNo = std::to_string(NextCardNo++);
      Steps.push_back({Issue(Room, IsCopy), (IsCopy == "0" ? "NewKey " : "DupKey ") + Room,
                       Answer("200", "发卡成功", CardNo), "房间(" + Room + ")发卡成功"});
      Steps.push_back({Simple("ReadCard"), "ReadCard", Answer("200", "读卡成功", CardNo),
                       "读卡成功，卡号为：" + CardNo});
    }
    Steps.push_back(
        {Simple("EraseCard"), "EraseCard", Answer("200", "注销卡成功 ", "0"), "注销卡成功"});
    Steps.push_back({Simple("ReadCard"), "ReadCard", Answer("500", "读卡失败", "0"), "读卡失败"});
  }

  std::vector<std::unique_ptr<TTestClient>> Clients;
  for (const TStep& Step : Steps) {
    Clients.push_back(std::make_unique<TTestClient>(Daemon.Port()));
    Clients.back()->Send(Step.Request + Nul());
    ASSERT_TRUE(Clients.back()->WaitUntilServerHasRead()) << Clients.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<std::string> CardCallsSent;
  std::vector<std::string> OutcomesSent;
  for (std::size_t I = 0; I < Steps.size(); ++I) {
    EXPECT_EQ(Clients[I]->ReadAll(), Steps[I].Answer) << "request " << I;
    CardCallsSent.push_back(Steps[I].CardCall);
    OutcomesSent.push_back(Steps[I].Outcome);
  }
  ASSERT_EQ(Daemon.Stop(), 0) << Daemon.Stderr();
  EXPECT_EQ(CardCalls(Daemon.SimJournal()), CardCallsSent);
  std::vector<std::string> Outcomes;  // the handler's, not the driver's
  for (const std::string& Message : Daemon.LogMessages()) {
    if (Message.starts_with("房间(") || Message.starts_with("读卡成功，") ||
        Message == "读卡失败" || Message.starts_with("注销卡")) {
      Outcomes.push_back(Message);
    }
  }
  EXPECT_EQ(Outcomes, OutcomesSent);
}

}  // namespace
