// The lock options of Option.ini, section DoorlockOption: what the encoder library's Init
// and the cards need, and the mappings of their names to the library's numbers.
//
// Fields are read by card operations and written only by the options dialog, which holds
// the card-operation lock while it copies new values in.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "settings/SettingKeysUnit.h"

class TOption {
 public:
  // Stores the path; reads nothing.
  explicit TOption(std::string FileName);

  // Reads the six keys; never fails on any content of the file.
  void Load();
  // Writes the six keys with one replace of the file. Throws EIniWriteError("Unable to write
  // to <path>") when it cannot be written; the file then keeps all of its old values.
  void Save() const;

  // The six keys of [DoorlockOption], in the order a save adds missing ones.
  static std::span<const TSettingKey<TOption>> Keys();

  // The library's numbers for the current field values. A name outside a table gives -1:
  // no library number is negative, so the library refuses it.
  int GetPortNo() const;
  int GetSoftwareNo() const;
  int GetEncoderNo() const;
  int GetTMEncoderNo() const;

  std::string FileName;
  std::string PortName;
  std::string SoftwareName;
  std::string Server;
  std::string EncoderName;
  std::string TMEncoderName;
  std::string CommonGate;
};

struct TOptionName {
  const char* Name;
  int Number;
};
// The mapping tables in their order (the dialog lists their names in this order).
const std::vector<TOptionName>& PortNames();
const std::vector<TOptionName>& SoftwareNames();
const std::vector<TOptionName>& EncoderNames();
const std::vector<TOptionName>& TMEncoderNames();
