// The driver of the hotel-lock card encoder behind libMainDll.so.
//
// Each operation is one library call. The lock options are read from the TOption at the
// moment of the call (a changed common gate applies from the next card, changed port or
// system settings from the next OpenPort). Outcomes are logged through the TLogFile; the
// buzzer sounds after every successful operation, through the virtual Beep, so a derived
// driver that replaces Beep changes it for all of them. The driver remembers nothing
// between calls: card operations reach the library whether or not OpenPort succeeded.
//
// Threads: any thread may call any operation. One lock makes the callers take turns at the
// encoder: an operation holds it from its library call through its buzzer and its log line,
// so two cards are never written at once. ShowOptions runs on the main thread, outside it.
//
// Failures are reported only as false (after the log line, where the operation has one);
// nothing is thrown for a failed library call.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/MainDll.h"

class TLogFile;
class TOption;

class TQuintaro : public TBaseDoorlock {
 public:
  // The driver's own settings dialog, which lives in the window's code: the GUI program
  // passes it in; programs without a window pass none, and ShowOptions then does nothing.
  using TShowOptionsHook = std::function<void()>;

  // Option and Log must outlive the driver. Lib is the library to call: the linked one,
  // or a stand-in in tests.
  TQuintaro(TOption& Option, TLogFile& Log, TMainDllTable Lib = LinkedMainDllTable(),
            TShowOptionsHook ShowOptionsHook = {});

  // Runs the options hook on the main thread; nothing without one.
  void ShowOptions() override;
  // Init with the options' numbers; logs "串口打开成功: " or "串口打开失败: " + PortName,
  // and sounds the buzzer after the success line.
  bool OpenPort() override;
  // Reader_Beep(11).
  void Beep() override;
  // EndSession; always true.
  bool ClosePort() override;
  // NewKey (IsCopy false) or DupKey (IsCopy true) with RoomNo, the common gate, the
  // validity of StartTime and EndTime to the minute, and GuestName. The library writes the
  // card number straight into CardNo. Only RoomNo, GuestName, StartTime, EndTime, IsCopy
  // and CardNo are read.
  bool WriteCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                 const std::string& RoomFloorCode, const std::string& RoomNo,
                 const std::string& GuestName, TDateTime StartTime, TDateTime StartTime2,
                 TDateTime EndTime, TDateTime EndTime2, bool IsCopy, int64_t& CardNo) override;
  // On success CardNo is the library's 32-bit number, sign-extended; on failure untouched.
  bool ReadCard(int64_t& CardNo) override;
  // EraseCard(0, 0, 0); no log line either way.
  bool EraseCard() override;

 private:
  TOption& FOption;
  TLogFile& FLog;
  const TMainDllTable FLib;
  const TShowOptionsHook FShowOptionsHook;
  // Held over each operation's library call, buzzer and log line. Recursive because the
  // buzzer is the virtual Beep, which takes it again on the same thread.
  std::recursive_mutex FLock;
};

// The 24-digit validity text: StartTime then EndTime as "YYYYMMDDHHNN", seconds dropped
// (after rounding to the millisecond, as the date-time type decodes).
std::string ValidityText(TDateTime StartTime, TDateTime EndTime);

// A card function's status as the driver reads it: the low 16 bits as a signed number.
int CardStatus(int32_t Result);
