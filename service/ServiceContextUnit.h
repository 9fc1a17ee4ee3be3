// What the request service works with: the driver, the card records, the log, the system
// options and the card-operation lock. The programs use the globals; tests bring their own.
#pragma once

#include "platform/TicketLockUnit.h"

class TBaseDoorlock;
class TDoorlockRecordManager;
class TLogFile;
class TSysOption;

// Serialises whole card operations (a request's issue, read or erase; a test-dialog
// button), first come first served: the encoder is one device, and an issue's
// look-up-then-insert for a room must not interleave with another. A request comes the
// moment it has been read in full, a button the moment it is pressed. Lock order: card
// operation, then database, then log.
TTicketLock& CardOperationLock();

struct TServiceContext {
  TBaseDoorlock* Doorlock = nullptr;                // may be null: card operations then fail
  TDoorlockRecordManager* RecordManager = nullptr;  // may be null: record operations skipped
  TLogFile* Log = nullptr;                          // never null
  const TSysOption* SysOption = nullptr;            // never null
  TTicketLock* CardLock = nullptr;                  // never null

  // The process-wide objects: Doorlock, DoorlockRecordManager, LogFile, SysOption and
  // CardOperationLock().
  static TServiceContext Globals();
};
