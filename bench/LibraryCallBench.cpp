// orvo-callbench: the round trip of one encoder-library call (Reader_Beep) through the
// library file it is given: our simulator directly, or the Wine bridge in front of our
// simulator's MainDll.dll. bench/run copies it beside the library's files, because both
// keep them beside the executable.
//
//   orvo-callbench LIBRARY COUNT    Init, 100 calls to warm up, then COUNT timed calls
//
// Prints key=value pairs on one line: the Init result and the median and 99th percentile
// of a call in microseconds.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "doorlock/MainDll.h"

namespace {

// Function (&::Init) as Library exports it; null when it does not.
template <auto Function>
decltype(Function) Find(void* Library) {
  const std::string Name(MainDllName<Function>);
  return reinterpret_cast<decltype(Function)>(dlsym(Library, Name.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: orvo-callbench LIBRARY COUNT\n");
    return 2;
  }
  void* Library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (Library == nullptr) {
    std::fprintf(stderr, "orvo-callbench: %s\n", dlerror());
    return 1;
  }
  const auto InitCall = Find<&::Init>(Library);
  const auto Beep = Find<&::Reader_Beep>(Library);
  const auto End = Find<&::EndSession>(Library);
  if (InitCall == nullptr || Beep == nullptr || End == nullptr) {
    std::fprintf(stderr, "orvo-callbench: %s lacks a function\n", argv[1]);
    return 1;
  }
  const int Count = std::max(1, std::stoi(argv[2]));
  const int32_t InitResult = InitCall(1, "(local)", "Sys", 1, 0, 5);
  for (int I = 0; I < 100; ++I) {
    Beep(11);
  }
  std::vector<double> Us;
  Us.reserve(static_cast<std::size_t>(Count));
  for (int I = 0; I < Count; ++I) {
    const auto Start = std::chrono::steady_clock::now();
    Beep(11);
    Us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Start)
                     .count());
  }
  End();
  std::sort(Us.begin(), Us.end());
  std::printf("init=%d calls=%d median_us=%.1f p99_us=%.1f\n", InitResult, Count, Us[Us.size() / 2],
              Us[std::min(Us.size() - 1, Us.size() * 99 / 100)]);
  return 0;
}
