// What our encoder libraries export: exactly the functions of doorlock/MainDll.h, read from
// the built files themselves (the dynamic symbols of the Linux libraries, the export table of
// the Windows DLLs), so that a function missing or anything extra fails here.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "doorlock/MainDll.h"
#include "tests/support/TestFileUnit.h"

namespace {

using TNames = std::set<std::string>;

// A little-endian value of type T at Offset in Bytes; throws past the end.
template <typename T>
T At(const std::string& Bytes, std::size_t Offset) {
  if (Offset > Bytes.size() || Bytes.size() - Offset < sizeof(T)) {
    throw std::out_of_range("read past the end of the file");
  }
  T Value;
  std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
  return Value;
}

std::string CString(const std::string& Bytes, std::size_t Offset) {
  const std::size_t End = Bytes.find('\0', Offset);
  if (Offset >= Bytes.size() || End == std::string::npos) {
    throw std::out_of_range("a name past the end of the file");
  }
  return Bytes.substr(Offset, End - Offset);
}

// The defined global symbols of a 64-bit ELF shared library's dynamic symbol table.
TNames ElfExports(const std::string& Bytes) {
  const auto Header = At<Elf64_Ehdr>(Bytes, 0);
  TNames Names;
  for (std::size_t I = 0; I < Header.e_shnum; ++I) {
    const auto Section = At<Elf64_Shdr>(Bytes, Header.e_shoff + I * Header.e_shentsize);
    if (Section.sh_type != SHT_DYNSYM) {
      continue;
    }
    const auto Strings =
        At<Elf64_Shdr>(Bytes, Header.e_shoff + Section.sh_link * Header.e_shentsize);
    for (std::size_t Offset = 0; Offset < Section.sh_size; Offset += sizeof(Elf64_Sym)) {
      const auto Symbol = At<Elf64_Sym>(Bytes, Section.sh_offset + Offset);
      const int Binding = ELF64_ST_BIND(Symbol.st_info);
      if (Symbol.st_shndx != SHN_UNDEF && Binding != STB_LOCAL) {
        Names.insert(CString(Bytes, Strings.sh_offset + Symbol.st_name));
      }
    }
  }
  return Names;
}

// The exported names of a 32-bit Windows DLL (PE32).
TNames PeExports(const std::string& Bytes) {
  const auto Pe = At<uint32_t>(Bytes, 0x3C);
  const auto SectionCount = At<uint16_t>(Bytes, Pe + 6);
  const auto OptionalSize = At<uint16_t>(Bytes, Pe + 20);
  const std::size_t Optional = Pe + 24;
  const auto ExportRva = At<uint32_t>(Bytes, Optional + 96);  // data directory 0
  // A virtual address as an offset in the file, through the section that holds it.
  auto FileOffset = [&](uint32_t Rva) -> std::size_t {
    for (std::size_t I = 0; I < SectionCount; ++I) {
      const std::size_t Section = Optional + OptionalSize + I * 40;
      const auto Start = At<uint32_t>(Bytes, Section + 12);
      const auto Size = At<uint32_t>(Bytes, Section + 16);
      if (Rva >= Start && Rva - Start < Size) {
        return At<uint32_t>(Bytes, Section + 20) + (Rva - Start);
      }
    }
    throw std::out_of_range("an address outside every section");
  };
  TNames Names;
  if (ExportRva == 0) {
    return Names;
  }
  const std::size_t Directory = FileOffset(ExportRva);
  const auto Count = At<uint32_t>(Bytes, Directory + 24);
  const std::size_t NameTable = FileOffset(At<uint32_t>(Bytes, Directory + 32));
  for (std::size_t I = 0; I < Count; ++I) {
    Names.insert(CString(Bytes, FileOffset(At<uint32_t>(Bytes, NameTable + 4 * I))));
  }
  return Names;
}

TNames Exports(const std::string& Path) {
  const std::string Bytes = ReadWholeFile(Path);
  if (Bytes.starts_with("\x7F"
                        "ELF")) {
    return ElfExports(Bytes);
  }
  if (Bytes.starts_with("MZ")) {
    return PeExports(Bytes);
  }
  throw std::runtime_error(Path + " is no library");
}

TNames AllSeven() {
  return {MainDllFunctionNames.begin(), MainDllFunctionNames.end()};
}

struct TLibrary {
  std::string Path;
  TNames Expected;
};

TEST(MainDllExportsTest, EachLibraryExportsExactlyItsFunctions) {
  std::vector<TLibrary> Libraries = {{SIM_LIBRARY, AllSeven()}, {WINE_LIBRARY, AllSeven()}};
  if (WINDOWS_PARTS) {
    TNames AllButReadCard = AllSeven();
    AllButReadCard.erase("ReadCard");
    Libraries.push_back({ORVO_BIN_DIR "/MainDll.dll", AllSeven()});
    Libraries.push_back({ORVO_NULL_DLL, AllSeven()});
    Libraries.push_back({ORVO_PARTIAL_DLL, AllButReadCard});
  }
  for (const TLibrary& Library : Libraries) {
    EXPECT_EQ(Exports(Library.Path), Library.Expected) << Library.Path;
  }
}

// The stdcall names the host looks for besides the plain ones, "_Name@N" and "Name@N":
// N as the vendor's 32-bit library counts its arguments.
TEST(MainDllExportsTest, StdcallArgumentBytes) {
  static_assert(StdcallArgumentBytes<decltype(&::Init)> == 24);
  static_assert(StdcallArgumentBytes<decltype(&::NewKey)> == 36);
  static_assert(StdcallArgumentBytes<decltype(&::DupKey)> == 36);
  static_assert(StdcallArgumentBytes<decltype(&::ReadCard)> == 36);
  static_assert(StdcallArgumentBytes<decltype(&::EraseCard)> == 12);
  static_assert(StdcallArgumentBytes<decltype(&::Reader_Beep)> == 4);
  static_assert(StdcallArgumentBytes<decltype(&::EndSession)> == 0);
  static_assert(MainDllName<&::Reader_Beep> == "Reader_Beep" && MainDllIndex<&::EndSession> == 6);
}

}  // namespace
