#include "client/ResponseFormatUnit.h"

#include <nlohmann/json.hpp>

#include "client/PeerTextUnit.h"

std::string FormatResponseLine(const TDoorResponse& Response) {
  // One line of plain text whatever the peer answered: line breaks and other control
  // characters (never in the service's own messages) would break it or drive the terminal.
  std::string Message = CleanPeerText(Response.ResultMessage);
  Message.erase(Message.find_last_not_of(' ') + 1);
  return CleanPeerText(Response.ResultCode) + " " + Message + ", card number " +
         std::to_string(Response.CardNo);
}

std::string FormatResponseJson(const TDoorResponse& Response) {
  // ordered_json keeps the fields in the answer's order.
  nlohmann::ordered_json Object;
  Object["RequestID"] = Response.RequestID;
  Object["ResultCode"] = Response.ResultCode;
  Object["ResultMessage"] = Response.ResultMessage;
  Object["CardNo"] = Response.CardNo;
  // The answer was checked to be UTF-8; replacing is only a guard against throwing here.
  return EscapeUnsafeInJson(
      Object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::string FormatResponse(TOutputFormat Format, const TDoorResponse& Response,
                           const std::string& Xml, bool Terminal) {
  switch (Format) {
    case TOutputFormat::Xml:
      return Terminal ? EscapeUnsafeAsXml(Xml) : Xml;
    case TOutputFormat::Json:
      return FormatResponseJson(Response);
    default:
      return FormatResponseLine(Response);
  }
}
