// An INI file read and edited line by line.
//
// Section and key names match without regard to case; blanks around a value are not part
// of it. Reading never creates or changes the file. Writing a key changes only the line of
// that key (or adds the section or key), so every other line stays byte for byte. The file
// is rewritten whole at once (a temporary file beside it, renamed over it, the mode kept):
// by each Write*, or for any number of Set* by one UpdateFile, so that a crash or a failure
// leaves either all of those keys old or all of them new.
// The file is read as GBK, or as UTF-8 when it is valid UTF-8 with non-ASCII bytes, and
// written back in the encoding it was read in; a new file is GBK. A GBK file whose written
// bytes would read as UTF-8 gets the comment line "; 本文件使用GBK编码" (in GBK) at its end,
// so it reads back as it was written. One object is meant for one Load or Save call; it is
// not shared between threads.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// "Unable to write to <full path>".
class EIniWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIniFile {
 public:
  // Reads the file once (a missing or unreadable file reads as empty).
  explicit TIniFile(std::string FileName);

  const std::string& FileName() const { return FFileName; }

  // The value (at most 2047 bytes), or Default when the section or key is missing. A key
  // present with an empty value gives the empty text.
  std::string ReadString(const std::string& Section, const std::string& Key,
                         const std::string& Default) const;
  // Whether the key's value is longer than ReadString gives (it would be cut).
  bool TooLong(const std::string& Section, const std::string& Key) const;
  // Decimal with an optional sign, or hex with 0x or $; Default for anything else (empty,
  // overflow of 32 bits, stray characters).
  int ReadInteger(const std::string& Section, const std::string& Key, int Default) const;
  // Read as an integer with default 1 or 0; 0 is false, any other integer true.
  bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;

  // Change the key in the lines held here only (integers in decimal, switches as 1 or 0);
  // later reads see the change.
  void SetString(const std::string& Section, const std::string& Key, const std::string& Value);
  void SetInteger(const std::string& Section, const std::string& Key, int Value);
  void SetBool(const std::string& Section, const std::string& Key, bool Value);
  // Replaces the file by the lines held here. Throws EIniWriteError when the file cannot be
  // written (a read-only file included); the file then keeps all of its old contents.
  void UpdateFile() const;

  // One Set* and UpdateFile. Throw EIniWriteError as UpdateFile does, and then leave this
  // object as it was.
  void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Key, int Value);
  void WriteBool(const std::string& Section, const std::string& Key, bool Value);

 private:
  std::string FFileName;
  std::vector<std::string> FLines;  // raw lines as stored, each with its own line end
  bool FUtf8 = false;               // the file was read as UTF-8
  std::string FLineEnd = "\r\n";    // the line end the file uses
};
