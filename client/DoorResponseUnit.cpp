/*
 * Turns the service's answer text into a TDoorResponse, refusing anything that does not match the
 * expected shape. The text must pass a UTF-8 check and then XML parsing, and its root must be
 * DoorResponse. Children are looked up by name among the root's direct children, never by
 * position.
 */
#include "client/DoorResponseUnit.h"

#include <charconv>
#include <optional>

#include "platform/EncodingUnit.h"
#include "platform/XmlReaderUnit.h"

namespace {

// The value of the first child element called Name, nothing when there is none.
std::optional<std::string> ChildText(const TXmlElement& Root, std::string_view Name) {
  // When a name appears more than once, the first match wins and later duplicates are ignored.
  for (std::size_t I = 0; I < Root.NodeCount(); ++I) {
    const std::optional<TXmlNode> Node = Root.NodeByIndex(I);
    if (Node->Kind() == TXmlNodeKind::Element && Node->Name() == Name) {
      return Node->Value();
    }
  }
  return std::nullopt;
}

std::string RequiredChild(const TXmlElement& Root, std::string_view Name) {
  std::optional<std::string> Text = ChildText(Root, Name);
  if (!Text) {
    throw EResponseError("the answer has no " + std::string(Name));
  }
  return *Text;
}

}  // namespace

TDoorResponse ParseDoorResponse(std::string_view Text) {
  if (!IsValidUtf8(Text)) {
    throw EResponseError("the answer is not UTF-8 text");
  }
  TXmlDocument Document;
  try {
    // Parser errors are rethrown as EResponseError, so callers handle a single exception type.
    Document.LoadFromText(Text);
  } catch (const EXmlError& Error) {
    throw EResponseError(std::string("the answer is not XML: ") + Error.what());
  }
  const TXmlElement Root = Document.Root();
  if (Root.Name() != "DoorResponse") {
    throw EResponseError("the answer is a " + Root.Name() + ", not a DoorResponse");
  }

  TDoorResponse Response;
  Response.RequestID = ChildText(Root, "RequestID").value_or("");
  Response.ResultCode = RequiredChild(Root, "ResultCode");
  // The comparison is exact: " 200" or "0200" is refused.
  if (Response.ResultCode != "200" && Response.ResultCode != "500") {
    throw EResponseError("the answer's ResultCode '" + Response.ResultCode +
                         "' is neither 200 nor 500");
  }
  Response.ResultMessage = RequiredChild(Root, "ResultMessage");
  const std::string CardNo = RequiredChild(Root, "CardNo");
  const char* const End = CardNo.data() + CardNo.size();
  // from_chars accepts a leading minus but no plus sign or blanks. "12x" stops short of End, and a
  // 20-digit value reports result_out_of_range; both are refused.
  const auto [Stop, Error] = std::from_chars(CardNo.data(), End, Response.CardNo);
  if (CardNo.empty() || Error != std::errc() || Stop != End) {
    throw EResponseError("the answer's CardNo '" + CardNo + "' is not a card number");
  }
  return Response;
}
