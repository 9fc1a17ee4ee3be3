// ReadCard of the library that does nothing (NullMainDll.cpp), in a file of its own so that
// the library can also be built without it.
#include "doorlock/MainDll.h"

extern "C" int32_t MAINDLL_CALL ReadCard(char*, char*, char*, char*, char*, const char*,
                                         const char*, int32_t*, int32_t*) {
  return 0;
}
