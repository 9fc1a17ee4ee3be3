// The card-encoder library's seven functions, as the driver calls them.
//
// The programs link libMainDll.so by name at load time: the vendor's library or our
// simulator (sim/), whichever file lies beside the executable. On Linux every function uses
// the platform's C calling convention; the vendor's Windows library (and our simulator built
// as MainDll.dll, which the bridge's Windows host loads) uses stdcall. Integers are 32-bit; texts
// are NUL-terminated strings in GBK, never null (an empty text is a pointer to ""). Only TQuintaro
// calls these, and only while holding its lock: nothing says the library copes with concurrent
// calls.
//
// Results: Init succeeds only with 0 in all 32 bits. For NewKey, DupKey, ReadCard and
// EraseCard only the low 16 bits count (0 is success). Reader_Beep's and EndSession's
// results are not read.
//
// The declarations below are the only place the seven are written out, with MainDllFunctions
// after them; everything else that lists them is derived: the driver's table, the bridge's
// function numbers and names, the host's look-up by name, and what our libraries export
// (a library that defines them exports exactly these: MAINDLL_EXPORT marks them, everything
// else it holds stays hidden).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#ifdef _WIN32
#define MAINDLL_CALL __stdcall
// Linked with --kill-at, which exports them under their plain names, without "@<bytes>".
#define MAINDLL_EXPORT __declspec(dllexport)
#else
#define MAINDLL_CALL
// Built with hidden visibility, so that nothing else leaves the library.
#define MAINDLL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Opens the encoder: lock-system number, server name, the fixed text "Sys", port number,
// encoder number, TM encoder number.
MAINDLL_EXPORT int32_t MAINDLL_CALL Init(int32_t SoftwareNo, const char* Server,
                                         const char* SysText, int32_t PortNo, int32_t EncoderNo,
                                         int32_t TMEncoderNo);

// Writes a new guest card: room number, common gate, the 24-digit validity
// ("YYYYMMDDHHNN" start then end), guest name, 0, 1, the caller's 64-bit card-number
// variable (the library stores the written card's number in it), 0, 0.
MAINDLL_EXPORT int32_t MAINDLL_CALL NewKey(const char* RoomNo, const char* CommonGate,
                                           const char* Validity, const char* GuestName,
                                           int32_t Arg5, int32_t Arg6, int64_t* CardNo,
                                           int32_t Arg8, int32_t Arg9);

// Writes a duplicate guest card; the same arguments as NewKey.
MAINDLL_EXPORT int32_t MAINDLL_CALL DupKey(const char* RoomNo, const char* CommonGate,
                                           const char* Validity, const char* GuestName,
                                           int32_t Arg5, int32_t Arg6, int64_t* CardNo,
                                           int32_t Arg8, int32_t Arg9);

// Reads the card on the encoder. Buffer1..Buffer5 are writable, ReadCardBufferSize bytes
// each; Text6 and Text7 are empty texts; CardNo receives the card's number.
MAINDLL_EXPORT int32_t MAINDLL_CALL ReadCard(char* Buffer1, char* Buffer2, char* Buffer3,
                                             char* Buffer4, char* Buffer5, const char* Text6,
                                             const char* Text7, int32_t* CardNo, int32_t* Other);

// Erases the card on the encoder; the driver passes three zeros.
MAINDLL_EXPORT int32_t MAINDLL_CALL EraseCard(int32_t Arg1, int32_t Arg2, int32_t Arg3);

// Sounds the buzzer; the driver passes 11.
MAINDLL_EXPORT int32_t MAINDLL_CALL Reader_Beep(int32_t Arg);

// Ends the work with the encoder.
MAINDLL_EXPORT int32_t MAINDLL_CALL EndSession();

}  // extern "C"

// The size of each of ReadCard's five buffers.
inline constexpr int ReadCardBufferSize = 51;

// One of the seven functions: the declared function (the template argument) and its name.
template <auto Function>
struct TMainDllFunction {
  std::string_view Name;
};

// The seven functions in their fixed order, each with its name. The bridge numbers them by
// their place here, from 1.
inline constexpr std::tuple MainDllFunctions{
    TMainDllFunction<&::Init>{"Init"},
    TMainDllFunction<&::NewKey>{"NewKey"},
    TMainDllFunction<&::DupKey>{"DupKey"},
    TMainDllFunction<&::ReadCard>{"ReadCard"},
    TMainDllFunction<&::EraseCard>{"EraseCard"},
    TMainDllFunction<&::Reader_Beep>{"Reader_Beep"},
    TMainDllFunction<&::EndSession>{"EndSession"},
};

using TMainDllFunctionList = std::remove_const_t<decltype(MainDllFunctions)>;
inline constexpr std::size_t MainDllFunctionCount = std::tuple_size_v<TMainDllFunctionList>;

// The names in MainDllFunctions' order.
inline constexpr std::array<std::string_view, MainDllFunctionCount> MainDllFunctionNames =
    std::apply([](const auto&... Function) { return std::array{Function.Name...}; },
               MainDllFunctions);

// The place of Function (&::Init) in MainDllFunctions; a compile error for any other function.
template <auto Function>
consteval std::size_t MainDllIndexOf() {
  const auto Match = std::apply(
      [](const auto&... Entry) {
        return std::array{
            std::is_same_v<std::remove_cvref_t<decltype(Entry)>, TMainDllFunction<Function>>...};
      },
      MainDllFunctions);
  for (std::size_t I = 0; I < Match.size(); ++I) {
    if (Match[I]) {
      return I;
    }
  }
  throw "not one of the seven functions";
}

template <auto Function>
inline constexpr std::size_t MainDllIndex = MainDllIndexOf<Function>();

template <auto Function>
inline constexpr std::string_view MainDllName = MainDllFunctionNames[MainDllIndex<Function>];

// The bytes the arguments of a function (of pointer type TPointer) take on the 32-bit Windows
// stack, each rounded up to 4: the "N" of its stdcall names "_Name@N" and "Name@N".
template <typename TPointer>
inline constexpr int StdcallArgumentBytes =
    []<typename TResult, typename... TArgument>(TResult(MAINDLL_CALL*)(TArgument...)) {
      return (
          0 + ... +
          (std::is_pointer_v<TArgument> ? 4 : (static_cast<int>(sizeof(TArgument)) + 3) / 4 * 4));
    }(TPointer{});

// The seven functions' addresses, in MainDllFunctions' order: the library linked into the
// program, the ones a host looked up, or stand-ins in tests. Built from the seven addresses
// in that order; Get<&::Init>() is Init's.
template <typename TList>
class TMainDllTableOf;

template <auto... Function>
class TMainDllTableOf<std::tuple<TMainDllFunction<Function>...>> {
 public:
  // Every address null.
  constexpr TMainDllTableOf() = default;
  constexpr TMainDllTableOf(decltype(Function)... Addresses) : FAddresses(Addresses...) {}

  // The table of the library linked into the program.
  static TMainDllTableOf Linked() { return {Function...}; }

  template <auto Of>
  auto Get() const {
    return std::get<MainDllIndex<Of>>(FAddresses);
  }
  template <auto Of>
  auto& Get() {
    return std::get<MainDllIndex<Of>>(FAddresses);
  }

  // Calls Visit(Name, Address) for each function in order, Address a reference to the
  // table's entry, typed as the function.
  template <typename TVisit>
  void ForEach(TVisit&& Visit) {
    std::apply([&](auto&... Address) { (Visit(MainDllName<Function>, Address), ...); }, FAddresses);
  }

 private:
  std::tuple<decltype(Function)...> FAddresses{};
};

using TMainDllTable = TMainDllTableOf<TMainDllFunctionList>;

// The table of the library linked into the program.
inline TMainDllTable LinkedMainDllTable() {
  return TMainDllTable::Linked();
}
