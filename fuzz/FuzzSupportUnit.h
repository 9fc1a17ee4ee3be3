// What the fuzz targets share: a scratch directory for the files a parser reads, whole-file
// helpers, and the check that turns a broken property into a finding.
//
// A target is run by one libFuzzer process on one thread; nothing here is thread-safe.
#pragma once

#include <string>
#include <string_view>

// A fresh directory under $TMPDIR (fuzz/run points it at memory, so files cost no disk
// flushes), removed with everything in it when the process ends normally.
class TFuzzDir {
 public:
  TFuzzDir();
  ~TFuzzDir();
  TFuzzDir(const TFuzzDir&) = delete;
  TFuzzDir& operator=(const TFuzzDir&) = delete;

  const std::string& Path() const { return FPath; }  // with its trailing '/'

 private:
  std::string FPath;
};

// A property of the code under test failed: prints what, with the input's bytes escaped,
// and aborts, which libFuzzer reports as a crash and saves the input for.
[[noreturn]] void PropertyFailed(std::string_view What, std::string_view Input);

inline void Require(bool Holds, std::string_view What, std::string_view Input) {
  if (!Holds) {
    PropertyFailed(What, Input);
  }
}

// Bytes shown with every byte outside printable ASCII as \xHH, for the failure reports.
std::string Escaped(std::string_view Bytes);

// The whole file; the empty text for a missing file.
std::string ReadWholeFile(const std::string& FileName);
// Replaces the file by Bytes; aborts when it cannot (the scratch directory is gone).
void WriteWholeFile(const std::string& FileName, std::string_view Bytes);
