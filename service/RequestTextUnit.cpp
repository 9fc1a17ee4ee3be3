#include "service/RequestTextUnit.h"

#include "platform/EncodingUnit.h"

std::string DecodeRequestText(std::string_view Bytes) {
  // Inside the program text is UTF-8, so decoding is validating: a request is taken whole
  // or not at all.
  return IsValidUtf8(Bytes) ? std::string(Bytes) : std::string();
}
