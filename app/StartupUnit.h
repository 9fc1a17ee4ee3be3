// The start-up and shutdown order that both programs share, as one visible sequence.
//
//   StartModules:  file creation mask 007, open-file limit raised to the hard limit, Option,
//                  LogFile, SysOption, DoorlockRecordManager
//   (entry)        driver created, OpenPort; running phase; ClosePort; driver destroyed
//   StopModules:   DoorlockRecordManager, SysOption, LogFile, Option (the log last)
#pragma once

#include <memory>

class TBaseDoorlock;

void StartModules();
void StopModules();

// The encoder driver the programs use: the vendor library's driver.
std::unique_ptr<TBaseDoorlock> CreateDriver();
