// An encoder library whose functions do nothing and succeed: all seven with NullReadCard.cpp
// (MainDllNull.dll, for bench/run: the bridge's own cost per call), or without it six of them,
// ReadCard missing (MainDllPartial.dll, which the host must refuse).
#include "doorlock/MainDll.h"

extern "C" {

int32_t MAINDLL_CALL Init(int32_t, const char*, const char*, int32_t, int32_t, int32_t) {
  return 0;
}
int32_t MAINDLL_CALL NewKey(const char*, const char*, const char*, const char*, int32_t, int32_t,
                            int64_t*, int32_t, int32_t) {
  return 0;
}
int32_t MAINDLL_CALL DupKey(const char*, const char*, const char*, const char*, int32_t, int32_t,
                            int64_t*, int32_t, int32_t) {
  return 0;
}
int32_t MAINDLL_CALL EraseCard(int32_t, int32_t, int32_t) {
  return 0;
}
int32_t MAINDLL_CALL Reader_Beep(int32_t) {
  return 0;
}
int32_t MAINDLL_CALL EndSession() {
  return 0;
}

}  // extern "C"
