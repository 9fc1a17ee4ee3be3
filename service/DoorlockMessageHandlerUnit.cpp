#include "service/DoorlockMessageHandlerUnit.h"

#include <stdexcept>
#include <utility>

#include "doorlock/BaseDoorlockUnit.h"
#include "log/LogFileUnit.h"
#include "platform/DateTimeUnit.h"
#include "platform/TextUnit.h"
#include "platform/XmlReaderUnit.h"
#include "service/EncoderQueueUnit.h"
#include "settings/SysOptionUnit.h"

namespace {

// The IssueCard children by position (position 0 is present but never read).
enum TIssueCardChild : std::size_t {
  RegisterIdChild = 1,
  BuildingChild,
  FloorChild,
  RoomChild,
  GuestNameChild,
  CheckInDateChild,
  CheckInTimeChild,
  CheckOutDateChild,
  CheckOutTimeChild,
  IsCopyChild,
};

// The operation's answer: its outcome texts.
TResponse Answer(TCardRequest::TKind Kind, bool Succeeded, int64_t CardNo) {
  struct TTexts {
    const char* Success;
    const char* Failure;
  };
  // The erase texts end in a blank on the wire.
  static constexpr TTexts Texts[] = {
      {"发卡成功", "发卡失败"}, {"读卡成功", "读卡失败"}, {"注销卡成功 ", "注销卡失败 "}};
  const TTexts& Outcome = Texts[static_cast<int>(Kind)];
  TResponse Response;
  Response.ResultCode = Succeeded ? "200" : "500";
  Response.ResultMessage = Succeeded ? Outcome.Success : Outcome.Failure;
  Response.CardNo = CardNo;
  return Response;
}

// A request without the child is malformed: it leaves the handler unanswered.
std::string ChildValue(const TXmlElement& Request, std::size_t Position) {
  std::optional<TXmlNode> Node = Request.NodeByIndex(Position);
  if (!Node) {
    throw std::runtime_error("The request has no child at position " + std::to_string(Position));
  }
  return Node->Value();
}

// A decimal number, optionally signed and with a fraction ("1", "-1", "+0", "2.5"): is it
// other than zero? Nothing when the text is not such a number.
std::optional<bool> NumberIsNonZero(std::string_view Text) {
  if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
    Text.remove_prefix(1);
  }
  bool SeenDigit = false;
  bool SeenPoint = false;
  bool NonZero = false;
  for (char C : Text) {
    if (C >= '0' && C <= '9') {
      SeenDigit = true;
      NonZero = NonZero || C != '0';
    } else if (C == '.' && !SeenPoint) {
      SeenPoint = true;
    } else {
      return std::nullopt;
    }
  }
  if (!SeenDigit) {
    return std::nullopt;
  }
  return NonZero;
}

// The copy flag: a number other than zero or the word True (any case) asks for a
// duplicate; zero, False and every other text for a new card.
bool CopyFlagToBool(std::string_view Text) {
  if (std::optional<bool> NonZero = NumberIsNonZero(Text)) {
    return *NonZero;
  }
  return SameText(Text, "true");
}

// The IssueCard values, read by position and converted: the check-in moved DelayMinutes
// earlier, the check-out DelayMinutes2 later. A missing child or a date and time that does
// not parse throws.
TIssueCardValues IssueCardValues(const TXmlElement& Request, const TSysOption& Options) {
  TIssueCardValues Values;
  Values.RegisterId = ChildValue(Request, RegisterIdChild);
  Values.BuildingCode = ChildValue(Request, BuildingChild);
  Values.FloorCode = ChildValue(Request, FloorChild);
  Values.RoomNo = ChildValue(Request, RoomChild);
  Values.GuestName = ChildValue(Request, GuestNameChild);
  const std::string CheckInDate = ChildValue(Request, CheckInDateChild);
  const std::string CheckInClock = ChildValue(Request, CheckInTimeChild);
  Values.CheckInTime =
      IncMinute(StrToDateTime(CheckInDate + " " + CheckInClock), -int64_t{Options.DelayMinutes});
  const std::string CheckOutDate = ChildValue(Request, CheckOutDateChild);
  const std::string CheckOutClock = ChildValue(Request, CheckOutTimeChild);
  Values.CheckOutTime =
      IncMinute(StrToDateTime(CheckOutDate + " " + CheckOutClock), Options.DelayMinutes2);
  Values.IsCopy = CopyFlagToBool(ChildValue(Request, IsCopyChild));
  return Values;
}

}  // namespace

std::string BuildDoorResponse(const TResponse& Response) {
  std::string Text;
  Text.reserve(192);  // the whole answer and its NUL, without growing on the way
  Text += "<DoorResponse><RequestID>";
  Text += Response.RequestID;
  Text += "</RequestID>";
  Text += "<ResultCode>";
  Text += Response.ResultCode;
  Text += "</ResultCode>";
  Text += "<ResultMessage>";
  Text += Response.ResultMessage;
  Text += "</ResultMessage>";
  Text += "<CardNo>";
  Text += std::to_string(Response.CardNo);
  Text += "</CardNo>";
  Text += "</DoorResponse>";
  return Text;
}

TDoorlockMessageHandler::TDoorlockMessageHandler(TSystemContext& Context) : FContext(Context) {}

void TDoorlockMessageHandler::HandleRequest(TConnection& Connection, const std::string& Message) {
  const std::optional<TCardRequest> Request = ReceiveRequest(Message);
  if (Request) {
    FContext.EncoderQueue.Run([&] { PerformRequest(*Request, Connection); });
  }
}

std::optional<TCardRequest> TDoorlockMessageHandler::ReceiveRequest(const std::string& Message) {
  TLogFile& Log = FContext.LogFile;
  Log.WriteLog("收到消息: \r\n" + Message);

  TXmlDocument Document;
  Document.LoadFromText(Message);
  const TXmlElement Root = Document.Root();
  const std::string Type = Root.AttributeByName("type");
  TCardRequest Request;
  if (Type == "IssueCard") {
    Request.Kind = TCardRequest::TKind::IssueCard;
  } else if (Type == "ReadCard") {
    Request.Kind = TCardRequest::TKind::ReadCard;
  } else if (Type == "EraseCard") {
    Request.Kind = TCardRequest::TKind::EraseCard;
  } else {
    // Nothing for the encoder: dispatched to nothing, done, unanswered.
    Log.WriteLog("执行操作->");
    Log.WriteLog("完成一次操作");
    return std::nullopt;
  }
  if (Request.Kind == TCardRequest::TKind::IssueCard) {
    try {
      Request.Issue = IssueCardValues(Root, FContext.SysOption);
    } catch (...) {
      Log.WriteLog("执行操作->");
      throw;
    }
  }
  return Request;
}

void TDoorlockMessageHandler::PerformRequest(const TCardRequest& Request, TConnection& Connection) {
  TLogFile& Log = FContext.LogFile;
  Log.WriteLog("执行操作->");
  int64_t CardNo = 0;
  switch (Request.Kind) {
    case TCardRequest::TKind::IssueCard: {
      const bool Issued = DoIssueCard(Request.Issue, CardNo);
      Log.WriteLog("房间(" + Request.Issue.RoomNo + (Issued ? ")发卡成功" : ")发卡失败"));
      SendResponse(Connection, Answer(Request.Kind, Issued, CardNo));
      break;
    }
    case TCardRequest::TKind::ReadCard: {
      const bool Read = DoReadCard(CardNo);
      Log.WriteLog(Read ? "读卡成功，卡号为：" + std::to_string(CardNo) : std::string("读卡失败"));
      // A failed read answers 0, whatever the driver did with the number.
      SendResponse(Connection, Answer(Request.Kind, Read, Read ? CardNo : 0));
      break;
    }
    case TCardRequest::TKind::EraseCard: {
      const bool Erased = DoEraseCard();
      Log.WriteLog(Erased ? "注销卡成功" : "注销卡失败");
      SendResponse(Connection, Answer(Request.Kind, Erased, 0));
      break;
    }
  }
  Log.WriteLog("完成一次操作");
}

void TDoorlockMessageHandler::AbandonRequest(const TCardRequest& Request, TConnection& Connection) {
  SendResponse(Connection, Answer(Request.Kind, false, 0));
}

bool TDoorlockMessageHandler::DoIssueCard(const TIssueCardValues& Values, int64_t& CardNo) {
  return IssueCard(FContext, Values, CardNo, Now);
}

bool TDoorlockMessageHandler::DoReadCard(int64_t& CardNo) {
  return FContext.Doorlock ? FContext.Doorlock->ReadCard(CardNo) : false;
}

bool TDoorlockMessageHandler::DoEraseCard() {
  return FContext.Doorlock ? FContext.Doorlock->EraseCard() : false;
}

void TDoorlockMessageHandler::SendResponse(TConnection& Connection, const TResponse& Response) {
  std::string Bytes = BuildDoorResponse(Response);
  Bytes += '\0';
  try {
    Connection.Write(Bytes);
  } catch (const EConnectionError&) {
    // The client has gone; there is nobody left to answer.
  }
}
