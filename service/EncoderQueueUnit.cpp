#include "service/EncoderQueueUnit.h"

#include <future>
#include <stdexcept>
#include <vector>

TEncoderQueue::TEncoderQueue()
    : FEncoder([this] { EncoderLoop(); }), FWatcherThread([this] { WatcherLoop(); }) {}

TEncoderQueue::~TEncoderQueue() {
  Close(std::chrono::milliseconds(0));
  {
    std::lock_guard Guard(FLock);
    FQuit = true;
  }
  FWork.notify_all();
  FWatcher.notify_all();
  FEncoder.join();
  FWatcherThread.join();
}

void TEncoderQueue::RunAbandon(TJob& Job) {
  if (!Job.Abandon) {
    return;
  }
  try {
    Job.Abandon();
  } catch (...) {
    // Telling one client cannot be allowed to stop the line.
  }
}

TEncoderQueue::TJob TEncoderQueue::Take(TQueue::iterator Entry) {
  TJob Job = std::move(Entry->second);
  if (Job.Deadline != TClock::time_point::max()) {
    FDeadlines.erase({Job.Deadline, Entry->first});
  }
  FQueue.erase(Entry);
  return Job;
}

void TEncoderQueue::Submit(TJob Job) {
  {
    std::lock_guard Guard(FLock);
    if (!FClosed) {
      const uint64_t Number = FNext++;
      if (Job.Deadline != TClock::time_point::max()) {
        FDeadlines.emplace(Job.Deadline, Number);
      }
      // The watcher is woken only when this deadline comes before the one it sleeps until:
      // waking it for every job would cost each request a thread switch.
      if (Job.Deadline < FWatcherDue) {
        FWatcherDue = Job.Deadline;
        FWatcher.notify_one();
      }
      FQueue.emplace(Number, std::move(Job));
      FWork.notify_one();
      return;
    }
    ++FCounts.Abandoned;
  }
  RunAbandon(Job);
}

void TEncoderQueue::Run(std::function<void()> Work) {
  auto Done = std::make_shared<std::promise<void>>();
  std::future<void> Finished = Done->get_future();
  TJob Job;
  Job.Perform = [Done, Work = std::move(Work)] {
    try {
      Work();
      Done->set_value();
    } catch (...) {
      Done->set_exception(std::current_exception());
    }
  };
  Job.Abandon = [Done] {
    Done->set_exception(
        std::make_exception_ptr(std::runtime_error("the encoder no longer takes operations")));
  };
  Submit(std::move(Job));
  Finished.get();
}

void TEncoderQueue::EncoderLoop() {
  std::unique_lock Guard(FLock);
  for (;;) {
    FWork.wait(Guard, [this] { return FQuit || !FQueue.empty(); });
    if (FQueue.empty()) {
      return;  // FQuit, and nothing left
    }
    TJob Job = Take(FQueue.begin());
    const bool Late = TClock::now() > Job.Deadline;
    FBusy = true;
    Guard.unlock();
    bool Performed = false;
    try {
      // The client is asked outside the lock: it may cost a system call.
      if (!Late && (!Job.Wanted || Job.Wanted())) {
        Performed = true;
        Job.Perform();
      }
    } catch (...) {
      // A failing operation ends that operation only.
    }
    if (!Performed) {
      RunAbandon(Job);
    }
    Job = {};  // the job's connection goes before the encoder counts as idle
    Guard.lock();
    FBusy = false;
    ++(Performed ? FCounts.Performed : FCounts.Abandoned);
    FCounts.Expired += Late ? 1 : 0;
    FIdle.notify_all();
  }
}

void TEncoderQueue::WatcherLoop() {
  std::unique_lock Guard(FLock);
  for (;;) {
    if (FQuit) {
      return;
    }
    // Every job whose deadline has passed leaves the line and is told so now, not when its
    // turn would have come.
    std::vector<TJob> Expired;
    const TClock::time_point Now = TClock::now();
    while (!FDeadlines.empty() && FDeadlines.begin()->first <= Now) {
      Expired.push_back(Take(FQueue.find(FDeadlines.begin()->second)));
    }
    if (!Expired.empty()) {
      FCounts.Abandoned += Expired.size();
      FCounts.Expired += Expired.size();
      Guard.unlock();
      for (TJob& Job : Expired) {
        RunAbandon(Job);
      }
      Expired.clear();
      Guard.lock();
      continue;
    }
    // Sleeps until the earliest deadline queued now; a job served meanwhile only makes it
    // wake early for nothing, and a job with an earlier deadline wakes it (Submit).
    FWatcherDue = FDeadlines.empty() ? TClock::time_point::max() : FDeadlines.begin()->first;
    if (FWatcherDue == TClock::time_point::max()) {
      FWatcher.wait(Guard);
    } else {
      FWatcher.wait_until(Guard, FWatcherDue);
    }
  }
}

bool TEncoderQueue::Close(std::chrono::milliseconds Wait) {
  std::vector<TJob> Queued;
  {
    std::lock_guard Guard(FLock);
    FClosed = true;
    while (!FQueue.empty()) {
      Queued.push_back(Take(FQueue.begin()));
    }
    FCounts.Abandoned += Queued.size();
  }
  for (TJob& Job : Queued) {
    RunAbandon(Job);
  }
  Queued.clear();
  std::unique_lock Guard(FLock);
  return FIdle.wait_for(Guard, Wait, [this] { return !FBusy; });
}

void TEncoderQueue::WaitIdle() {
  std::unique_lock Guard(FLock);
  FIdle.wait(Guard, [this] { return !FBusy; });
}

TEncoderQueue::TCounts TEncoderQueue::Counts() const {
  std::lock_guard Guard(FLock);
  return FCounts;
}
