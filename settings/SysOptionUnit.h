// The system options of Option.ini: administrator password, listener port, card time
// margins and the two card-record switches.
//
// AllowedClients, RequestTimeout and RecordDatabase are the administrator's own keys, set by
// hand: they are read but never written, so a save by the dialogs neither adds them to a
// file that lacks them nor changes them.
//
// Loaded once at start-up on the main thread. Afterwards only the main thread assigns
// Password and calls Save; connection threads read DelayMinutes, DelayMinutes2,
// UseNativeDoorlockDb and SaveDoorlockRecord, which never change after start-up.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "settings/SettingKeysUnit.h"

class TSysOption {
 public:
  // Stores the path; reads nothing.
  explicit TSysOption(std::string FileName);

  // Reads the nine keys, AllowedClients, RequestTimeout and RecordDatabase; never fails on
  // any content of the file.
  void Load();
  // Writes the nine keys in order with one replace of the file. Throws
  // EIniWriteError("Unable to write to <path>") when it cannot be written; the file then
  // keeps all of its old values.
  void Save() const;

  // The nine keys in the order a save adds missing ones, then AllowedClients,
  // RequestTimeout and RecordDatabase (LoadOnly).
  static std::span<const TSettingKey<TSysOption>> Keys();

  int DoorlockPortNo = 0;
  bool UseNativeDoorlockDb = false;
  bool SaveDoorlockRecord = false;
  int PolicePortNo = 0;
  int MemberPortNo = 0;
  int ScanPortNo = 0;
  std::string FileName;
  std::string Password;
  int DelayMinutes = 0;
  int DelayMinutes2 = 0;
  // [SysOption] AllowedClients as written: empty lets any client in, otherwise a list of
  // IPv4 addresses and networks that the listener parses when it starts.
  std::string AllowedClients;
  // The keys whose values were too long to be read whole (AllowedClients): each is an error
  // of the file that whoever uses the key reports; the key holds its default meanwhile.
  std::vector<std::string> TooLong;
  // [SysOption] RequestTimeout: seconds a request may take from its connection's accept to
  // its turn at the encoder (reading it in full included); 0 for no limit. A negative value
  // gives the default.
  int RequestTimeout = 60;
  // [SysOption] RecordDatabase as written: empty for Client.db beside the program, otherwise
  // the URI of the PostgreSQL database several desks share (it may hold a password).
  std::string RecordDatabase;
};
