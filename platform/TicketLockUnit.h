// A lock granted in the order its places were taken: first come, first served.
//
// A place is taken at once and never blocks (Take); its holder waits for its turn later
// (TTicket::Wait), when every earlier place has been served or given up. So the order is
// fixed when a caller comes, not when it gets round to waiting: a request read from the
// network takes its place on arrival and waits for its turn only after it has been parsed.
// lock() and unlock() take a place and wait at once, so std::lock_guard serves callers
// that come and wait in one step. std::mutex grants no order at all: a waiter can be
// overtaken again and again.
//
// Any thread may take places; a ticket is used by one thread at a time and may move
// between threads. A ticket that leaves the line (Release or destruction) ends its turn,
// or gives up its place when the turn had not come yet, so the line never stalls on a
// place that will not be used. The lock must outlive its tickets.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

class TTicketLock {
 public:
  class TTicket {
   public:
    TTicket() = default;  // holds no place
    TTicket(TTicket&& Other) noexcept;
    TTicket& operator=(TTicket&& Other) noexcept;
    TTicket(const TTicket&) = delete;
    TTicket& operator=(const TTicket&) = delete;
    ~TTicket();

    // Whether the ticket holds a place in the line (its turn may have come or not).
    explicit operator bool() const { return FLine != nullptr; }

    // Blocks until every earlier place has left the line. The turn then lasts until
    // Release or destruction. Calling it on an empty ticket is a logic error.
    void Wait();
    // Leaves the line: ends the turn, or gives up the place. The ticket is empty afterwards.
    void Release();

   private:
    friend class TTicketLock;
    TTicket(TTicketLock* Line, uint64_t Number) : FLine(Line), FNumber(Number) {}

    TTicketLock* FLine = nullptr;
    uint64_t FNumber = 0;
  };

  TTicketLock() = default;
  TTicketLock(const TTicketLock&) = delete;
  TTicketLock& operator=(const TTicketLock&) = delete;

  // Takes the next place in the line. Never blocks for longer than the line's own mutex.
  TTicket Take();

  // Take and Wait in one step; unlock ends that turn. For std::lock_guard.
  void lock();
  void unlock();

 private:
  void Leave(uint64_t Number);

  std::mutex FMutex;              // guards the fields below
  uint64_t FNext = 0;             // the number the next place gets
  uint64_t FServing = 0;          // the lowest number still in the line: its turn
  std::set<uint64_t> FLeftEarly;  // numbers above FServing that already left the line
  // Who waits for which turn: the condition of the waiting holder of each number.
  std::map<uint64_t, std::condition_variable*> FWaiters;
  uint64_t FLocked = 0;  // the number whose turn lock() took; only its holder reads it
};
