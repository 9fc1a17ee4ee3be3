#include "platform/TicketLockUnit.h"

#include <stdexcept>
#include <utility>

TTicketLock::TTicket::TTicket(TTicket&& Other) noexcept
    : FLine(std::exchange(Other.FLine, nullptr)), FNumber(Other.FNumber) {}

TTicketLock::TTicket& TTicketLock::TTicket::operator=(TTicket&& Other) noexcept {
  if (this != &Other) {
    Release();
    FLine = std::exchange(Other.FLine, nullptr);
    FNumber = Other.FNumber;
  }
  return *this;
}

TTicketLock::TTicket::~TTicket() {
  Release();
}

void TTicketLock::TTicket::Wait() {
  if (FLine == nullptr) {
    throw std::logic_error("TTicketLock: waiting on a ticket without a place");
  }
  std::unique_lock Guard(FLine->FMutex);
  if (FLine->FServing == FNumber) {
    return;
  }
  // Each waiter has a condition of its own, so that a turn ending wakes only the one whose
  // turn comes next instead of every waiter in the line.
  std::condition_variable MyTurn;
  FLine->FWaiters.emplace(FNumber, &MyTurn);
  MyTurn.wait(Guard, [this] { return FLine->FServing == FNumber; });
  FLine->FWaiters.erase(FNumber);
}

void TTicketLock::TTicket::Release() {
  if (FLine != nullptr) {
    std::exchange(FLine, nullptr)->Leave(FNumber);
  }
}

TTicketLock::TTicket TTicketLock::Take() {
  std::lock_guard Guard(FMutex);
  return TTicket(this, FNext++);
}

void TTicketLock::lock() {
  TTicket Place = Take();
  Place.Wait();
  // The turn now lasts until unlock(); nobody else reads FLocked meanwhile.
  FLocked = Place.FNumber;
  Place.FLine = nullptr;
}

void TTicketLock::unlock() {
  Leave(FLocked);
}

void TTicketLock::Leave(uint64_t Number) {
  std::lock_guard Guard(FMutex);
  if (Number != FServing) {
    FLeftEarly.insert(Number);  // its turn had not come: the line skips it when it does
    return;
  }
  ++FServing;
  for (auto At = FLeftEarly.begin(); At != FLeftEarly.end() && *At == FServing;
       At = FLeftEarly.erase(At)) {
    ++FServing;
  }
  // Woken under the lock: the waiter's condition lives only until it has seen its turn.
  if (const auto Next = FWaiters.find(FServing); Next != FWaiters.end()) {
    Next->second->notify_one();
  }
}
