/*
 * Helpers shared by the fuzz targets: a private scratch directory made with mkdtemp and removed
 * with its contents on destruction, byte escaping for failure reports, the abort that records a
 * broken property, and whole-file reading and writing.
 */
#include "fuzz/FuzzSupportUnit.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

TFuzzDir::TFuzzDir() {
  // mkdtemp fills in the trailing XXXXXX in place, so it needs this writable buffer.
  std::string Template = (std::filesystem::temp_directory_path() / "orvo-fuzz-XXXXXX").string();
  if (mkdtemp(Template.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  FPath = Template + "/";
}

TFuzzDir::~TFuzzDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code Ignored;
  std::filesystem::remove_all(FPath, Ignored);
}

std::string Escaped(std::string_view Bytes) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Out;
  for (const char C : Bytes) {
    const auto B = static_cast<unsigned char>(C);
    // A backslash is escaped too, so the reports stay unambiguous: byte 0x5C prints as \x5C.
    if (B >= 0x20 && B < 0x7F && B != '\\') {
      Out += C;
    } else {
      Out += "\\x";
      Out += Hex[B >> 4];
      Out += Hex[B & 0xF];
    }
  }
  return Out;
}

void PropertyFailed(std::string_view What, std::string_view Input) {
  std::fprintf(stderr, "\n==== property failed: %.*s\n==== input: \"%s\"\n",
               static_cast<int>(What.size()), What.data(), Escaped(Input).c_str());
  std::abort();
}

std::string ReadWholeFile(const std::string& FileName) {
  std::ifstream In(FileName, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::string& FileName, std::string_view Bytes) {
  std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  // Closing first makes a failed final flush show in the stream state tested below.
  Out.close();
  if (!Out) {
    std::fprintf(stderr, "cannot write %s\n", FileName.c_str());
    std::abort();
  }
}
