// The one line to the card encoder. The encoder is one device: card operations (a request's
// issue, read or erase; a test-dialog button) wait here, first come first served, and one
// encoder thread performs them in turn. An issue's look-up-then-insert for a room therefore
// never interleaves with another operation.
//
// A job that is not to be performed is abandoned instead (its client is told it failed): one
// whose deadline passed before its turn (a watcher thread abandons it as its deadline passes,
// so a client never waits on a queue that will not serve it in time), one whose client has
// gone by the time its turn comes, and every job still queued when the queue is closed.
//
// Threads: any thread may submit. Perform runs on the encoder thread; Abandon on the watcher
// thread, on the encoder thread, or on the thread that closes the queue or submits to a
// closed one. Neither may throw (what they throw is dropped). Lock order: the queue's own
// lock is never held while a job runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

class TEncoderQueue {
 public:
  using TClock = std::chrono::steady_clock;

  struct TJob {
    std::function<void()> Perform;  // the card operation, in its turn
    std::function<void()> Abandon;  // in its place, when it is not performed; may be empty
    // Asked on the encoder thread just before Perform: false abandons the job (its client
    // has gone). Empty: always wanted.
    std::function<bool()> Wanted;
    TClock::time_point Deadline = TClock::time_point::max();  // not performed after it
  };

  // Starts the encoder thread and the watcher.
  TEncoderQueue();
  // Closes the queue and waits for the job being performed.
  ~TEncoderQueue();
  TEncoderQueue(const TEncoderQueue&) = delete;
  TEncoderQueue& operator=(const TEncoderQueue&) = delete;

  // Queues Job behind every job queued before it. On a closed queue the job is abandoned at
  // once, on the calling thread.
  void Submit(TJob Job);

  // Performs Work in its turn on the encoder thread and waits for it; what Work throws is
  // thrown here. Work is performed however long it waits (no deadline). Throws
  // std::runtime_error when the queue is closed (then or while Work waits).
  void Run(std::function<void()> Work);

  // From now on no job is performed: every queued job is abandoned (on this thread), and so
  // is every job submitted later. The job being performed finishes. Returns whether it has
  // finished within Wait; either way the queue stays closed.
  bool Close(std::chrono::milliseconds Wait);
  // Waits without limit until no job is being performed.
  void WaitIdle();

  // What happened to the jobs so far: performed, and abandoned (of them, for their deadline).
  struct TCounts {
    uint64_t Performed = 0;
    uint64_t Abandoned = 0;
    uint64_t Expired = 0;
  };
  TCounts Counts() const;

 private:
  using TQueue = std::map<uint64_t, TJob>;  // by number, which is the arrival order

  void EncoderLoop();
  void WatcherLoop();
  // Takes the job out of the queue and the deadlines; expects FLock held.
  TJob Take(TQueue::iterator Entry);
  static void RunAbandon(TJob& Job);

  mutable std::mutex FLock;          // guards every field below
  std::condition_variable FWork;     // a job was queued, or the queue closed
  std::condition_variable FIdle;     // the encoder finished a job
  std::condition_variable FWatcher;  // a deadline earlier than FWatcherDue was queued
  TQueue FQueue;
  std::set<std::pair<TClock::time_point, uint64_t>> FDeadlines;  // of the queued jobs that have one
  TClock::time_point FWatcherDue = TClock::time_point::max();    // the watcher wakes by itself then
  uint64_t FNext = 0;                                            // the next job's number
  bool FClosed = false;
  bool FBusy = false;  // the encoder thread is performing a job
  bool FQuit = false;  // the threads are to end
  TCounts FCounts;
  std::thread FEncoder;
  std::thread FWatcherThread;
};
