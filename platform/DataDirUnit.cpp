/*
 * Picks a program's data folder by comparing its folder with the installed programs folder, byte
 * for byte or as Windows compares names, and turns a Unix path into its Wine Z: drive name.
 */
#include "platform/DataDirUnit.h"

#include <algorithm>

#include "platform/TextUnit.h"

namespace {

char Normalized(char C, TPathCase Case) {
  if (Case == TPathCase::Exact) {
    return C;
  }
  return C == '/' ? '\\' : FoldCase(C);
}

bool SameDir(std::string_view A, std::string_view B, TPathCase Case) {
  // Lengths must match too, so a folder given without its trailing separator never equals the
  // installed one.
  return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                    [Case](char X, char Y) { return Normalized(X, Case) == Normalized(Y, Case); });
}

}  // namespace

std::string DataDirFor(const std::string& ProgramDir, const TInstalledDirs& Installed,
                       TPathCase Case) {
  // An empty installed programs folder matches no folder, so the program then keeps its data
  // beside itself.
  if (!Installed.ProgramDir.empty() && SameDir(ProgramDir, Installed.ProgramDir, Case)) {
    return Installed.DataDir;
  }
  return ProgramDir;
}

std::string WineDosPath(std::string_view UnixPath) {
  std::string Path = "Z:";
  Path += UnixPath;
  std::replace(Path.begin(), Path.end(), '/', '\\');
  return Path;
}
