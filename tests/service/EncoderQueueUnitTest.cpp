// The encoder's queue: one job at a time in arrival order, jobs that are too late or whose
// client has gone abandoned instead of performed, and a close that fails the queue but lets
// the job at the encoder finish.
#include "service/EncoderQueueUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What happened to the jobs, in the order it happened.
class TJournal {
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

// A job that notes "performed NAME" or "abandoned NAME"; Hold, when given, is waited for
// before the job is done, and Inside counts the jobs being performed at once.
TEncoderQueue::TJob Job(TJournal& Journal, const std::string& Name,
                        std::shared_future<void> Hold = {}, std::atomic<int>* Inside = nullptr,
                        std::atomic<int>* MaxInside = nullptr) {
  TEncoderQueue::TJob Result;
  Result.Perform = [&Journal, Name, Hold, Inside, MaxInside] {
    if (Inside != nullptr) {
      const int Now = ++*Inside;
      int Max = *MaxInside;
      while (Now > Max && !MaxInside->compare_exchange_weak(Max, Now)) {
      }
    }
    if (Hold.valid()) {
      Hold.wait();
    }
    Journal.Add("performed " + Name);
    if (Inside != nullptr) {
      --*Inside;
    }
  };
  Result.Abandon = [&Journal, Name] { Journal.Add("abandoned " + Name); };
  return Result;
}

TEST(EncoderQueueTest, OneJobAtATimeInArrivalOrderFromManyThreads) {
  TJournal Journal;
  std::atomic<int> Inside = 0;
  std::atomic<int> MaxInside = 0;
  {
    TEncoderQueue Queue;
    std::vector<std::thread> Submitters;
    for (int T = 0; T < 4; ++T) {
      Submitters.emplace_back([&, T] {
        for (int I = 0; I < 50; ++I) {
          Queue.Submit(
              Job(Journal, std::to_string(T) + "." + std::to_string(I), {}, &Inside, &MaxInside));
        }
      });
    }
    for (std::thread& Submitter : Submitters) {
      Submitter.join();
    }
    Queue.Run([] {});  // everything submitted before it has been performed
    Queue.WaitIdle();
    EXPECT_EQ(Queue.Counts().Performed, 201u);
  }
  EXPECT_EQ(MaxInside, 1) << "the encoder is one device";
  // Each submitter's jobs keep its order.
  std::vector<int> Next(4, 0);
  for (const std::string& Entry : Journal.Entries()) {
    const int T = Entry[10] - '0';
    EXPECT_EQ(Entry, "performed " + std::to_string(T) + "." + std::to_string(Next[T]++));
  }
}

// A job whose deadline passes while it waits is abandoned when its time runs out, not when
// its turn would have come; a job whose client has gone is abandoned in its turn.
TEST(EncoderQueueTest, LateJobsAndJobsNobodyWantsAreAbandoned) {
  TJournal Journal;
  TEncoderQueue Queue;
  std::promise<void> Release;
  Queue.Submit(Job(Journal, "busy", Release.get_future().share()));

  const auto Submitted = TEncoderQueue::TClock::now();
  std::promise<TEncoderQueue::TClock::time_point> AbandonedAt;
  TEncoderQueue::TJob Late = Job(Journal, "late");
  Late.Deadline = Submitted + 100ms;
  Late.Abandon = [&] { AbandonedAt.set_value(TEncoderQueue::TClock::now()); };
  Queue.Submit(std::move(Late));
  TEncoderQueue::TJob Gone = Job(Journal, "gone");
  Gone.Wanted = [] { return false; };
  Queue.Submit(std::move(Gone));
  TEncoderQueue::TJob InTime = Job(Journal, "in time");
  InTime.Deadline = Submitted + 1h;
  Queue.Submit(std::move(InTime));

  const auto Abandoned = AbandonedAt.get_future().get();
  EXPECT_GE(Abandoned - Submitted, 100ms);
  EXPECT_LT(Abandoned - Submitted, 2s);
  Release.set_value();
  Queue.Run([] {});
  Queue.WaitIdle();
  EXPECT_EQ(Journal.Entries(),
            (std::vector<std::string>{"performed busy", "abandoned gone", "performed in time"}));
  const TEncoderQueue::TCounts Counts = Queue.Counts();
  EXPECT_EQ(Counts.Performed, 3u);  // busy, in time and the Run
  EXPECT_EQ(Counts.Abandoned, 2u);
  EXPECT_EQ(Counts.Expired, 1u);
}

// The watcher sleeps until the earliest deadline it knows of and is not told when that job
// is served; a job queued later with a later deadline must still be abandoned on time.
TEST(EncoderQueueTest, AJobServedBeforeItsDeadlineLeavesTheNextDeadlineWatched) {
  TJournal Journal;
  TEncoderQueue Queue;
  const auto Start = TEncoderQueue::TClock::now();
  TEncoderQueue::TJob Served = Job(Journal, "served");
  Served.Deadline = Start + 150ms;
  Queue.Submit(std::move(Served));
  Queue.Run([] {});  // "served" is done, its deadline still ahead

  std::promise<void> Release;
  Queue.Submit(Job(Journal, "busy", Release.get_future().share()));
  std::promise<TEncoderQueue::TClock::time_point> AbandonedAt;
  TEncoderQueue::TJob Late = Job(Journal, "late");
  Late.Deadline = Start + 300ms;
  Late.Abandon = [&] { AbandonedAt.set_value(TEncoderQueue::TClock::now()); };
  Queue.Submit(std::move(Late));

  std::future<TEncoderQueue::TClock::time_point> Abandoned = AbandonedAt.get_future();
  const bool OnTime = Abandoned.wait_for(5s) == std::future_status::ready;
  Release.set_value();
  ASSERT_TRUE(OnTime) << "the late job waited for its turn";
  EXPECT_GE(Abandoned.get() - Start, 300ms);
  Queue.WaitIdle();
  EXPECT_EQ(Queue.Counts().Expired, 1u);
}

// Closing abandons what waits, lets the job being performed finish, and says whether it did
// within the wait; whatever comes later is abandoned at once.
TEST(EncoderQueueTest, CloseAbandonsTheQueueAndLetsTheCurrentJobFinish) {
  for (const bool FinishesInTime : {true, false}) {
    SCOPED_TRACE(FinishesInTime ? "finishes within the wait" : "finishes after it");
    TJournal Journal;
    TEncoderQueue Queue;
    std::promise<void> Started;
    std::promise<void> Release;
    TEncoderQueue::TJob Current = Job(Journal, "current");
    Current.Perform = [&Journal, &Started, Hold = Release.get_future().share()] {
      Started.set_value();
      Hold.wait();
      Journal.Add("performed current");
    };
    Queue.Submit(std::move(Current));
    Started.get_future().wait();
    Queue.Submit(Job(Journal, "queued"));
    std::thread Releaser([&] {
      std::this_thread::sleep_for(FinishesInTime ? 20ms : 300ms);
      Release.set_value();
    });
    EXPECT_EQ(Queue.Close(150ms), FinishesInTime);
    Queue.WaitIdle();
    Releaser.join();
    Queue.Submit(Job(Journal, "after the close"));
    EXPECT_THROW(Queue.Run([] {}), std::runtime_error);
    EXPECT_EQ(Journal.Entries(), (std::vector<std::string>{"abandoned queued", "performed current",
                                                           "abandoned after the close"}));
  }
}

TEST(EncoderQueueTest, RunHandsBackWhatTheWorkThrows) {
  TEncoderQueue Queue;
  std::thread::id Worker;
  Queue.Run([&] { Worker = std::this_thread::get_id(); });
  EXPECT_NE(Worker, std::this_thread::get_id()) << "performed on the encoder thread";
  EXPECT_THROW(Queue.Run([] { throw std::invalid_argument("bad date"); }), std::invalid_argument);
  int Value = 0;
  Queue.Run([&] { Value = 7; });
  EXPECT_EQ(Value, 7) << "the queue goes on after a failed job";
}

}  // namespace
