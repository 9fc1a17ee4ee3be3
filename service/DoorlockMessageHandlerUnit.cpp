#include "service/DoorlockMessageHandlerUnit.h"

#include <stdexcept>
#include <utility>

#include "doorlock/BaseDoorlockUnit.h"
#include "log/LogFileUnit.h"
#include "platform/DateTimeUnit.h"
#include "platform/TextUnit.h"
#include "platform/XmlReaderUnit.h"
#include "records/DoorlockRecordManagerUnit.h"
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

TDoorlockMessageHandler::TDoorlockMessageHandler(TSystemContext& Context,
                                                 TTicketLock::TTicket Place)
    : FContext(Context), FPlace(std::move(Place)) {}

void TDoorlockMessageHandler::HandleRequest(TConnection& Connection, const std::string& Message) {
  TLogFile& Log = FContext.LogFile;
  Log.WriteLog("收到消息: \r\n" + Message);

  TXmlDocument Document;
  TResponse Response;
  Document.LoadFromText(Message);
  const TXmlElement Request = Document.Root();
  const std::string Type = Request.AttributeByName("type");
  Log.WriteLog("执行操作->");

  int64_t CardNo = 0;
  if (Type == "IssueCard") {
    const bool Issued = DoIssueCard(Request, CardNo);
    Response.ResultCode = Issued ? "200" : "500";
    Response.ResultMessage = Issued ? "发卡成功" : "发卡失败";
    Response.CardNo = CardNo;
    Log.WriteLog("房间(" + ChildValue(Request, RoomChild) + (Issued ? ")发卡成功" : ")发卡失败"));
    SendResponse(Connection, Response);
  } else if (Type == "ReadCard") {
    if (DoReadCard(CardNo)) {
      Response.ResultCode = "200";
      Response.ResultMessage = "读卡成功";
      Response.CardNo = CardNo;
      Log.WriteLog("读卡成功，卡号为：" + std::to_string(CardNo));
    } else {
      Response.ResultCode = "500";
      Response.ResultMessage = "读卡失败";
      Log.WriteLog("读卡失败");
    }
    SendResponse(Connection, Response);
  } else if (Type == "EraseCard") {
    if (DoEraseCard()) {
      Response.ResultCode = "200";
      Response.ResultMessage = "注销卡成功 ";
      Log.WriteLog("注销卡成功");
    } else {
      Response.ResultCode = "500";
      Response.ResultMessage = "注销卡失败 ";
      Log.WriteLog("注销卡失败");
    }
    SendResponse(Connection, Response);
  } else {
    FPlace.Release();  // nothing for the encoder: those behind need not wait for this one
  }
  Log.WriteLog("完成一次操作");
}

bool TDoorlockMessageHandler::DoIssueCard(const TXmlElement& Request, int64_t& CardNo) {
  const TSysOption& Options = FContext.SysOption;

  // Every value is read and converted first, so a malformed request touches neither the
  // encoder nor the database.
  const std::string RegisterId = ChildValue(Request, RegisterIdChild);
  const std::string BuildingCode = ChildValue(Request, BuildingChild);
  const std::string FloorCode = ChildValue(Request, FloorChild);
  const std::string RoomNo = ChildValue(Request, RoomChild);
  const std::string GuestName = ChildValue(Request, GuestNameChild);
  const std::string CheckInDate = ChildValue(Request, CheckInDateChild);
  const std::string CheckInClock = ChildValue(Request, CheckInTimeChild);
  const TDateTime CheckInTime =
      IncMinute(StrToDateTime(CheckInDate + " " + CheckInClock), -int64_t{Options.DelayMinutes});
  const std::string CheckOutDate = ChildValue(Request, CheckOutDateChild);
  const std::string CheckOutClock = ChildValue(Request, CheckOutTimeChild);
  const TDateTime CheckOutTime =
      IncMinute(StrToDateTime(CheckOutDate + " " + CheckOutClock), Options.DelayMinutes2);
  const bool IsCopy = CopyFlagToBool(ChildValue(Request, IsCopyChild));

  const std::string RoomKey = BuildingCode + FloorCode + RoomNo;
  TDoorlockRecordManager& Records = FContext.DoorlockRecordManager;

  // One card operation at a time: the encoder is one device, and a duplicate's
  // look-up-then-insert for a room must not interleave with another's.
  const TTicketLock::TTicket Turn = TakeTurn();
  // The card's records commit together when this procedure ends, before the answer goes
  // out: one disk flush per card instead of one per statement.
  const TDoorlockRecordManager::TBatch Batch(Records);

  TDateTime StartTime = CheckInTime;
  if (Options.UseNativeDoorlockDb) {
    if (!IsCopy) {
      StartTime = IncMinute(Now(), -int64_t{Options.DelayMinutes});
    } else {
      // A duplicate starts when the room's current card starts.
      StartTime = Records.GetLastCheckInTime(RoomKey);
      if (StartTime == 0) {
        StartTime = IncMinute(Now(), -int64_t{Options.DelayMinutes});
        Records.AddRoom(RoomKey, StartTime);
      }
    }
  }

  bool Written = false;
  if (FContext.Doorlock) {
    Written = FContext.Doorlock->WriteCard(RegisterId, BuildingCode, FloorCode, RoomNo, GuestName,
                                           StartTime, StartTime, CheckOutTime, CheckOutTime, IsCopy,
                                           CardNo);
  }

  if (Written && Options.UseNativeDoorlockDb && !IsCopy) {
    Records.UpdateLastCheckInTime(RoomKey, StartTime);
  }
  if (Options.SaveDoorlockRecord) {
    Records.AddIssueCardRecord(RegisterId, std::to_string(CardNo), RoomKey, 1, StartTime,
                               CheckInTime, CheckOutTime, IsCopy, GuestName, Now());
  }
  return Written;
}

TTicketLock::TTicket TDoorlockMessageHandler::TakeTurn() {
  TTicketLock::TTicket Turn = FPlace ? std::move(FPlace) : FContext.CardLock.Take();
  Turn.Wait();
  return Turn;
}

bool TDoorlockMessageHandler::DoReadCard(int64_t& CardNo) {
  const TTicketLock::TTicket Turn = TakeTurn();
  return FContext.Doorlock ? FContext.Doorlock->ReadCard(CardNo) : false;
}

bool TDoorlockMessageHandler::DoEraseCard() {
  const TTicketLock::TTicket Turn = TakeTurn();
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
