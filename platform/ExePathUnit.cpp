#include "platform/ExePathUnit.h"

#include <unistd.h>

#include <string>

namespace {

std::string ReadExeDir() {
  std::string Path(4096, '\0');
  for (;;) {
    const ssize_t Len = readlink("/proc/self/exe", Path.data(), Path.size());
    if (Len < 0) {
      return "./";  // no /proc: the best guess left is the working directory
    }
    if (static_cast<std::size_t>(Len) < Path.size()) {
      Path.resize(static_cast<std::size_t>(Len));
      break;
    }
    Path.resize(Path.size() * 2);
  }
  return Path.substr(0, Path.rfind('/') + 1);
}

}  // namespace

std::string ExeDir() {
  // The executable does not move while it runs; read the link once.
  static const std::string Dir = ReadExeDir();
  return Dir;
}

TInstalledDirs InstalledDirs() {
  return {ORVO_INSTALLED_PROGRAM_DIR, ORVO_INSTALLED_DATA_DIR};
}

std::string DataDir() {
  // /proc/self/exe has every symbolic link resolved: /usr/bin/orvo-doorlockd, a link to the
  // installed program, counts as the installed folder; a copy of the program does not.
  static const std::string Dir = DataDirFor(ExeDir(), InstalledDirs(), TPathCase::Exact);
  return Dir;
}
