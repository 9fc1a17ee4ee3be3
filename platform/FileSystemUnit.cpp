#include "platform/FileSystemUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace {

int64_t Ns(const timespec& T) {
  return int64_t{T.tv_sec} * 1'000'000'000 + T.tv_nsec;
}

TFileStatus StatusOf(const struct stat& Info) {
  return {true,
          static_cast<uint64_t>(Info.st_dev),
          static_cast<uint64_t>(Info.st_ino),
          static_cast<int64_t>(Info.st_size),
          Ns(Info.st_mtim),
          Ns(Info.st_ctim)};
}

bool WriteAll(int Fd, std::string_view Bytes) {
  const char* Data = Bytes.data();
  std::size_t Left = Bytes.size();
  while (Left > 0) {
    const ssize_t Written = ::write(Fd, Data, Left);
    if (Written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (Written == 0) {
      return false;
    }
    Data += Written;
    Left -= static_cast<std::size_t>(Written);
  }
  return true;
}

}  // namespace

TFileStatus FileStatus(const std::string& FileName) {
  struct stat Info {};
  // A link is not the file: its status is its own.
  if (::lstat(FileName.c_str(), &Info) != 0) {
    return {};
  }
  return StatusOf(Info);
}

int64_t FileClockNs() {
  timespec Now{};
  clock_gettime(CLOCK_REALTIME, &Now);
  return Ns(Now);
}

bool ReadWholeFile(const std::string& FileName, std::string& Bytes) {
  Bytes.clear();
  // Never through a link, and never waiting for the writer of a pipe put in its place.
  const int Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (Fd < 0) {
    return false;
  }
  struct stat Info {};
  bool Ok = ::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode);
  char Buffer[8192];
  while (Ok) {
    const ssize_t Got = ::read(Fd, Buffer, sizeof Buffer);
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got <= 0) {
      Ok = Got == 0;
      break;
    }
    Bytes.append(Buffer, static_cast<std::size_t>(Got));
  }
  ::close(Fd);
  if (!Ok) {
    Bytes.clear();
  }
  return Ok;
}

// The mode open() would give a new file asked for 0666: the file creation mask applies as for
// any other file the program creates. mkstemp makes the temporary file 0600 and fchmod
// ignores the mask, so the mask is read back (Linux reports it in /proc since 4.7).
mode_t NewFileMode() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line)) {
    if (Line.starts_with("Umask:")) {
      return 0666 & ~static_cast<mode_t>(std::stoul(Line.substr(6), nullptr, 8));
    }
  }
  return 0644;  // no /proc: the common mask 022
}

// A temporary file beside the target, flushed to disk, renamed over it. A file without any
// write permission is refused even for root, as its owner set it read-only on purpose; so is
// anything but a regular file, a link included (what it points at is never written).
bool ReplaceWholeFile(const std::string& FileName, const std::string& Bytes) {
  const std::string& Target = FileName;
  struct stat Old {};
  const bool Exists = ::lstat(Target.c_str(), &Old) == 0;
  if (Exists && (!S_ISREG(Old.st_mode) || (Old.st_mode & 0222) == 0)) {
    return false;
  }
  std::string Temp = Target + ".XXXXXX";
  const int Fd = ::mkstemp(Temp.data());
  if (Fd < 0) {
    return false;
  }
  bool Ok = ::fchmod(Fd, Exists ? (Old.st_mode & 07777) : NewFileMode()) == 0;
  if (Ok && Exists) {
    // Only root may give the file back to its owner; anyone else already is the owner.
    [[maybe_unused]] const int Ignored = ::fchown(Fd, Old.st_uid, Old.st_gid);
  }
  Ok = Ok && WriteAll(Fd, Bytes) && ::fsync(Fd) == 0;
  Ok = ::close(Fd) == 0 && Ok;
  Ok = Ok && ::rename(Temp.c_str(), Target.c_str()) == 0;
  if (!Ok) {
    ::unlink(Temp.c_str());
    return false;
  }
  // Make the rename itself durable; a failure here cannot undo it, so it is not reported.
  const std::size_t Slash = Target.rfind('/');
  const std::string Dir = Slash == std::string::npos ? "." : Target.substr(0, Slash + 1);
  const int DirFd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DirFd >= 0) {
    ::fsync(DirFd);
    ::close(DirFd);
  }
  return true;
}

// Never through a link, and never waiting for a reader of a pipe put in its place (with no
// reader the open fails; with one, a line that does not fit at once is lost); a folder
// cannot be opened for writing. No status is asked for: the log opens the file for every
// line, and one more system call each would be felt.
TAppendFile::TAppendFile(const std::string& FileName)
    : FHandle(::open(FileName.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666)) {}

TAppendFile::~TAppendFile() {
  if (IsOpen()) {
    ::close(static_cast<int>(FHandle));
  }
}

TFileStatus TAppendFile::Status() const {
  struct stat Info {};
  if (!IsOpen() || ::fstat(static_cast<int>(FHandle), &Info) != 0) {
    return {};
  }
  return StatusOf(Info);
}

bool TAppendFile::Append(std::string_view Bytes) {
  return IsOpen() && WriteAll(static_cast<int>(FHandle), Bytes);
}
