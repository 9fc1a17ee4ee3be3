#include "platform/CodePageUnit.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>

#include "platform/TextUnit.h"

namespace {

// An iconv handle for one direction, opened once per thread: opening one costs far more
// than a short conversion, and a handle keeps shift state, so no two threads share one.
class TConverter {
 public:
  TConverter(const char* To, const char* From) : FCd(iconv_open(To, From)) {}
  ~TConverter() {
    if (Valid()) {
      iconv_close(FCd);
    }
  }
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;

  bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
  // The handle in its initial state, whatever an earlier conversion left in it.
  iconv_t Reset() {
    iconv(FCd, nullptr, nullptr, nullptr, nullptr);
    return FCd;
  }

 private:
  iconv_t FCd;
};

// Converts with the thread's handle for the direction. A sequence iconv refuses becomes one
// '?'; Refused says how many input bytes that sequence spans.
template <typename TRefused>
std::string Convert(TConverter& Converter, std::string_view In, TRefused Refused) {
  if (!Converter.Valid()) {
    return std::string(In);  // glibc always has both; nothing better to do without them
  }
  iconv_t Cd = Converter.Reset();
  std::string Out(In.size() * 2 + 16, '\0');
  char* InPtr = const_cast<char*>(In.data());
  std::size_t InLeft = In.size();
  std::size_t Used = 0;
  while (InLeft > 0) {
    char* OutPtr = Out.data() + Used;
    std::size_t OutLeft = Out.size() - Used;
    const std::size_t Rc = iconv(Cd, &InPtr, &InLeft, &OutPtr, &OutLeft);
    Used = Out.size() - OutLeft;
    if (Rc != static_cast<std::size_t>(-1)) {
      break;
    }
    if (errno == E2BIG) {
      Out.resize(Out.size() * 2);
      continue;
    }
    // EILSEQ (refused or unrepresentable) or EINVAL (cut off at the end).
    std::size_t Skip = errno == EINVAL ? InLeft : Refused(std::string_view(InPtr, InLeft));
    if (Skip == 0 || Skip > InLeft) {
      Skip = 1;
    }
    if (Used == Out.size()) {
      Out.resize(Out.size() * 2);
    }
    Out[Used++] = '?';
    InPtr += Skip;
    InLeft -= Skip;
  }
  Out.resize(Used);
  return Out;
}

}  // namespace

std::string ConvertUtf8ToGbk(std::string_view Utf8) {
  thread_local TConverter ToGbk("GBK", "UTF-8");
  return Convert(ToGbk, Utf8, Utf8SequenceLength);
}

std::string ConvertGbkToUtf8(std::string_view Gbk) {
  thread_local TConverter ToUtf8("UTF-8", "GBK");
  return Convert(ToUtf8, Gbk, GbkRefusedLength);
}
