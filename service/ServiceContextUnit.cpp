/*
 * Supplies the one process-wide card-operation lock and builds a service context that points at
 * the global driver, records, log and options.
 */
#include "service/ServiceContextUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "log/LogFileUnit.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "settings/SysOptionUnit.h"

TTicketLock& CardOperationLock() {
  // A function-local static: it is built on the first call, and every later caller gets the same
  // lock.
  static TTicketLock Lock;
  return Lock;
}

TServiceContext TServiceContext::Globals() {
  TServiceContext Context;
  Context.Doorlock = ::Doorlock;
  Context.RecordManager = ::DoorlockRecordManager;
  Context.Log = ::LogFile;
  Context.SysOption = ::SysOption;
  Context.CardLock = &CardOperationLock();
  return Context;
}
