// The few file operations that the INI reader, the daily log and the code shared with the
// Windows builds (our simulator's control file and journal) need, one implementation per
// operating system: POSIX in FileSystemUnit.cpp, the Windows API in win32/FileSystemUnit.cpp.
// File names are the system's bytes (in the Windows builds: the ANSI code page). Any thread
// may call the functions; a TAppendFile belongs to one owner, who serialises its use.
//
// The files are the system's data, in a folder others may write to: none is ever opened
// through a symbolic link (a link in a file's place is a failure of that file, and what it
// points at is left alone), and only regular files are read, replaced or appended to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the file system tells of a file's version: a file replaced, resized or written
// gives another.
struct TFileStatus {
  bool Exists = false;
  uint64_t Device = 0;  // with FileId: which file a name leads to
  uint64_t FileId = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;  // last write, on the clock of FileClockNs
  int64_t ChangedNs = 0;   // last change of contents or status

  bool operator==(const TFileStatus&) const = default;
};

// The status of what the name is (a link's own, not what it points at); Exists false when
// there is nothing.
TFileStatus FileStatus(const std::string& FileName);

// Now, on the clock that stamps file times (nanoseconds since 1970).
int64_t FileClockNs();

// The whole of a regular file; false, with Bytes empty, for anything that cannot be read as
// one.
bool ReadWholeFile(const std::string& FileName, std::string& Bytes);

// Replaces the file by Bytes so that a crash leaves either the old or the new file, never
// a part. The mode (and where allowed the owner) of an existing file are kept, a new file
// gets 0666 less the file creation mask as any created file; a file without any write
// permission is refused. False when the file could not be replaced.
bool ReplaceWholeFile(const std::string& FileName, const std::string& Bytes);

// A file held open for appending; created when missing (on POSIX with 0666 less the file
// creation mask, as any file the program creates).
class TAppendFile {
 public:
  explicit TAppendFile(const std::string& FileName);
  ~TAppendFile();
  TAppendFile(const TAppendFile&) = delete;
  TAppendFile& operator=(const TAppendFile&) = delete;

  bool IsOpen() const { return FHandle != -1; }
  // The status of the open file: its Device and FileId tell whether a name still leads to
  // it.
  TFileStatus Status() const;
  // Writes all of Bytes at the end of the file in one go; false when that failed.
  bool Append(std::string_view Bytes);

 private:
  intptr_t FHandle = -1;  // a descriptor, or in the Windows builds a HANDLE
};
