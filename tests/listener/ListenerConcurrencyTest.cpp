// Many clients at once against orvo-doorlockd with both card-record switches on: every
// request is answered in full, every card is written once and recorded once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/listener/ClientSupport.h"
#include "tests/listener/DaemonSupport.h"
#include "tests/listener/ProtocolSupport.h"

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

}  // namespace
