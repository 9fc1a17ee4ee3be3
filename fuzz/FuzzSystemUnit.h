// The system's shared objects for the targets that run the request handler, on files in a
// scratch directory, with the context that hands them down: what a target works on in place
// of the programs' start-up.
//
// A target makes one (static) and keeps it for the whole run. The settings stay unloaded
// (empty lock options, no delays, no card records) until the target loads or sets them, the
// card-record database stays closed until it opens it, and there is no driver until it sets
// Context.Doorlock.
#pragma once

#include "fuzz/FuzzSupportUnit.h"
#include "log/LogFileUnit.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "service/EncoderQueueUnit.h"
#include "service/SystemContextUnit.h"
#include "settings/OptionUnit.h"
#include "settings/SysOptionUnit.h"

struct TFuzzSystem {
  TFuzzDir Dir;
  TOption Option{Dir.Path() + "Option.ini"};
  TLogFile Log{Dir.Path() + "fuzz.LOG"};
  TSysOption SysOption{Dir.Path() + "Option.ini"};
  TDoorlockRecordManager Records{Log};
  TEncoderQueue EncoderQueue;
  TSystemContext Context{.Option = Option,
                         .LogFile = Log,
                         .SysOption = SysOption,
                         .DoorlockRecordManager = Records,
                         .EncoderQueue = EncoderQueue};
};
