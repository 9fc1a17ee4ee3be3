// Each settings object describes its keys once, as a table of TSettingKey: section, key,
// the member that holds the value and its default. The same table drives Load (each key
// read, or its default) and Save (each saved key set in order, then the file replaced
// once), so a key cannot be read under one name and written under another.
//
// The tables are constant and may be read from any thread; LoadKeys and SaveKeys run on
// the thread that calls the object's Load or Save, and touch only that object and the file.
#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/IniFileUnit.h"

enum class TKeyUse {
  LoadAndSave,
  LoadOnly,  // the administrator's own key: read, never written
  // The same, and never cut: a value longer than the reader gives is an error that names
  // the key (a list cut short could let the wrong clients in), not a shorter value.
  LoadOnlyWhole,
};

template <typename TObject>
struct TSettingKey {
  template <typename TValue>
  struct TField {
    TValue TObject::*Member;
    TValue Default;
  };

  // A text key, an integer key and a switch (an integer, 0 off).
  TSettingKey(const char* Section, const char* Key, std::string TObject::*Member,
              const char* Default, TKeyUse Use = TKeyUse::LoadAndSave)
      : Section(Section), Key(Key), Field(TField<std::string>{Member, Default}), Use(Use) {}
  TSettingKey(const char* Section, const char* Key, int TObject::*Member, int Default,
              TKeyUse Use = TKeyUse::LoadAndSave)
      : Section(Section), Key(Key), Field(TField<int>{Member, Default}), Use(Use) {}
  TSettingKey(const char* Section, const char* Key, bool TObject::*Member, bool Default)
      : Section(Section), Key(Key), Field(TField<bool>{Member, Default}) {}

  const char* Section;
  const char* Key;
  std::variant<TField<std::string>, TField<int>, TField<bool>> Field;
  TKeyUse Use = TKeyUse::LoadAndSave;
};

// What TIniFile reads for each kind of key.
inline std::string ReadKey(const TIniFile& Ini, const char* Section, const char* Key,
                           const std::string& Default) {
  return Ini.ReadString(Section, Key, Default);
}
inline int ReadKey(const TIniFile& Ini, const char* Section, const char* Key, int Default) {
  return Ini.ReadInteger(Section, Key, Default);
}
inline bool ReadKey(const TIniFile& Ini, const char* Section, const char* Key, bool Default) {
  return Ini.ReadBool(Section, Key, Default);
}

// How TIniFile writes each kind of key.
inline void SetKey(TIniFile& Ini, const char* Section, const char* Key, const std::string& Value) {
  Ini.SetString(Section, Key, Value);
}
inline void SetKey(TIniFile& Ini, const char* Section, const char* Key, int Value) {
  Ini.SetInteger(Section, Key, Value);
}
inline void SetKey(TIniFile& Ini, const char* Section, const char* Key, bool Value) {
  Ini.SetBool(Section, Key, Value);
}

// Reads every key of the table from the file into Object; a missing file, section or key,
// or a value that does not parse, gives the key's default. Never fails; gives the keys
// marked LoadOnlyWhole whose values were too long to be read whole (their values are then
// the defaults).
template <typename TObject>
std::vector<std::string> LoadKeys(std::span<const TSettingKey<TObject>> Keys,
                                  const std::string& FileName, TObject& Object) {
  const TIniFile Ini(FileName);
  std::vector<std::string> TooLong;
  for (const TSettingKey<TObject>& Key : Keys) {
    const bool Cut = Key.Use == TKeyUse::LoadOnlyWhole && Ini.TooLong(Key.Section, Key.Key);
    if (Cut) {
      TooLong.emplace_back(Key.Key);
    }
    std::visit(
        [&](const auto& Field) {
          Object.*Field.Member =
              Cut ? Field.Default : ReadKey(Ini, Key.Section, Key.Key, Field.Default);
        },
        Key.Field);
  }
  return TooLong;
}

// Writes every saved key of the table, in the table's order (which is the order missing keys
// are added in), with one replace of the file. Throws EIniWriteError("Unable to write to
// <path>") when the file cannot be written; it then keeps all of its old values.
template <typename TObject>
void SaveKeys(std::span<const TSettingKey<TObject>> Keys, const std::string& FileName,
              const TObject& Object) {
  TIniFile Ini(FileName);
  for (const TSettingKey<TObject>& Key : Keys) {
    if (Key.Use == TKeyUse::LoadAndSave) {
      std::visit(
          [&](const auto& Field) { SetKey(Ini, Key.Section, Key.Key, Object.*Field.Member); },
          Key.Field);
    }
  }
  Ini.UpdateFile();
}
