// The Windows builds' ExeDir: the directory of the module this code is linked into, so that
// our simulator as MainDll.dll keeps its files beside the DLL and the bridge's host beside
// itself. The path is in the ANSI code page, as the other file functions of these builds
// take it. DataDir: our simulator as MainDll.dll beside the installed host
// (Z:\opt\orvo-doorlock\ under Wine) keeps its files in the installed data folder, as the
// Linux programs there do.
#include "platform/ExePathUnit.h"

#include <windows.h>

namespace {

std::string ReadModuleDir() {
  HMODULE Module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&ReadModuleDir), &Module)) {
    Module = nullptr;  // the program's own file is the best guess left
  }
  std::string Path(MAX_PATH, '\0');
  for (;;) {
    const DWORD Len = GetModuleFileNameA(Module, Path.data(), static_cast<DWORD>(Path.size()));
    if (Len == 0) {
      return ".\\";
    }
    if (Len < Path.size()) {
      Path.resize(Len);
      break;
    }
    Path.resize(Path.size() * 2);
  }
  return Path.substr(0, Path.find_last_of("\\/") + 1);
}

}  // namespace

std::string ExeDir() {
  static const std::string Dir = ReadModuleDir();
  return Dir;
}

TInstalledDirs InstalledDirs() {
  return {WineDosPath(ORVO_INSTALLED_PROGRAM_DIR), WineDosPath(ORVO_INSTALLED_DATA_DIR)};
}

std::string DataDir() {
  static const std::string Dir = DataDirFor(ExeDir(), InstalledDirs(), TPathCase::Ignore);
  return Dir;
}
