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
#pragma once

#include <cstdint>

#ifdef _WIN32
#define MAINDLL_CALL __stdcall
#else
#define MAINDLL_CALL
#endif

extern "C" {

// Opens the encoder: lock-system number, server name, the fixed text "Sys", port number,
// encoder number, TM encoder number.
int32_t MAINDLL_CALL Init(int32_t SoftwareNo, const char* Server, const char* SysText,
                          int32_t PortNo, int32_t EncoderNo, int32_t TMEncoderNo);

// Writes a new guest card: room number, common gate, the 24-digit validity
// ("YYYYMMDDHHNN" start then end), guest name, 0, 1, the caller's 64-bit card-number
// variable (the library stores the written card's number in it), 0, 0.
int32_t MAINDLL_CALL NewKey(const char* RoomNo, const char* CommonGate, const char* Validity,
                            const char* GuestName, int32_t Arg5, int32_t Arg6, int64_t* CardNo,
                            int32_t Arg8, int32_t Arg9);

// Writes a duplicate guest card; the same arguments as NewKey.
int32_t MAINDLL_CALL DupKey(const char* RoomNo, const char* CommonGate, const char* Validity,
                            const char* GuestName, int32_t Arg5, int32_t Arg6, int64_t* CardNo,
                            int32_t Arg8, int32_t Arg9);

// Reads the card on the encoder. Buffer1..Buffer5 are writable, ReadCardBufferSize bytes
// each; Text6 and Text7 are empty texts; CardNo receives the card's number.
int32_t MAINDLL_CALL ReadCard(char* Buffer1, char* Buffer2, char* Buffer3, char* Buffer4,
                              char* Buffer5, const char* Text6, const char* Text7, int32_t* CardNo,
                              int32_t* Other);

// Erases the card on the encoder; the driver passes three zeros.
int32_t MAINDLL_CALL EraseCard(int32_t Arg1, int32_t Arg2, int32_t Arg3);

// Sounds the buzzer; the driver passes 11.
int32_t MAINDLL_CALL Reader_Beep(int32_t Arg);

// Ends the work with the encoder.
int32_t MAINDLL_CALL EndSession();

}  // extern "C"

// The size of each of ReadCard's five buffers.
inline constexpr int ReadCardBufferSize = 51;

// The seven functions as a table, so that tests can put a fake in the library's place.
struct TMainDllTable {
  decltype(&::Init) Init;
  decltype(&::NewKey) NewKey;
  decltype(&::DupKey) DupKey;
  decltype(&::ReadCard) ReadCard;
  decltype(&::EraseCard) EraseCard;
  decltype(&::Reader_Beep) Reader_Beep;
  decltype(&::EndSession) EndSession;
};

// The table of the library linked into the program.
inline TMainDllTable LinkedMainDllTable() {
  return {&::Init, &::NewKey, &::DupKey, &::ReadCard, &::EraseCard, &::Reader_Beep, &::EndSession};
}
