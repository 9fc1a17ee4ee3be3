// A library for the bridge's tests that looks like the encoder library but lacks
// ReadCard: the host must refuse it and name the missing function.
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
