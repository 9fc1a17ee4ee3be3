// The Windows builds' file operations, on the Windows API. Files are opened with every
// sharing mode, so that the Linux side (tests, an editor) may read, replace or delete them
// while our simulator holds its journal open.
#include "platform/FileSystemUnit.h"

#include <windows.h>

namespace {

// Used by OpenFile and the append handle; only the temporary file of ReplaceWholeFile opens
// exclusive.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// 100-ns intervals since 1601 to nanoseconds since 1970.
int64_t Ns(LARGE_INTEGER Time) {
  // A QuadPart equal to EpochDifference gives 0, and one tick later gives 100; times before 1970
  // come out negative.
  constexpr int64_t EpochDifference = 116444736000000000;
  return (Time.QuadPart - EpochDifference) * 100;
}

int64_t Ns(FILETIME Time) {
  LARGE_INTEGER Value;
  Value.LowPart = Time.dwLowDateTime;
  Value.HighPart = static_cast<LONG>(Time.dwHighDateTime);
  return Ns(Value);
}

TFileStatus StatusOf(HANDLE File) {
  BY_HANDLE_FILE_INFORMATION Info{};
  if (!GetFileInformationByHandle(File, &Info)) {
    return {};
  }
  TFileStatus Status;
  Status.Exists = true;
  Status.Device = Info.dwVolumeSerialNumber;
  // Volume serial number and 64-bit file index identify the file; the index and the size are each
  // joined high half over low.
  Status.FileId = (uint64_t{Info.nFileIndexHigh} << 32) | Info.nFileIndexLow;
  Status.Size = static_cast<int64_t>((uint64_t{Info.nFileSizeHigh} << 32) | Info.nFileSizeLow);
  Status.ModifiedNs = Ns(Info.ftLastWriteTime);
  FILE_BASIC_INFO Basic{};
  // The change time needs FileBasicInfo; when that query fails, the last write time is used
  // instead.
  Status.ChangedNs = GetFileInformationByHandleEx(File, FileBasicInfo, &Basic, sizeof Basic)
                         ? Ns(Basic.ChangeTime)
                         : Status.ModifiedNs;
  return Status;
}

HANDLE OpenFile(const std::string& FileName, DWORD Access, DWORD Disposition) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory open too, which is why ReadWholeFile checks the
  // attributes afterwards.
  return CreateFileA(FileName.c_str(), Access, ShareAll, nullptr, Disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool WriteAll(HANDLE File, std::string_view Bytes) {
  while (!Bytes.empty()) {
    DWORD Written = 0;
    // At most 0x10000000 bytes per call, so the count fits a DWORD; a call that writes nothing
    // counts as failure instead of looping forever.
    const DWORD Chunk = Bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(Bytes.size());
    if (!WriteFile(File, Bytes.data(), Chunk, &Written, nullptr) || Written == 0) {
      return false;
    }
    Bytes.remove_prefix(Written);
  }
  return true;
}

}  // namespace

TFileStatus FileStatus(const std::string& FileName) {
  const HANDLE File = OpenFile(FileName, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
  if (File == INVALID_HANDLE_VALUE) {
    return {};
  }
  const TFileStatus Status = StatusOf(File);
  CloseHandle(File);
  return Status;
}

int64_t FileClockNs() {
  FILETIME Now;
  // Taken on the same scale as ModifiedNs and ChangedNs, so it can be compared with them directly.
  GetSystemTimePreciseAsFileTime(&Now);
  return Ns(Now);
}

bool ReadWholeFile(const std::string& FileName, std::string& Bytes) {
  Bytes.clear();
  const HANDLE File = OpenFile(FileName, GENERIC_READ, OPEN_EXISTING);
  if (File == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION Info{};
  // Only a regular disk file is read; a directory, pipe or device makes the call fail with Bytes
  // empty.
  bool Ok = GetFileType(File) == FILE_TYPE_DISK && GetFileInformationByHandle(File, &Info) &&
            (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  char Buffer[8192];
  while (Ok) {
    DWORD Got = 0;
    if (!ReadFile(File, Buffer, sizeof Buffer, &Got, nullptr)) {
      Ok = false;
      break;
    }
    if (Got == 0) {
      break;
    }
    Bytes.append(Buffer, Got);
  }
  CloseHandle(File);
  // Bytes is cleared so that a failed read never hands partial content to the caller.
  if (!Ok) {
    Bytes.clear();
  }
  return Ok;
}

bool ReplaceWholeFile(const std::string& FileName, const std::string& Bytes) {
  // A read-only target or a directory is refused before any temporary file is made.
  const DWORD Attributes = GetFileAttributesA(FileName.c_str());
  if (Attributes != INVALID_FILE_ATTRIBUTES &&
      (Attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return false;
  }
  const std::string Temp = FileName + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
  const HANDLE File = CreateFileA(Temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) {
    return false;
  }
  // Flushed before the rename, so the new content is on disk when it takes the old name;
  // CloseHandle runs even when writing failed.
  bool Ok = WriteAll(File, Bytes) && FlushFileBuffers(File);
  Ok = CloseHandle(File) && Ok;
  Ok = Ok && MoveFileExA(Temp.c_str(), FileName.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!Ok) {
    // Any failure, the move included, removes the temporary file so none is left beside the
    // target.
    DeleteFileA(Temp.c_str());
  }
  return Ok;
}

TAppendFile::TAppendFile(const std::string& FileName) {
  // FILE_APPEND_DATA without write access makes every write land at the end of the file;
  // OPEN_ALWAYS creates the file when it is missing.
  const HANDLE File = CreateFileA(FileName.c_str(), FILE_APPEND_DATA, ShareAll, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  FHandle = File == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(File);
}

TAppendFile::~TAppendFile() {
  if (IsOpen()) {
    CloseHandle(reinterpret_cast<HANDLE>(FHandle));
  }
}

TFileStatus TAppendFile::Status() const {
  return IsOpen() ? StatusOf(reinterpret_cast<HANDLE>(FHandle)) : TFileStatus{};
}

bool TAppendFile::Append(std::string_view Bytes) {
  return IsOpen() && WriteAll(reinterpret_cast<HANDLE>(FHandle), Bytes);
}
