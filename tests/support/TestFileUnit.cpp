/*
 * Reads and writes whole files in binary mode, and counts how often a substring occurs in a text.
 */
#include "tests/support/TestFileUnit.h"

#include <fstream>
#include <iterator>

std::string ReadWholeFile(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  // istreambuf_iterator copies the bytes unchanged; a stream that failed to open yields an empty
  // string.
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::filesystem::path& Path, const std::string& Bytes) {
  // The temporary ofstream truncates the file and closes at the end of the statement, so the bytes
  // are flushed when the call returns.
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

std::size_t CountOf(const std::string& Text, const std::string& Part) {
  std::size_t Found = 0;
  // Each search resumes one past the last match, so overlapping matches count: "aa" occurs twice
  // in "aaa". An empty Part matches at every position plus the end, so it gives 4 for "abc".
  for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    ++Found;
  }
  return Found;
}
