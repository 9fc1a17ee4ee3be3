// The system's shared objects, as everything above them reaches them: the listener, the
// request handler, every form, the driver's options hook and the tests.
//
// The context holds references only: the programs' start-up (app/) owns the objects, creates
// them in the start-up order and destroys them in the shutdown order; a test owns its own.
// It is handed down by reference and must outlive whoever holds it.
//
// Threads: the objects guard themselves (see each one's header). Doorlock is set by the
// entry on the main thread before the listener starts and cleared after it has stopped, so
// the listener's threads only ever read it.
#pragma once

class TBaseDoorlock;
class TDoorlockRecordManager;
class TLogFile;
class TOption;
class TSysOption;
class TTicketLock;

struct TSystemContext {
  TOption& Option;
  TLogFile& LogFile;
  TSysOption& SysOption;
  TDoorlockRecordManager& DoorlockRecordManager;
  // Serialises whole card operations (a request's issue, read or erase; a test-dialog
  // button), first come first served: the encoder is one device, and an issue's
  // look-up-then-insert for a room must not interleave with another. A request comes the
  // moment it has been read in full, a button the moment it is pressed. Lock order: card
  // operation, then database, then log.
  TTicketLock& CardLock;
  // The one driver, or none: card operations then fail.
  TBaseDoorlock* Doorlock = nullptr;
};
