// The integrators' client reading an answer from whatever listens on the port it was given:
// the answer's bytes (up to their NUL) through the client's DoorResponse reader and its
// output forms.
//
// Properties, on every input:
// - The reader accepts or refuses with EResponseError only; nothing else escapes.
// - An accepted answer has the result code 200 or 500 and UTF-8 texts; its JSON form is one
//   line that a JSON parser reads back as exactly the four fields, in their order; its
//   readable line is one line.
// - Every answer the service itself builds, for any card number, is read back as built.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/DoorResponseUnit.h"
#include "client/ResponseFormatUnit.h"
#include "fuzz/FuzzSupportUnit.h"
#include "platform/EncodingUnit.h"
#include "service/DoorlockMessageHandlerUnit.h"

namespace {

bool IsOneLine(std::string_view Text) {
  return Text.find_first_of("\r\n") == std::string_view::npos;
}

void CheckForms(const TDoorResponse& Response, std::string_view Input) {
  Require(Response.ResultCode == "200" || Response.ResultCode == "500",
          "an answer is read with a code other than 200 and 500", Input);
  Require(IsValidUtf8(Response.RequestID) && IsValidUtf8(Response.ResultMessage),
          "an answer's texts are read as other than UTF-8", Input);

  const std::string Json = FormatResponseJson(Response);
  Require(IsOneLine(Json), "the JSON form is more than one line", Input);
  nlohmann::ordered_json Object;
  try {
    Object = nlohmann::ordered_json::parse(Json);
  } catch (const nlohmann::json::exception& E) {
    PropertyFailed(std::string("the JSON form does not parse: ") + E.what(), Input);
  }
  const nlohmann::ordered_json Expected = {{"RequestID", Response.RequestID},
                                           {"ResultCode", Response.ResultCode},
                                           {"ResultMessage", Response.ResultMessage},
                                           {"CardNo", Response.CardNo}};
  Require(Object == Expected, "the JSON form does not read back as the answer: " + Json, Input);

  const std::string Line = FormatResponseLine(Response);
  if (!IsOneLine(Line)) {
    PropertyFailed("the readable form is more than one line: " + Escaped(Line), Input);
  }
}

// An answer exactly as the service builds it, for the card number taken from the input.
void CheckServiceAnswer(std::string_view Input) {
  int64_t CardNo = 0;
  std::memcpy(&CardNo, Input.data(), std::min(Input.size(), sizeof CardNo));
  const struct {
    const char* Code;
    const char* Message;
  } Outcomes[] = {{"200", "发卡成功"}, {"500", "读卡失败"}, {"200", "注销卡成功 "}};
  const auto& Outcome = Outcomes[static_cast<uint64_t>(CardNo) % std::size(Outcomes)];
  TResponse Built;
  Built.ResultCode = Outcome.Code;
  Built.ResultMessage = Outcome.Message;
  Built.CardNo = CardNo;
  TDoorResponse Read;
  try {
    Read = ParseDoorResponse(BuildDoorResponse(Built));
  } catch (const EResponseError& E) {
    PropertyFailed(std::string("the client refuses the service's answer: ") + E.what(), Input);
  }
  Require(Read.RequestID.empty() && Read.ResultCode == Built.ResultCode &&
              Read.ResultMessage == Built.ResultMessage && Read.CardNo == Built.CardNo,
          "the client reads the service's answer otherwise", Input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  // The transport hands the reader the bytes before the answer's NUL.
  const std::string_view Answer = Input.substr(0, Input.find('\0'));

  try {
    CheckForms(ParseDoorResponse(Answer), Input);
  } catch (const EResponseError&) {
    // Not the service's answer: the client reports no answer (exit status 3).
  }
  CheckServiceAnswer(Input);
  return 0;
}
