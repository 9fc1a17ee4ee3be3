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
class TEncoderQueue;
class TSysOption;

struct TSystemContext {
  TOption& Option;
  TLogFile& LogFile;
  TSysOption& SysOption;
  TDoorlockRecordManager& DoorlockRecordManager;
  // The one line to the encoder: every card operation (a request's issue, read or erase; a
  // test-dialog button) and every change of the lock options is performed there, one at a
  // time, first come first served. A request comes the moment it has been read in full, a
  // button the moment it is pressed. Lock order: database, then log.
  TEncoderQueue& EncoderQueue;
  // The one driver, or none: card operations then fail.
  TBaseDoorlock* Doorlock = nullptr;
};
