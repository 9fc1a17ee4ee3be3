#include "records/RecordStoreUnit.h"

#include <random>

std::string NewRecordId() {
  // From the system's entropy source: identifiers made on several desks must not meet.
  // One source per thread: opening one costs more than the record it names.
  thread_local std::random_device Source;
  static const char Digits[] = "0123456789abcdef";
  std::string Id;
  for (int Word = 0; Word < 4; ++Word) {
    unsigned Bits = Source();
    for (int Digit = 0; Digit < 8; ++Digit, Bits >>= 4) {
      Id += Digits[Bits & 0xF];
    }
  }
  return Id;
}
