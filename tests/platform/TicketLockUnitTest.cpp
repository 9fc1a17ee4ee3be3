// TTicketLock: turns in the order places were taken, whatever order the holders wait in.
#include "platform/TicketLockUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Entries recorded by the holder of a turn, so the order of turns shows.
class TTurnLog {
 public:
  void Add(const std::string& Entry) {
    std::lock_guard Guard(FLock);
    FEntries.push_back(Entry);
  }
  std::vector<std::string> Entries() {
    std::lock_guard Guard(FLock);
    return FEntries;
  }

 private:
  std::mutex FLock;
  std::vector<std::string> FEntries;
};

// Every holder waits on its own thread, the last place first: each turn still comes in the
// order the places were taken. A std::mutex would grant them in whatever order it liked.
TEST(TicketLockTest, TurnsFollowThePlacesNotTheWaits) {
  TTicketLock Line;
  TTurnLog Log;
  constexpr int Holders = 24;
  std::vector<TTicketLock::TTicket> Places;
  for (int I = 0; I < Holders; ++I) {
    Places.push_back(Line.Take());
  }
  std::vector<std::thread> Threads;
  for (int I = Holders - 1; I >= 0; --I) {
    Threads.emplace_back(
        [&Log, I, Place = std::move(Places[static_cast<std::size_t>(I)])]() mutable {
          Place.Wait();
          Log.Add(std::to_string(I));
        });  // the ticket leaves the line with the thread's lambda
  }
  for (std::thread& Thread : Threads) {
    Thread.join();
  }
  std::vector<std::string> Expected;
  for (int I = 0; I < Holders; ++I) {
    Expected.push_back(std::to_string(I));
  }
  EXPECT_EQ(Log.Entries(), Expected);
}

// Places given up before their turn (a request that never reaches the encoder, a ticket
// moved away and dropped) are skipped: the line goes on to the next place still in it.
TEST(TicketLockTest, PlacesGivenUpAreSkipped) {
  TTicketLock Line;
  TTurnLog Log;
  TTicketLock::TTicket First = Line.Take();
  TTicketLock::TTicket Dropped = Line.Take();
  TTicketLock::TTicket Third = Line.Take();
  TTicketLock::TTicket Moved = Line.Take();
  TTicketLock::TTicket Fifth = Line.Take();

  First.Wait();
  Dropped.Release();                                 // gives up out of order, before its turn
  { TTicketLock::TTicket Gone = std::move(Moved); }  // moved, then dropped with its new owner
  EXPECT_FALSE(Moved);
  std::thread Later([&] {
    Fifth.Wait();
    Log.Add("fifth");
  });
  std::thread Sooner([&] {
    Third.Wait();
    Log.Add("third");
    Third.Release();
  });
  Log.Add("first");
  First.Release();
  Sooner.join();
  Later.join();
  EXPECT_EQ(Log.Entries(), (std::vector<std::string>{"first", "third", "fifth"}));
}

// lock() comes and waits in one step, as a test-dialog button does: it waits behind places
// taken earlier even when their holders have not begun to wait yet.
TEST(TicketLockTest, LockWaitsBehindEarlierPlaces) {
  TTicketLock Line;
  TTurnLog Log;
  TTicketLock::TTicket Earlier = Line.Take();
  std::thread Request([&] {
    // A request read before the button was pressed, still on its way to the encoder.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Earlier.Wait();
    Log.Add("request");
    Earlier.Release();
  });
  {
    const std::lock_guard Button(Line);
    Log.Add("button");
  }
  Request.join();
  // And a place taken after lock() waits for unlock().
  TTicketLock::TTicket After;
  std::thread Behind;
  {
    const std::lock_guard Button(Line);
    After = Line.Take();
    Behind = std::thread([&] {
      After.Wait();
      Log.Add("after");
    });
    Log.Add("second button");
  }
  Behind.join();
  EXPECT_EQ(Log.Entries(),
            (std::vector<std::string>{"request", "button", "second button", "after"}));
}

TEST(TicketLockTest, WaitingWithoutAPlaceIsALogicError) {
  TTicketLock::TTicket None;
  EXPECT_FALSE(None);
  EXPECT_THROW(None.Wait(), std::logic_error);
}

}  // namespace
