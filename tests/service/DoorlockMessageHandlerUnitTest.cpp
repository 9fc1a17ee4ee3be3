/*
 * Drives the doorlock message handler from request text to answer: HandleRequest parses the XML,
 * picks issue, read or erase by the type attribute, runs the card operation on the encoder queue
 * and writes one NUL-ended DoorResponse, logging each step. HandlerTest wires the fake driver and
 * connection into a TSystemContext whose log uses a fixed clock, with real options and, on
 * request, the card-record database. Table tests compare answers and logs byte for byte, check
 * that failing requests throw before any answer, and list how copy-flag texts are read. Further
 * tests cover delays, room and issue records, commit order, queue order and abandoned requests.
 */
#include "service/DoorlockMessageHandlerUnit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ServiceTestSupport.h"
#include "platform/DateTimeUnit.h"
#include "platform/XmlReaderUnit.h"
#include "service/EncoderQueueUnit.h"
#include "service/RequestTextUnit.h"
#include "tests/support/NamedCaseUnit.h"
#include "tests/support/TestDateTimeUnit.h"

namespace {

// Built with the count constructor because a "\0" literal would give an empty std::string; each
// expected answer is Answer + Nul, since the client receives the answer followed by this byte.
const std::string Nul(1, '\0');

// The values of an IssueCard request, written into the document as they stand.
struct TIssue {
  std::string RegisterId = "R20240501001";
  // Building, Floor and Room are joined in that order into the room key, so these defaults give
  // "010203" in T_Room and in the issue records.
  std::string Building = "01";
  std::string Floor = "02";
  std::string Room = "03";
  std::string GuestName = "张三";
  // The handler joins the date and time with one blank before converting them, as the ConvertError
  // messages below show: a time of " 14:00:00 x" appears as '2024-05-01  14:00:00 x'.
  std::string CheckInDate = "2024-05-01";
  std::string CheckInTime = "14:00:00";
  std::string CheckOutDate = "2024-05-03";
  std::string CheckOutTime = "12:00:00";
  // Read as a number or as true/false; CopyFlagTest lists which texts count as a duplicate.
  std::string IsCopy = "0";
  std::string BeforeIsCopy;  // markup put between the check-out time and the copy flag
};

// Children go in a fixed order after RequestID with CRLF line ends; the handler reads them by
// position, so order matters, and BeforeIsCopy lands just ahead of the IsCopy element.
std::string IssueRequest(const TIssue& I) {
  // Pointers into I, so the loop reads the values the caller set, each paired with its element
  // name.
  const std::pair<std::string, const std::string*> Children[] = {
      {"RegisterId", &I.RegisterId},     {"BuildingCode", &I.Building},
      {"FloorCode", &I.Floor},           {"RoomNo", &I.Room},
      {"GuestName", &I.GuestName},       {"CheckInDate", &I.CheckInDate},
      {"CheckInTime", &I.CheckInTime},   {"CheckOutDate", &I.CheckOutDate},
      {"CheckOutTime", &I.CheckOutTime}, {"IsCopy", &I.IsCopy}};
  std::string Text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DoorRequest type=\"IssueCard\">\r\n"
      "  <RequestID>1</RequestID>\r\n";
  for (const auto& [Tag, Value] : Children) {
    if (Tag == "IsCopy") {
      Text += I.BeforeIsCopy;
    }
    // Values are not escaped: markup, entities or odd bytes in a field reach the parser as
    // written, which ValuesReachTheDriverAsWritten and CommentShiftsLaterPositions depend on.
    Text += "  <" + Tag + ">" + *Value + "</" + Tag + ">\r\n";
  }
  return Text + "</DoorRequest>";
}

// One-line request holding only RequestID, enough for ReadCard and EraseCard and for the odd type
// values in the failure table.
std::string SimpleRequest(const std::string& Type) {
  return "<DoorRequest type=\"" + Type + "\"><RequestID>1</RequestID></DoorRequest>";
}

// A handler's world: the fake driver and connection, a real log with a fixed clock, real
// system options and, where a test asks for it, a real card-record database.
class HandlerTest : public testing::Test {
 protected:
  // Tests that look at T_Room or the issue records call this before handling anything.
  void UseRecords() { System.OpenRecords(); }

  // With WithDriver false the context holds a null Doorlock; the WithoutDriver rows show that this
  // answers 500 and logs no driver line.
  TSystemContext& Context(bool WithDriver = true) {
    System.Context.Doorlock = WithDriver ? &Driver : nullptr;
    return System.Context;
  }

  // A new handler per request, so nothing held by a handler carries over; only the system, driver,
  // log and connection persist between calls.
  void Handle(const std::string& Request, bool WithDriver = true) {
    TDoorlockMessageHandler Handler(Context(WithDriver));
    Handler.HandleRequest(Connection, Request);
  }

  // The log expected after the receipt of Request.
  std::string Expected(const std::string& Request, std::vector<std::string> Lines) {
    // The receipt line is followed by a CRLF and the whole request, so a request with its own
    // CRLFs appears in the log as sent.
    Lines.insert(Lines.begin(), "收到消息: \r\n" + Request);
    return LogLines(Stamp, Lines);
  }

  // The only card written so far.
  TWriteCardCall OnlyWrite() {
    const std::vector<TWriteCardCall> Writes = Driver.Writes();
    // A count other than one fails the test here, and an empty list yields a default call so later
    // checks fail instead of reading out of range.
    EXPECT_EQ(Writes.size(), 1u);
    return Writes.empty() ? TWriteCardCall{} : Writes.back();
  }

  // Only the log uses this fixed stamp; start times and operating times come from the real clock,
  // which is why the tests below bracket them with Now() before and after.
  const TDateTime Stamp = At(2024, 5, 1, 9, 0);
  // The lambda reads Stamp through this; members are initialised in declaration order, so Stamp
  // must stay declared above System.
  TTestSystem System{[this] { return Stamp; }, "20240501.LOG"};
  TLogFile& Log = System.LogFile;
  TSysOption& Options = System.SysOption;
  // The driver writes its "[driver] ..." lines into the same log, which is why they sit between
  // the handler's lines in the expected logs.
  TFakeDoorlock Driver{Log};
  TDoorlockRecordManager& Records = System.DoorlockRecordManager;
  const TTempDir& Dir = System.Dir;
  TFakeConnection Connection;
};

// --- The dispatch table ------------------------------------------------------------------

// What the fake driver does for one request.
struct TDriverPlan {
  bool Present;          // false: no driver is set
  bool Succeeds;         // the result of every operation
  int64_t CardNo;        // the number a successful write or read gives
  bool NumberOnFailure;  // a failing write still stores CardNo
};

// The name inherited from TNamedCase becomes the test name through CaseName.
struct TDispatchCase : TNamedCase {
  std::string Request;
  TDriverPlan Plan;
  std::string Answer;              // what the client receives, before its NUL
  std::vector<std::string> Lines;  // the log after the receipt
};

class DispatchTest : public HandlerTest, public testing::WithParamInterface<TDispatchCase> {};

TEST_P(DispatchTest, AnswerAndLogByteForByte) {
  const TDispatchCase& Case = GetParam();
  // One flag sets all three results, so a row need not know which operation its request leads to.
  Driver.WriteResult = Driver.ReadResult = Driver.EraseResult = Case.Plan.Succeeds;
  Driver.WriteCardNo = Driver.ReadCardNo = Case.Plan.CardNo;
  Driver.WriteSetsNumberOnFailure = Case.Plan.NumberOnFailure;

  // Present false hands the handler a null Doorlock.
  Handle(Case.Request, Case.Plan.Present);

  // ASSERT stops the test before Writes[0] is read when nothing was written.
  ASSERT_EQ(Connection.Writes.size(), 1u) << "one answer in one write";
  EXPECT_EQ(Connection.Writes[0], Case.Answer + Nul);
  EXPECT_EQ(ReadLog(Log), Expected(Case.Request, Case.Lines));
}

const std::string Issue = IssueRequest({});
const std::string Read = SimpleRequest("ReadCard");
const std::string Erase = SimpleRequest("EraseCard");
// Each answer here has an empty RequestID, although every request sends 1.
const std::string Head = "<DoorResponse><RequestID></RequestID>";
const std::string Ok = "<ResultCode>200</ResultCode>";
const std::string Failed = "<ResultCode>500</ResultCode>";
const std::string Tail = "</DoorResponse>";
// Failures and erases report 0 unless the driver stored a number during a failing write, as the
// IssueFailedAfterNumbering row shows with 77.
const std::string NoCard = "<CardNo>0</CardNo>";

// One row of the table per case.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, DispatchTest, testing::Values(
  TDispatchCase{"IssueWritten", Issue, {true, true, 123456, false},
    Head + Ok + "<ResultMessage>发卡成功</ResultMessage><CardNo>123456</CardNo>" + Tail,
    {"执行操作->", "[driver] WriteCard ok", "房间(03)发卡成功", "完成一次操作"}},
  TDispatchCase{"IssueFailed", Issue, {true, false, 0, false},
    Head + Failed + "<ResultMessage>发卡失败</ResultMessage>" + NoCard + Tail,
    {"执行操作->", "[driver] WriteCard failed", "房间(03)发卡失败", "完成一次操作"}},
  TDispatchCase{"IssueFailedAfterNumbering", Issue, {true, false, 77, true},
    Head + Failed + "<ResultMessage>发卡失败</ResultMessage><CardNo>77</CardNo>" + Tail,
    {"执行操作->", "[driver] WriteCard failed", "房间(03)发卡失败", "完成一次操作"}},
  TDispatchCase{"IssueWithoutDriver", Issue, {false, true, 5, false},
    Head + Failed + "<ResultMessage>发卡失败</ResultMessage>" + NoCard + Tail,
    {"执行操作->", "房间(03)发卡失败", "完成一次操作"}},
  TDispatchCase{"ReadDone", Read, {true, true, 123456, false},
    Head + Ok + "<ResultMessage>读卡成功</ResultMessage><CardNo>123456</CardNo>" + Tail,
    {"执行操作->", "[driver] ReadCard ok", "读卡成功，卡号为：123456", "完成一次操作"}},
  TDispatchCase{"ReadNegativeNumber", Read, {true, true, -42, false},
    Head + Ok + "<ResultMessage>读卡成功</ResultMessage><CardNo>-42</CardNo>" + Tail,
    {"执行操作->", "[driver] ReadCard ok", "读卡成功，卡号为：-42", "完成一次操作"}},
  TDispatchCase{"ReadFailed", Read, {true, false, 99, false},
    Head + Failed + "<ResultMessage>读卡失败</ResultMessage>" + NoCard + Tail,
    {"执行操作->", "[driver] ReadCard failed", "读卡失败", "完成一次操作"}},
  TDispatchCase{"ReadWithoutDriver", Read, {false, true, 99, false},
    Head + Failed + "<ResultMessage>读卡失败</ResultMessage>" + NoCard + Tail,
    {"执行操作->", "读卡失败", "完成一次操作"}},
  // The erase messages end in one blank after every byte of their last character.
  TDispatchCase{"EraseDone", Erase, {true, true, 99, false},
    Head + Ok + "<ResultMessage>\xE6\xB3\xA8\xE9\x94\x80\xE5\x8D\xA1\xE6\x88\x90\xE5\x8A\x9F"
    " </ResultMessage>" + NoCard + Tail,
    {"执行操作->", "[driver] EraseCard ok", "注销卡成功", "完成一次操作"}},
  TDispatchCase{"EraseFailed", Erase, {true, false, 0, false},
    Head + Failed + "<ResultMessage>\xE6\xB3\xA8\xE9\x94\x80\xE5\x8D\xA1\xE5\xA4\xB1\xE8\xB4\xA5"
    " </ResultMessage>" + NoCard + Tail,
    {"执行操作->", "[driver] EraseCard failed", "注销卡失败", "完成一次操作"}},
  TDispatchCase{"EraseWithoutDriver", Erase, {false, true, 0, false},
    Head + Failed + "<ResultMessage>注销卡失败 </ResultMessage>" + NoCard + Tail,
    {"执行操作->", "注销卡失败", "完成一次操作"}},
  TDispatchCase{"TypeStrippedAndNameAnyCase",
    "<?xml version=\"1.0\"?><!-- hms --><Req TYPE=\" \tReadCard\r\n\"/>", {true, true, 1, false},
    Head + Ok + "<ResultMessage>读卡成功</ResultMessage><CardNo>1</CardNo>" + Tail,
    {"执行操作->", "[driver] ReadCard ok", "读卡成功，卡号为：1", "完成一次操作"}}),
  CaseName);
// clang-format on

TEST(BuildDoorResponseTest, ThirteenPiecesWithoutEscaping) {
  TResponse Response;
  Response.ResultCode = "200";
  Response.ResultMessage = "a<b&c";
  // INT64_MIN is written as -9223372036854775807LL - 1 because 9223372036854775808 does not fit in
  // long long and cannot be negated as a constant; the answer prints every digit.
  Response.CardNo = -9223372036854775807LL - 1;
  EXPECT_EQ(BuildDoorResponse(Response),
            "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>"
            "a<b&c</ResultMessage><CardNo>-9223372036854775808</CardNo></DoorResponse>");
  // A default TResponse gives empty code and message and a CardNo of 0; the message above shows no
  // escaping of < or &.
  EXPECT_EQ(BuildDoorResponse(TResponse{}),
            "<DoorResponse><RequestID></RequestID><ResultCode></ResultCode><ResultMessage>"
            "</ResultMessage><CardNo>0</CardNo></DoorResponse>");
}

// --- The failure table ---------------------------------------------------------------------

enum class TOutcome { Returns, XmlError, ConvertError, OtherError };

// Outcome names the catch branch that must be taken; an empty Error accepts any message.
struct TFailureCase : TNamedCase {
  std::string Request;
  TOutcome Outcome;
  std::string Error;               // the exact message, where it is fixed
  std::vector<std::string> Lines;  // after the receipt
};

class FailureTest : public HandlerTest, public testing::WithParamInterface<TFailureCase> {};

// Nothing reaches the encoder, the database or the client; the log shows how far it got.
TEST_P(FailureTest, NoAnswerAndItsLogLines) {
  const TFailureCase& Case = GetParam();
  // Records, both storage switches and a card number are all on, so any stray write to the driver
  // or database would show in the checks below.
  UseRecords();
  Options.UseNativeDoorlockDb = true;
  Options.SaveDoorlockRecord = true;
  Driver.WriteCardNo = 1;

  std::optional<std::string> Thrown;
  // The specific exception types are caught before std::exception; OtherError rows are met only by
  // an exception that derives from std::exception but is neither of the first two.
  try {
    Handle(Case.Request);
  } catch (const EXmlError& E) {
    EXPECT_EQ(Case.Outcome, TOutcome::XmlError) << E.what();
    Thrown = E.what();
  } catch (const EConvertError& E) {
    EXPECT_EQ(Case.Outcome, TOutcome::ConvertError) << E.what();
    Thrown = E.what();
  } catch (const std::exception& E) {
    EXPECT_EQ(Case.Outcome, TOutcome::OtherError) << E.what();
    Thrown = E.what();
  }
  // Returns rows must not throw and every other row must.
  EXPECT_EQ(Thrown.has_value(), Case.Outcome != TOutcome::Returns);
  if (Thrown && !Case.Error.empty()) {
    EXPECT_EQ(*Thrown, Case.Error);
  }

  // Zero attempts means no answer was even tried, not just that one failed.
  EXPECT_EQ(Connection.Attempts, 0);
  EXPECT_TRUE(Driver.Writes().empty());
  EXPECT_EQ(Driver.Reads() + Driver.Erases(), 0);
  EXPECT_TRUE(ReadRooms(Records.DbFileName).empty());
  EXPECT_TRUE(ReadIssueRecords(Records.DbFileName).empty());
  EXPECT_EQ(ReadLog(Log), Expected(Case.Request, Case.Lines));
}

// Defaults with one field replaced through a pointer to member; With(&TIssue::IsCopy, "1") gives
// the default request marked as a duplicate.
TIssue With(std::string TIssue::*Field, std::string Value) {
  TIssue I;
  I.*Field = std::move(Value);
  return I;
}

// Erases from the IsCopy element up to the closing tag, leaving RequestID and eight more children,
// ten in all; the handler throws after the dispatch line.
std::string TenChildren() {
  std::string Request = IssueRequest({});
  const std::size_t From = Request.find("  <IsCopy>");
  return Request.erase(From, Request.find("</DoorRequest>") - From);
}

// The request cut after the first byte of the guest name's first character.
std::string CutInsideCharacter() {
  const std::string Request = IssueRequest({});
  // find gives the first byte of the character's multi-byte sequence, and + 1 keeps only that lead
  // byte, so the text ends partway through a character.
  return Request.substr(0, Request.find("张") + 1);
}

// The message for inputs that give the parser no element at all: empty text, a prolog or comment
// only, or bytes that are not valid UTF-8 once DecodeRequestText has run.
const std::string NoRoot = "No root element found in xml";

// Issue rows throw after the dispatch line, so the closing line never appears; a missing or
// unknown type logs both lines and returns without an answer.
const std::vector<std::string> Dispatched = {"执行操作->"};
const std::vector<std::string> DispatchedAndClosed = {"执行操作->", "完成一次操作"};

// One row of the table per case.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, FailureTest, testing::Values(
  TFailureCase{"NotUtf8", DecodeRequestText(Read + "\xC3\x28"), TOutcome::XmlError, NoRoot, {}},
  TFailureCase{"CutInsideCharacter", DecodeRequestText(CutInsideCharacter()), TOutcome::XmlError,
    NoRoot, {}},
  TFailureCase{"Empty", "", TOutcome::XmlError, NoRoot, {}},
  TFailureCase{"NoElement", "<?xml version=\"1.0\"?><!-- ReadCard -->", TOutcome::XmlError,
    NoRoot, {}},
  TFailureCase{"MissingEndTag", "<DoorRequest type=\"ReadCard\"><RequestID>1</RequestID>",
    TOutcome::XmlError, "", {}},
  TFailureCase{"MismatchedEndTag", "<DoorRequest type=\"ReadCard\"></Door>", TOutcome::XmlError,
    "", {}},
  TFailureCase{"LessThanWithNothingAfter", "<DoorRequest type=\"ReadCard\"/><",
    TOutcome::XmlError, "", {}},
  TFailureCase{"StartTagWithoutName", "<DoorRequest type=\"ReadCard\"><>1</></DoorRequest>",
    TOutcome::XmlError, "", {}},
  TFailureCase{"TypeMissing", "<DoorRequest><RequestID>1</RequestID></DoorRequest>",
    TOutcome::Returns, "", DispatchedAndClosed},
  TFailureCase{"TypeBlank", SimpleRequest(" "), TOutcome::Returns, "", DispatchedAndClosed},
  TFailureCase{"TypeLowerCase", SimpleRequest("issuecard"), TOutcome::Returns, "",
    DispatchedAndClosed},
  TFailureCase{"TypeUnknown", SimpleRequest("WriteCard"), TOutcome::Returns, "",
    DispatchedAndClosed},
  TFailureCase{"IssueTenChildren", TenChildren(), TOutcome::OtherError, "", Dispatched},
  TFailureCase{"IssueCheckInNotADate", IssueRequest(With(&TIssue::CheckInDate, "2024-13-01")),
    TOutcome::ConvertError, "'2024-13-01 14:00:00' is not a valid date and time", Dispatched},
  TFailureCase{"IssueCheckOutNotATime", IssueRequest(With(&TIssue::CheckOutTime, "25:00:00")),
    TOutcome::ConvertError, "'2024-05-03 25:00:00' is not a valid date and time", Dispatched},
  TFailureCase{"IssueCheckInWithTrailingText",
    IssueRequest(With(&TIssue::CheckInTime, " 14:00:00 x")), TOutcome::ConvertError,
    "'2024-05-01  14:00:00 x' is not a valid date and time", Dispatched}),
  CaseName);
// clang-format on

TEST_F(HandlerTest, FailedWriteIsDroppedAndTheRequestEnds) {
  // Writes to the client fail; the handler must swallow that, make one attempt and still log the
  // whole operation.
  Connection.Fail = true;
  Driver.ReadCardNo = 5;
  const std::string Request = SimpleRequest("ReadCard");
  EXPECT_NO_THROW(Handle(Request));
  EXPECT_EQ(Connection.Attempts, 1);
  EXPECT_EQ(ReadLog(Log), Expected(Request, {"执行操作->", "[driver] ReadCard ok",
                                             "读卡成功，卡号为：5", "完成一次操作"}));
}

// --- The issuing procedure -----------------------------------------------------------------

TEST_F(HandlerTest, DelaysMoveCheckInEarlierAndCheckOutLater) {
  UseRecords();
  Options.UseNativeDoorlockDb = false;
  Options.SaveDoorlockRecord = true;
  // With the native database off, times come from the request: check-in 14:00 minus 30 minutes
  // gives 13:30 and check-out 12:00 plus 60 minutes gives 13:00.
  Options.DelayMinutes = 30;
  Options.DelayMinutes2 = 60;
  Driver.WriteCardNo = 123456;
  const TDateTime Before = Now();
  Handle(IssueRequest({}));
  const TDateTime After = Now();

  const TWriteCardCall Call = OnlyWrite();
  EXPECT_EQ(Call.RegisterId, "R20240501001");
  EXPECT_EQ(Call.RoomBuildingCode, "01");
  EXPECT_EQ(Call.RoomFloorCode, "02");
  EXPECT_EQ(Call.RoomNo, "03");
  EXPECT_EQ(Call.GuestName, "张三");
  EXPECT_EQ(DateTimeToIsoText(Call.StartTime), "2024-05-01 13:30:00.000");
  EXPECT_EQ(DateTimeToIsoText(Call.EndTime), "2024-05-03 13:00:00.000");
  EXPECT_EQ(Call.StartTime2, Call.StartTime);
  EXPECT_EQ(Call.EndTime2, Call.EndTime);
  EXPECT_FALSE(Call.IsCopy);
  EXPECT_EQ(Call.CardNoIn, 0);

  // T_Room is written only when UseNativeDoorlockDb is on; the issue record is kept under
  // SaveDoorlockRecord alone.
  EXPECT_TRUE(ReadRooms(Records.DbFileName).empty()) << "T_Room is kept only with the switch";
  const std::vector<TIssueRecordRow> Rows = ReadIssueRecords(Records.DbFileName);
  ASSERT_EQ(Rows.size(), 1u);
  const TIssueRecordRow& Row = Rows[0];
  EXPECT_EQ(Row.RegisterId, "R20240501001");
  EXPECT_EQ(Row.CardNo, "123456");
  EXPECT_EQ(Row.RoomNo, "010203");
  EXPECT_EQ(Row.CardType, 1);
  EXPECT_EQ(Row.LastCheckInTime, "2024-05-01 13:30:00.000");
  EXPECT_EQ(Row.CheckInTime, "2024-05-01 13:30:00.000");
  EXPECT_EQ(Row.CheckOutTime, "2024-05-03 13:00:00.000");
  EXPECT_FALSE(Row.IsCopy);
  EXPECT_EQ(Row.GuestName, "张三");
  // The operating time comes from the real clock, so it can only be bracketed.
  EXPECT_GE(Row.OpratingTime, DateTimeToIsoText(Before));
  EXPECT_LE(Row.OpratingTime, DateTimeToIsoText(After));
}

// Delays come from a hand-edited settings file and may be any 32-bit value: the card is
// still written, with times moved as far as the calendar goes.
TEST_F(HandlerTest, DelaysOfAny32BitValueAreServed) {
  UseRecords();
  Options.SaveDoorlockRecord = true;
  struct TCase {
    bool UseNativeDoorlockDb;
    int DelayMinutes, DelayMinutes2;
    const char* Start;  // nullptr: now moved by the delay
    const char* End;
  } Cases[] = {
      {false, INT_MIN, INT_MAX, "6107-05-25 16:08:00.000", "6107-05-27 14:07:00.000"},
      {false, INT_MAX, INT_MIN, "0001-01-01 00:00:00.000", "0001-01-01 00:00:00.000"},
      {true, INT_MIN, 0, nullptr, "2024-05-03 12:00:00.000"},
  };
  for (const TCase& C : Cases) {
    Options.UseNativeDoorlockDb = C.UseNativeDoorlockDb;
    Options.DelayMinutes = C.DelayMinutes;
    Options.DelayMinutes2 = C.DelayMinutes2;
    const TDateTime Before = Now();
    Handle(IssueRequest(With(&TIssue::IsCopy, "1")));  // a duplicate for a room without a time
    const TWriteCardCall Call = Driver.Writes().back();
    if (C.Start) {
      EXPECT_EQ(DateTimeToIsoText(Call.StartTime), C.Start) << C.DelayMinutes;
    } else {
      // The delay is widened before negating because -INT_MIN overflows int; 1e-9 is a small
      // tolerance on the floating date value.
      EXPECT_GE(Call.StartTime, IncMinute(Before, -int64_t{C.DelayMinutes}) - 1e-9);
    }
    EXPECT_EQ(DateTimeToIsoText(Call.EndTime), C.End) << C.DelayMinutes2;
    EXPECT_NE(Connection.Writes.back().find("<ResultCode>200</ResultCode>"), std::string::npos);
  }
  // Each case, clamped ones included, adds one issue record.
  EXPECT_EQ(ReadIssueRecords(Records.DbFileName).size(), std::size(Cases));
}

TEST_F(HandlerTest, NewCardStartsNowAndDuplicatesReuseItsStart) {
  UseRecords();
  Options.UseNativeDoorlockDb = true;
  Options.DelayMinutes = 5;

  const TDateTime Before = Now();
  // With the native database a new card starts at now minus the delay, whatever check-in the
  // request carries, and T_Room stores that start.
  Handle(IssueRequest({}));  // the request's check-in plays no part
  const TDateTime After = Now();
  const TDateTime Start = OnlyWrite().StartTime;
  EXPECT_GE(Start, IncMinute(Before, -5) - 1e-9);
  EXPECT_LE(Start, IncMinute(After, -5) + 1e-9);
  ASSERT_EQ(ReadRooms(Records.DbFileName).size(), 1u);
  EXPECT_EQ(ReadRooms(Records.DbFileName)[0].RoomNo, "010203");
  EXPECT_EQ(ReadRooms(Records.DbFileName)[0].LastCheckInTime, DateTimeToIsoText(Start));

  Handle(IssueRequest(With(&TIssue::IsCopy, "1")));
  const std::vector<TWriteCardCall> Writes = Driver.Writes();
  ASSERT_EQ(Writes.size(), 2u);
  EXPECT_TRUE(Writes[1].IsCopy);
  // The duplicate reuses the stored start as it is, without subtracting the delay a second time.
  EXPECT_EQ(DateTimeToIsoText(Writes[1].StartTime), DateTimeToIsoText(Start))
      << "no delay applied again";
  ASSERT_EQ(ReadRooms(Records.DbFileName).size(), 1u) << "a duplicate leaves T_Room alone";
  EXPECT_EQ(ReadRooms(Records.DbFileName)[0].LastCheckInTime, DateTimeToIsoText(Start));
}

TEST_F(HandlerTest, DuplicateForUnknownRoomKeepsItsRowWhenTheWriteFails) {
  UseRecords();
  Options.UseNativeDoorlockDb = true;
  Options.DelayMinutes = 5;
  Driver.WriteResult = false;

  const TDateTime Before = Now();
  // The room is added, and its start stored, before the write; a failing write leaves that row in
  // place and the client receives 500.
  Handle(IssueRequest(With(&TIssue::IsCopy, "true")));
  const TDateTime After = Now();

  const TWriteCardCall Call = OnlyWrite();
  EXPECT_GE(Call.StartTime, IncMinute(Before, -5) - 1e-9);
  EXPECT_LE(Call.StartTime, IncMinute(After, -5) + 1e-9);
  const std::vector<TRoomRow> Rooms = ReadRooms(Records.DbFileName);
  ASSERT_EQ(Rooms.size(), 1u);
  EXPECT_EQ(Rooms[0].RoomNo, "010203");
  EXPECT_EQ(Rooms[0].LastCheckInTime, DateTimeToIsoText(Call.StartTime));
  EXPECT_NE(ReadLog(Log).find("新建房间010203\r\n"), std::string::npos);
  EXPECT_NE(Connection.Writes.at(0).find("<ResultCode>500</ResultCode>"), std::string::npos);
}

TEST_F(HandlerTest, FailedNewCardLeavesTheStoredTime) {
  UseRecords();
  Options.UseNativeDoorlockDb = true;
  const TDateTime Stored = At(2024, 4, 30, 12, 0);
  // A new card updates the stored time only after a successful write, so a failure keeps Stored.
  Records.AddRoom("010203", Stored);
  Driver.WriteResult = false;

  Handle(IssueRequest({}));

  const std::vector<TRoomRow> Rooms = ReadRooms(Records.DbFileName);
  ASSERT_EQ(Rooms.size(), 1u);
  EXPECT_EQ(Rooms[0].LastCheckInTime, DateTimeToIsoText(Stored));
}

TEST_F(HandlerTest, StoredTimeOfZeroCountsAsNone) {
  UseRecords();
  Options.UseNativeDoorlockDb = true;
  // A stored time of 0 counts as no room: the duplicate starts at now and a second row for the
  // same key is added instead of the first being used.
  Records.AddRoom("010203", 0);

  const TDateTime Before = Now();
  Handle(IssueRequest(With(&TIssue::IsCopy, "1")));
  EXPECT_GE(OnlyWrite().StartTime, Before - 1e-9);
  EXPECT_EQ(ReadRooms(Records.DbFileName).size(), 2u) << "the room is added again";
}

// The card's records commit together before the answer: a client that hears 200 finds them
// in the file, read by another connection at the moment the answer is written.
TEST_F(HandlerTest, RecordsAreCommittedWhenTheAnswerIsWritten) {
  UseRecords();
  Options.UseNativeDoorlockDb = true;
  Options.SaveDoorlockRecord = true;
  Driver.WriteCardNo = 77;

  // Counts the rows at the moment the answer is written; after the new card and its duplicate it
  // must see one room and two issue records already committed.
  struct TCountingConnection : TConnection {
    std::string DbFileName;
    std::size_t Rooms = 0, IssueRecords = 0;
    void Write(std::string_view) override {
      Rooms = ReadRooms(DbFileName).size();
      IssueRecords = ReadIssueRecords(DbFileName).size();
    }
  } Counting;
  Counting.DbFileName = Records.DbFileName;
  for (const char* IsCopy : {"0", "1"}) {
    TDoorlockMessageHandler Handler(Context());
    Handler.HandleRequest(Counting, IssueRequest(With(&TIssue::IsCopy, IsCopy)));
  }
  EXPECT_EQ(Counting.Rooms, 1u);
  EXPECT_EQ(Counting.IssueRecords, 2u);
}

// Failed and driverless attempts are recorded with card number "0", and a negative number is kept
// as text, "-5"; every row has card type 1 and the room key.
TEST_F(HandlerTest, EveryAttemptIsRecorded) {
  UseRecords();
  Options.SaveDoorlockRecord = true;
  Options.UseNativeDoorlockDb = true;

  Driver.WriteResult = false;
  Handle(IssueRequest(With(&TIssue::IsCopy, "1")));  // failed duplicate, no number
  Handle(IssueRequest({}), /*WithDriver=*/false);    // no driver at all
  Driver.WriteResult = true;
  Driver.WriteCardNo = -5;
  Handle(IssueRequest({}));

  const std::vector<TIssueRecordRow> Rows = ReadIssueRecords(Records.DbFileName);
  ASSERT_EQ(Rows.size(), 3u);
  EXPECT_EQ(Rows[0].CardNo, "0");
  EXPECT_TRUE(Rows[0].IsCopy);
  EXPECT_EQ(Rows[1].CardNo, "0");
  EXPECT_FALSE(Rows[1].IsCopy);
  EXPECT_EQ(Rows[2].CardNo, "-5");
  for (const TIssueRecordRow& Row : Rows) {
    EXPECT_EQ(Row.CardType, 1);
    EXPECT_EQ(Row.RoomNo, "010203");
  }
  EXPECT_NE(Connection.Writes.at(2).find("<CardNo>-5</CardNo>"), std::string::npos);
}

TEST_F(HandlerTest, RoomKeyKeepsBlanksForLookUpUpdateAndRecord) {
  UseRecords();
  Options.UseNativeDoorlockDb = true;
  Options.SaveDoorlockRecord = true;
  TIssue Request;
  // The key keeps the leading blank: " A" + "1" + "01" gives " A101", and the new card finds the
  // duplicate's row with that same key, so one row remains.
  Request.Building = " A";
  Request.Floor = "1";
  Request.Room = "01";
  Request.IsCopy = "1";
  Handle(IssueRequest(Request));  // the duplicate adds the room
  Request.IsCopy = "0";
  Handle(IssueRequest(Request));  // the new card updates that row

  const std::vector<TRoomRow> Rooms = ReadRooms(Records.DbFileName);
  ASSERT_EQ(Rooms.size(), 1u);
  EXPECT_EQ(Rooms[0].RoomNo, " A101");
  EXPECT_EQ(Rooms[0].LastCheckInTime, DateTimeToIsoText(Driver.Writes().at(1).StartTime));
  for (const TIssueRecordRow& Row : ReadIssueRecords(Records.DbFileName)) {
    EXPECT_EQ(Row.RoomNo, " A101");
  }
  EXPECT_EQ(Driver.Writes().at(0).RoomBuildingCode, " A");
}

TEST_F(HandlerTest, ValuesReachTheDriverAsWritten) {
  TIssue Request;
  Request.Room = " 101 ";
  // The parser resolves entities: &amp; becomes & and the character reference becomes its three
  // UTF-8 bytes, while the four-byte sequence and the blanks around the room pass through
  // unchanged.
  Request.GuestName = "Smith &amp; Jones \xF0\xA0\xAE\xB7&#x5F20;";
  Handle(IssueRequest(Request));

  const TWriteCardCall Call = OnlyWrite();
  EXPECT_EQ(Call.RoomNo, " 101 ");
  EXPECT_EQ(Call.GuestName, "Smith & Jones \xF0\xA0\xAE\xB7\xE5\xBC\xA0");
  EXPECT_NE(ReadLog(Log).find("房间( 101 )发卡成功\r\n"), std::string::npos);
}

// A comment is a child: one before the copy flag is read as the copy flag.
TEST_F(HandlerTest, CommentShiftsLaterPositions) {
  TIssue Request;
  // The comment takes the position of the copy flag, so its text "1" is read as the flag and the
  // card becomes a duplicate.
  Request.BeforeIsCopy = "<!--1-->";
  Handle(IssueRequest(Request));
  EXPECT_TRUE(OnlyWrite().IsCopy);
}

// Text is the IsCopy content and IsCopy the flag the driver must then receive.
struct TCopyFlagCase : TNamedCase {
  std::string Text;
  bool IsCopy;
};

// A request's card operation waits for its turn at the encoder: behind every operation
// queued before it (a request read earlier, a button pressed earlier), even when it gets to
// its card operation first.
TEST_F(HandlerTest, CardOperationWaitsForTheOperationsQueuedBeforeIt) {
  const struct {
    std::string Request;
    const char* DriverLine;
  } Cases[] = {
      {Issue, "[driver] WriteCard ok"},
      {Read, "[driver] ReadCard ok"},
      {Erase, "[driver] EraseCard ok"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.DriverLine);
    std::promise<void> Release;
    TEncoderQueue::TJob Earlier;
    // The earlier job blocks until Release is set; it sets no Abandon.
    Earlier.Perform = [this, Done = Release.get_future().share()] {
      Done.wait();
      Log.WriteLog("earlier done");
    };
    System.EncoderQueue.Submit(std::move(Earlier));
    std::thread Later([this, &Case] {
      TDoorlockMessageHandler Handler(Context());
      Handler.HandleRequest(Connection, Case.Request);
    });
    // Gives the later request time to run ahead; it must wait all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Release.set_value();
    Later.join();
    const std::string Text = ReadLog(Log);
    // rfind finds this round's marker, since the log accumulates across rounds, and the driver
    // line must come after it.
    EXPECT_NE(Text.find(Case.DriverLine, Text.rfind("earlier done")), std::string::npos) << Text;
  }
}

// A card operation that is not performed (too late, its client gone, the service stopping)
// is answered with its failure answer; the log shows its receipt and nothing after it, and
// nothing reaches the encoder.
TEST_F(HandlerTest, AnAbandonedOperationGetsItsFailureAnswerAndNoDispatchLine) {
  const struct {
    std::string Request;
    std::string Answer;
  } Cases[] = {
      {Issue, Head + Failed + "<ResultMessage>发卡失败</ResultMessage>" + NoCard + Tail},
      {Read, Head + Failed + "<ResultMessage>读卡失败</ResultMessage>" + NoCard + Tail},
      {Erase, Head + Failed + "<ResultMessage>注销卡失败 </ResultMessage>" + NoCard + Tail},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Request);
    ::unlink(Log.FileName.c_str());
    TFakeConnection Abandoned;
    TDoorlockMessageHandler Handler(Context());
    // ReceiveRequest parses the request and logs its receipt; AbandonRequest then writes the
    // failure answer without the dispatch line or any driver call.
    const std::optional<TCardRequest> Card = Handler.ReceiveRequest(Case.Request);
    ASSERT_TRUE(Card.has_value());
    Handler.AbandonRequest(*Card, Abandoned);
    ASSERT_EQ(Abandoned.Writes.size(), 1u);
    EXPECT_EQ(Abandoned.Writes[0], Case.Answer + Nul);
    EXPECT_EQ(ReadLog(Log), Expected(Case.Request, {}));
  }
  EXPECT_TRUE(Driver.Writes().empty());
  EXPECT_EQ(Driver.Reads(), 0);
  EXPECT_EQ(Driver.Erases(), 0);
}

class CopyFlagTest : public HandlerTest, public testing::WithParamInterface<TCopyFlagCase> {};

TEST_P(CopyFlagTest, ReadAsDuplicateOrNewCard) {
  Handle(IssueRequest(With(&TIssue::IsCopy, GetParam().Text)));
  EXPECT_EQ(OnlyWrite().IsCopy, GetParam().IsCopy);
}

// Any nonzero number, including fractions and signs, and true in any case count as a duplicate;
// zero forms, false, other words, blanks, a trailing blank, a sign alone or a point do not.
INSTANTIATE_TEST_SUITE_P(
    Texts, CopyFlagTest,
    testing::Values(TCopyFlagCase{"One", "1", true}, TCopyFlagCase{"MinusOne", "-1", true},
                    TCopyFlagCase{"PlusTwo", "+2", true}, TCopyFlagCase{"Fraction", "0.5", true},
                    TCopyFlagCase{"LowerTrue", "true", true},
                    TCopyFlagCase{"UpperTrue", "TRUE", true},
                    TCopyFlagCase{"MixedTrue", "tRuE", true}, TCopyFlagCase{"Zero", "0", false},
                    TCopyFlagCase{"Zeros", "-00.0", false},
                    TCopyFlagCase{"LowerFalse", "false", false},
                    TCopyFlagCase{"UpperFalse", "FALSE", false}, TCopyFlagCase{"Yes", "yes", false},
                    TCopyFlagCase{"Blank", " ", false}, TCopyFlagCase{"Empty", "", false},
                    TCopyFlagCase{"TrueWithBlank", "true ", false},
                    TCopyFlagCase{"SignAlone", "-", false}, TCopyFlagCase{"Point", ".", false}),
    CaseName);

}  // namespace
