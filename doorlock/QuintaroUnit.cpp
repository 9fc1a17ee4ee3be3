/*
 * Runs each encoder operation as one call through the function table while holding FLock. Texts
 * are converted from UTF-8 to GBK first. The result is read through CardStatus, except Init, which
 * must be exactly 0. On success the virtual Beep sounds before the success log line, all still
 * under the lock.
 */
#include "doorlock/QuintaroUnit.h"

#include <array>
#include <utility>

#include "log/LogFileUnit.h"
#include "platform/EncodingUnit.h"
#include "settings/OptionUnit.h"

std::string ValidityText(TDateTime StartTime, TDateTime EndTime) {
  return FormatDateTime("YYYYMMDDHHNN", StartTime) + FormatDateTime("YYYYMMDDHHNN", EndTime);
}

// Only the low 16 bits count, read as signed: 0x00010000 gives 0 (success), and 0x0001FFFF gives
// -1.
int CardStatus(int32_t Result) {
  return static_cast<int16_t>(static_cast<uint32_t>(Result) & 0xFFFFu);
}

TQuintaro::TQuintaro(TOption& Option, TLogFile& Log, TMainDllTable Lib,
                     TShowOptionsHook ShowOptionsHook)
    : FOption(Option), FLog(Log), FLib(Lib), FShowOptionsHook(std::move(ShowOptionsHook)) {}

void TQuintaro::ShowOptions() {
  if (FShowOptionsHook) {
    FShowOptionsHook();
  }
}

bool TQuintaro::OpenPort() {
  std::lock_guard Guard(FLock);
  // The GBK copy must stay alive across the call, since only its c_str pointer is passed.
  const std::string Server = Utf8ToGbk(FOption.Server);
  const int32_t Result =
      FLib.Get<&::Init>()(FOption.GetSoftwareNo(), Server.c_str(), "Sys", FOption.GetPortNo(),
                          FOption.GetEncoderNo(), FOption.GetTMEncoderNo());
  if (Result != 0) {
    FLog.WriteLog("串口打开失败: " + FOption.PortName);
    return false;
  }
  FLog.WriteLog("串口打开成功: " + FOption.PortName);
  // Beep locks FLock again on this thread, which works only because the mutex is recursive.
  Beep();
  return true;
}

void TQuintaro::Beep() {
  std::lock_guard Guard(FLock);
  FLib.Get<&::Reader_Beep>()(11);
}

bool TQuintaro::ClosePort() {
  std::lock_guard Guard(FLock);
  FLib.Get<&::EndSession>()();
  return true;
}

bool TQuintaro::WriteCard(const std::string& /*RegisterId*/,
                          const std::string& /*RoomBuildingCode*/,
                          const std::string& /*RoomFloorCode*/, const std::string& RoomNo,
                          const std::string& GuestName, TDateTime StartTime,
                          TDateTime /*StartTime2*/, TDateTime EndTime, TDateTime /*EndTime2*/,
                          bool IsCopy, int64_t& CardNo) {
  std::lock_guard Guard(FLock);
  // These locals hold the GBK bytes whose pointers the library reads during the call.
  const std::string Room = Utf8ToGbk(RoomNo);
  const std::string Gate = Utf8ToGbk(FOption.CommonGate);
  const std::string Validity = ValidityText(StartTime, EndTime);
  const std::string Guest = Utf8ToGbk(GuestName);
  // NewKey and DupKey share one signature, so the conditional yields a single function pointer.
  const auto Key = IsCopy ? FLib.Get<&::DupKey>() : FLib.Get<&::NewKey>();
  const int Status = CardStatus(
      Key(Room.c_str(), Gate.c_str(), Validity.c_str(), Guest.c_str(), 0, 1, &CardNo, 0, 0));
  if (Status != 0) {
    FLog.WriteLog("发卡失败" + std::to_string(Status));
    return false;
  }
  Beep();
  FLog.WriteLog("发卡成功,卡号为:" + std::to_string(CardNo));
  return true;
}

bool TQuintaro::ReadCard(int64_t& CardNo) {
  std::lock_guard Guard(FLock);
  // Zero-initialised, so each buffer starts as an empty NUL-terminated text.
  std::array<std::array<char, ReadCardBufferSize>, 5> Buffers{};
  int32_t Number = 0;
  int32_t Other = 0;
  const int Status = CardStatus(
      FLib.Get<&::ReadCard>()(Buffers[0].data(), Buffers[1].data(), Buffers[2].data(),
                              Buffers[3].data(), Buffers[4].data(), "", "", &Number, &Other));
  if (Status != 0) {
    FLog.WriteLog("读卡失败" + std::to_string(Status));
    return false;
  }
  Beep();
  // A 32-bit -1 becomes the 64-bit -1, not 4294967295.
  CardNo = Number;  // sign-extended from 32 bits
  FLog.WriteLog("读卡成功,卡号为:" + std::to_string(CardNo));
  return true;
}

bool TQuintaro::EraseCard() {
  std::lock_guard Guard(FLock);
  // Unlike the other card operations, failure here writes no log line.
  if (CardStatus(FLib.Get<&::EraseCard>()(0, 0, 0)) != 0) {
    return false;
  }
  Beep();
  return true;
}
