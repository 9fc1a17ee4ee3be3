#include "settings/OptionUnit.h"

#include <utility>

#include "platform/IniFileUnit.h"

namespace {

const char* const Section = "DoorlockOption";

// The name's number in the table, compared exactly (case counts, no trimming). A name
// outside the table gives -1: no library number is negative, so the library refuses it
// instead of silently taking some other port or system.
int NumberOf(const std::vector<TOptionName>& Table, const std::string& Name) {
  for (const TOptionName& Entry : Table) {
    if (Name == Entry.Name) {
      return Entry.Number;
    }
  }
  return -1;
}

}  // namespace

const std::vector<TOptionName>& PortNames() {
  static const std::vector<TOptionName> Table = {
      {"USB", 0}, {"COM1", 1}, {"COM2", 2}, {"COM3", 3}, {"COM4", 4}, {"COM5", 5}, {"COM6", 6},
  };
  return Table;
}

const std::vector<TOptionName>& SoftwareNames() {
  // The numbers jump after 10: they are the library's own codes.
  static const std::vector<TOptionName> Table = {
      {"Lock3200", 1}, {"Lock3200K", 2}, {"Lock4200", 3},  {"Lock4200D", 4}, {"Lock5200", 5},
      {"Lock6200", 6}, {"Lock7200", 7},  {"Lock7200D", 8}, {"Lock9200", 9},  {"Lock9200T", 10},
      {"A30", 11},     {"A50", 14},      {"A90", 18},      {"A92", 22},
  };
  return Table;
}

const std::vector<TOptionName>& EncoderNames() {
  static const std::vector<TOptionName> Table = {
      {"手动发行机", 0}, {"自动发行机", 1}, {"MSR206（磁卡）", 2},  // full-width parentheses
  };
  return Table;
}

const std::vector<TOptionName>& TMEncoderNames() {
  static const std::vector<TOptionName> Table = {{"DS9097E", 1}, {"DS9097U", 5}};
  return Table;
}

TOption::TOption(std::string FileName) : FileName(std::move(FileName)) {}

std::span<const TSettingKey<TOption>> TOption::Keys() {
  static const TSettingKey<TOption> Table[] = {
      {Section, "PortName", &TOption::PortName, "COM1"},
      {Section, "SoftwareName", &TOption::SoftwareName, "Lock3200"},
      {Section, "Server", &TOption::Server, "(local)"},
      {Section, "EncoderName", &TOption::EncoderName, "手动发行机"},
      {Section, "TMEncoderName", &TOption::TMEncoderName, "DS9097U"},
      {Section, "CommonGate", &TOption::CommonGate, "00"},
  };
  return Table;
}

void TOption::Load() {
  LoadKeys(Keys(), FileName, *this);
}

void TOption::Save() const {
  SaveKeys(Keys(), FileName, *this);
}

int TOption::GetPortNo() const {
  return NumberOf(PortNames(), PortName);
}
int TOption::GetSoftwareNo() const {
  return NumberOf(SoftwareNames(), SoftwareName);
}
int TOption::GetEncoderNo() const {
  return NumberOf(EncoderNames(), EncoderName);
}
int TOption::GetTMEncoderNo() const {
  return NumberOf(TMEncoderNames(), TMEncoderName);
}
