// The door-lock test dialog against the simulated encoder (libMainDll.so) and a real card
// database: the time fields, the start time of a written card, the room's stored time,
// the issue record, unreadable times, and the card-operation lock.
#include <sqlite3.h>

#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "doorlock/MainDll.h"
#include "doorlock/QuintaroUnit.h"
#include "platform/ExePathUnit.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "service/EncoderQueueUnit.h"
#include "ui/DoorlockTestFormUnit.h"

namespace {

// Parses fixed test moments with StrToDateTime.
TDateTime At(const char* Text) {
  return StrToDateTime(Text);
}

// Formats to the second, the form every time comparison here uses; NN is the minutes.
std::string Text(TDateTime T) {
  return FormatDateTime("YYYY-MM-DD HH:NN:SS", T);
}

// The simulated encoder's control file, beside this test's executable.
void SetEncoderControl(const std::string& Lines) {
  // An empty Lines deletes the file, returning the simulated encoder to the state the tests start
  // from; otherwise the file is rewritten whole, a [MainDllSim] header followed by Lines.
  const std::string File = ExeDir() + "MainDllSim.ini";
  if (Lines.empty()) {
    std::filesystem::remove(File);
    return;
  }
  std::ofstream(File, std::ios::trunc) << "[MainDllSim]\n" << Lines;
}

// The card fields ReadEncoder takes from the library's output buffers; Read tells whether the read
// call succeeded.
struct TCardOnEncoder {
  bool Read = false;
  std::string RoomNo;
  std::string Validity;
  std::string Kind;  // NewKey or DupKey
  int32_t CardNo = 0;
};

// What the simulated encoder holds, read straight from the library.
TCardOnEncoder ReadEncoder() {
  // Five zeroed buffers of ReadCardBufferSize; the tests look only at buffers 0, 2 and 4: room,
  // validity and kind.
  char Buffers[5][ReadCardBufferSize] = {};
  TCardOnEncoder Card;
  int32_t Other = 0;
  // Only the low 16 bits of the result are tested, and zero there counts as a successful read
  // whatever the upper bits hold.
  Card.Read = (::ReadCard(Buffers[0], Buffers[1], Buffers[2], Buffers[3], Buffers[4], "", "",
                          &Card.CardNo, &Other) &
               0xFFFF) == 0;
  Card.RoomNo = Buffers[0];
  Card.Validity = Buffers[2];
  Card.Kind = Buffers[4];
  return Card;
}

// Counts the journal lines that start with Function followed by a tab; rfind at position 0 tests
// only the start of each line, and a missing journal counts 0.
int JournalCount(const std::string& Function) {
  std::ifstream In(ExeDir() + "MainDllSim.log");
  int Count = 0;
  for (std::string Line; std::getline(In, Line);) {
    Count += Line.rfind(Function + "\t", 0) == 0 ? 1 : 0;
  }
  return Count;
}

// One row of T_IssueCardRecord, its times reformatted by Text so they compare as plain strings.
struct TIssueRecord {
  std::string RegisterId, CardNo, RoomNo;
  int CardType = 0;
  std::string LastCheckInTime, CheckInTime, CheckOutTime;
  int IsCopy = -1;
  std::string GuestName, OpratingTime;
};

// Opens read-only so the check cannot change the database; sqlite3_open_v2 may allocate a handle
// even when it fails, so it is closed before an empty result returns.
std::vector<TIssueRecord> IssueRecords(const std::string& DbFile) {
  sqlite3* Db = nullptr;
  std::vector<TIssueRecord> Records;
  if (sqlite3_open_v2(DbFile.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(Db);
    return Records;
  }
  sqlite3_stmt* Statement = nullptr;
  sqlite3_prepare_v2(Db,
                     "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,"
                     " CheckOutTime, IsCopy, GuestName, OpratingTime from T_IssueCardRecord",
                     -1, &Statement, nullptr);
  // A NULL column becomes the text <null>, so a missing value fails a comparison instead of
  // matching an empty string.
  const auto Column = [&](int I) {
    const auto* Value = sqlite3_column_text(Statement, I);
    return Value ? std::string(reinterpret_cast<const char*>(Value)) : std::string("<null>");
  };
  // Stored times go through IsoTextToDateTime and back through Text, so the assertions do not
  // depend on how the database writes times.
  const auto Time = [&](int I) { return Text(IsoTextToDateTime(Column(I))); };
  // A failed prepare leaves Statement null, so the loop reads nothing and the list comes back
  // empty.
  while (Statement && sqlite3_step(Statement) == SQLITE_ROW) {
    Records.push_back({Column(0), Column(1), Column(2), sqlite3_column_int(Statement, 3), Time(4),
                       Time(5), Time(6), sqlite3_column_int(Statement, 7), Column(8), Time(9)});
  }
  sqlite3_finalize(Statement);
  sqlite3_close(Db);
  return Records;
}

// Settings, log, a fresh card database and the driver on the simulated encoder, opened.
struct TEncoderFixture {
  TTestSystem System;
  TDoorlockRecordManager& Records = System.DoorlockRecordManager;
  // Driver uses the system's settings and log, so it has to be declared after System.
  TQuintaro Driver{System.Option, System.LogFile};
  // The fixed "now" for FixedClock: a form built with it sees 10:30 on 2008-03-05, whatever the
  // real time.
  TDateTime Clock = At("2008-03-05 10:30:00");

  // The control file is cleared first so the encoder starts normally, then the database and the
  // port are opened, and the card is erased so no test starts with a written card; the context
  // gets the driver last.
  TEncoderFixture() {
    SetEncoderControl("");
    System.OpenRecords();
    Driver.OpenPort();
    Driver.EraseCard();
    System.Context.Doorlock = &Driver;
  }
  // Clears the control file so a setting made by one test does not carry into the next.
  ~TEncoderFixture() { SetEncoderControl(""); }

  TSystemContext& Context() { return System.Context; }
  TDoorlockTestForm::TClock FixedClock() const {
    // Captures a copy of Clock, so changing Clock afterwards does not affect a form that already
    // has this clock.
    return [T = Clock] { return T; };
  }
};

}  // namespace

class TDoorlockTestFormTest : public QObject {
  Q_OBJECT

 private slots:
  void OpensWithTheRoomAndTheTimesAroundNow();
  void WriteCardChoosesTheStartTime_data();
  void WriteCardChoosesTheStartTime();
  void UnreadableTimeStopsTheWrite_data();
  void UnreadableTimeStopsTheWrite();
  void ReadCardShowsTheNumberOrZero();
  void ButtonWaitsForTheCardOperationInProgress();
  void ButtonWaitsForRequestsReadBeforeIt();
};

// With the fixed clock at 10:30 the form proposes room 00-01-01, a check-in one hour earlier
// (09:30) and a check-out two days later at 10:30.
void TDoorlockTestFormTest::OpensWithTheRoomAndTheTimesAroundNow() {
  TEncoderFixture Encoder;
  TDoorlockTestForm Form(Encoder.Context(), Encoder.FixedClock());
  QCOMPARE(Form.windowTitle(), QStringLiteral("测试"));
  QCOMPARE(Form.RoomBuildingCodeTxt.text(), QStringLiteral("00"));
  QCOMPARE(Form.RoomFloorCodeTxt.text(), QStringLiteral("01"));
  QCOMPARE(Form.RoomNoTxt.text(), QStringLiteral("01"));
  QCOMPARE(Form.CheckInDateTimeTxt.text(), QStringLiteral("2008-03-05 09:30:00"));
  QCOMPARE(Form.CheckOutDateTimeTxt.text(), QStringLiteral("2008-03-07 10:30:00"));
  QVERIFY(!Form.IsCopyCheckBox.isChecked());
  QVERIFY(Form.CardNoTxt.text().isEmpty());
}

// Native sets UseNativeDoorlockDb. RoomTime is stored before the click, Start is the start time
// the written card must carry, and RoomTimeAfter is the room's stored time afterwards.
void TDoorlockTestFormTest::WriteCardChoosesTheStartTime_data() {
  QTest::addColumn<bool>("Native");
  QTest::addColumn<bool>("IsCopy");
  QTest::addColumn<QString>("RoomTime");  // the room's stored time before; empty: no row
  QTest::addColumn<bool>("CardPresent");
  QTest::addColumn<QString>("CheckIn");
  QTest::addColumn<QString>("Start");
  QTest::addColumn<QString>("RoomTimeAfter");  // empty: no stored time

  const QString Typed = "2008-03-01 08:00:00";
  const QString Stored = "2008-02-01 12:00:00";
  // The fixed clock 10:30 less the 15 minutes of DelayMinutes set in the test gives 10:15.
  const QString NowLessDelay = "2008-03-05 10:15:00";
  QTest::newRow("records off: new card from the typed check-in")
      << false << false << "" << true << Typed << Typed << "";
  QTest::newRow("records off: duplicate from the typed check-in, room untouched")
      << false << true << Stored << true << Typed << Typed << Stored;
  QTest::newRow("records off: a date alone is midnight")
      << false << false << "" << true << "2008-03-05"
      << "2008-03-05 00:00:00"
      << "";
  // With records on, a new card ignores the typed check-in, starts 15 minutes before now and
  // stores that time for the room once written; a duplicate starts from the room's stored time,
  // and a duplicate for a room with none stores the new time even when the write fails.
  QTest::newRow("records on: new card from now less the delay, stored for the room")
      << true << false << Stored << true << Typed << NowLessDelay << NowLessDelay;
  QTest::newRow("records on: failed new card leaves the room's time")
      << true << false << Stored << false << Typed << NowLessDelay << Stored;
  QTest::newRow("records on: duplicate from the room's time, which stays")
      << true << true << Stored << true << Typed << Stored << Stored;
  QTest::newRow("records on: duplicate for a new room stores it first")
      << true << true << "" << true << Typed << NowLessDelay << NowLessDelay;
  QTest::newRow("records on: failed duplicate for a new room still stores it")
      << true << true << "" << false << Typed << NowLessDelay << NowLessDelay;
}

void TDoorlockTestFormTest::WriteCardChoosesTheStartTime() {
  QFETCH(bool, Native);
  QFETCH(bool, IsCopy);
  QFETCH(QString, RoomTime);
  QFETCH(bool, CardPresent);
  QFETCH(QString, CheckIn);
  QFETCH(QString, Start);
  QFETCH(QString, RoomTimeAfter);
  TEncoderFixture Encoder;
  TRecordedBoxes Boxes;
  // SaveDoorlockRecord is on in every row, so each click must leave exactly one issue record.
  Encoder.System.SysOption.UseNativeDoorlockDb = Native;
  Encoder.System.SysOption.SaveDoorlockRecord = true;
  Encoder.System.SysOption.DelayMinutes = 15;
  if (!RoomTime.isEmpty()) {
    // 000101 is the room the form proposes: building 00, floor 01, room 01.
    Encoder.Records.AddRoom("000101", At(qPrintable(RoomTime)));
  }
  // CardPresent=0 makes the simulated encoder report no card, so the write fails.
  SetEncoderControl(CardPresent ? "" : "CardPresent=0\n");

  TDoorlockTestForm Form(Encoder.Context(), Encoder.FixedClock());
  Form.CheckInDateTimeTxt.setText(CheckIn);
  Form.CheckOutDateTimeTxt.setText("2008-03-07 12:00:00");
  Form.IsCopyCheckBox.setChecked(IsCopy);
  QTest::mouseClick(&Form.WriteCardBtn, Qt::LeftButton);

  // No box and no card number after the write, whether or not it succeeded.
  QVERIFY(Boxes.Boxes.empty());
  QVERIFY(Form.CardNoTxt.text().isEmpty());
  const TDateTime StartTime = At(qPrintable(Start));
  // The control is cleared before the read back, so after a failed write the read fails because
  // the fixture erased the card and nothing was written, not because the card is still reported
  // absent.
  SetEncoderControl("");
  const TCardOnEncoder Card = ReadEncoder();
  if (CardPresent) {
    QVERIFY(Card.Read);
    QCOMPARE(Card.RoomNo, std::string("01"));
    QCOMPARE(Card.Kind, std::string(IsCopy ? "DupKey" : "NewKey"));
    // Validity is the start and then the end, each as YYYYMMDDHHNN: for the typed check-in,
    // 200803010800 followed by 200803071200.
    QCOMPARE(Card.Validity, FormatDateTime("YYYYMMDDHHNN", StartTime) + "200803071200");
  } else {
    QVERIFY(!Card.Read);
  }

  const TDateTime After = Encoder.Records.GetLastCheckInTime("000101");
  // GetLastCheckInTime gives 0 for a room without a stored time, which is compared as an empty
  // string.
  QCOMPARE(After == 0 ? QString() : QString::fromStdString(Text(After)), RoomTimeAfter);

  const std::vector<TIssueRecord> Records = IssueRecords(Encoder.Records.DbFileName);
  QCOMPARE(Records.size(), size_t(1));
  const TIssueRecord& Record = Records[0];
  QCOMPARE(Record.RegisterId, std::string(""));
  // A failed write records card number 0.
  QCOMPARE(Record.CardNo, CardPresent ? std::to_string(Card.CardNo) : std::string("0"));
  QCOMPARE(Record.RoomNo, std::string("000101"));
  QCOMPARE(Record.CardType, 1);
  QCOMPARE(Record.LastCheckInTime, Text(StartTime));
  QCOMPARE(Record.CheckInTime, Text(At(qPrintable(CheckIn))));
  QCOMPARE(Record.CheckOutTime, std::string("2008-03-07 12:00:00"));
  QCOMPARE(Record.IsCopy, IsCopy ? 1 : 0);
  QCOMPARE(Record.GuestName, std::string("Test"));
  // The operating time is the fixed clock, not the typed check-in.
  QCOMPARE(Record.OpratingTime, std::string("2008-03-05 10:30:00"));
}

// Each row has one unreadable field, and the message quotes exactly the rejected text, even when
// it is empty.
void TDoorlockTestFormTest::UnreadableTimeStopsTheWrite_data() {
  QTest::addColumn<QString>("CheckIn");
  QTest::addColumn<QString>("CheckOut");
  QTest::addColumn<QString>("Message");
  QTest::newRow("empty check-in") << ""
                                  << "2008-03-07 12:00:00"
                                  << "'' is not a valid date and time.";
  QTest::newRow("month 13") << "2008-13-01 10:00:00"
                            << "2008-03-07 12:00:00"
                            << "'2008-13-01 10:00:00' is not a valid date and time.";
  QTest::newRow("words for check-out") << "2008-03-05 10:00:00"
                                       << "tomorrow"
                                       << "'tomorrow' is not a valid date and time.";
}

void TDoorlockTestFormTest::UnreadableTimeStopsTheWrite() {
  QFETCH(QString, CheckIn);
  QFETCH(QString, CheckOut);
  QFETCH(QString, Message);
  TEncoderFixture Encoder;
  Encoder.System.SysOption.UseNativeDoorlockDb = true;
  Encoder.System.SysOption.SaveDoorlockRecord = true;
  // The error box must carry the application title set here.
  SetApplicationTitle(QStringLiteral("澄舟Orvo门锁接口"));
  TRecordedBoxes Boxes;
  // The journal beside the executable outlives a single test, so the writes are compared with this
  // count instead of with zero.
  const int Writes = JournalCount("NewKey") + JournalCount("DupKey");

  TDoorlockTestForm Form(Encoder.Context(), Encoder.FixedClock());
  Form.CheckInDateTimeTxt.setText(CheckIn);
  Form.CheckOutDateTimeTxt.setText(CheckOut);
  QTest::mouseClick(&Form.WriteCardBtn, Qt::LeftButton);

  QVERIFY2(Boxes.ShowedOnly({QStringLiteral("澄舟Orvo门锁接口"), Message, QMessageBox::Critical}),
           qPrintable(Boxes.Describe()));
  // No write reached the encoder, no issue record was made and the room has no stored time.
  QCOMPARE(JournalCount("NewKey") + JournalCount("DupKey"), Writes);
  QVERIFY(IssueRecords(Encoder.Records.DbFileName).empty());
  QCOMPARE(Encoder.Records.GetLastCheckInTime("000101"), 0.0);
}

void TDoorlockTestFormTest::ReadCardShowsTheNumberOrZero() {
  TEncoderFixture Encoder;
  TRecordedBoxes Boxes;
  TDoorlockTestForm Form(Encoder.Context(), Encoder.FixedClock());
  // A write with the form's default fields first, so there is a card to read.
  QTest::mouseClick(&Form.WriteCardBtn, Qt::LeftButton);
  const TCardOnEncoder Card = ReadEncoder();
  QVERIFY(Card.Read);

  QTest::mouseClick(&Form.ReadCardBtn, Qt::LeftButton);
  QCOMPARE(Form.CardNoTxt.text(), QString::number(Card.CardNo));

  // Without a card the field shows 0 rather than keeping the old number.
  SetEncoderControl("CardPresent=0\n");
  QTest::mouseClick(&Form.ReadCardBtn, Qt::LeftButton);
  QCOMPARE(Form.CardNoTxt.text(), QStringLiteral("0"));

  SetEncoderControl("");
  // An erased card also reads as 0, and none of these steps shows a box.
  QTest::mouseClick(&Form.EraseCardBtn, Qt::LeftButton);
  QTest::mouseClick(&Form.ReadCardBtn, Qt::LeftButton);
  QCOMPARE(Form.CardNoTxt.text(), QStringLiteral("0"));
  QVERIFY(Boxes.Boxes.empty());
}

// A button pressed while a request is at the encoder runs only after that request.
void TDoorlockTestFormTest::ButtonWaitsForTheCardOperationInProgress() {
  TEncoderFixture Encoder;
  TDoorlockTestForm Form(Encoder.Context(), Encoder.FixedClock());
  std::atomic<bool> RequestDone = false;
  std::promise<void> Holding;
  TEncoderQueue::TJob Request;
  // Perform runs on the queue's worker; Holding signals that it has started, so the click comes
  // while it is still in progress.
  Request.Perform = [&] {
    Holding.set_value();
    // The 100 ms keep the request busy long enough that a click that did not wait would find
    // RequestDone still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RequestDone = true;
  };
  Encoder.System.EncoderQueue.Submit(std::move(Request));
  Holding.get_future().wait();
  QTest::mouseClick(&Form.ReadCardBtn, Qt::LeftButton);
  // mouseClick returns only after the button's handler, so a true RequestDone shows the handler
  // waited for the request.
  QVERIFY(RequestDone);
}

// A button pressed after requests were read waits for them as well, although they have
// not reached the encoder yet: they took their places in the line when they were read.
void TDoorlockTestFormTest::ButtonWaitsForRequestsReadBeforeIt() {
  TEncoderFixture Encoder;
  TDoorlockTestForm Form(Encoder.Context(), Encoder.FixedClock());
  std::mutex Lock;
  std::vector<std::string> Order;
  // The mutex guards Order because requests finish on the queue's thread and the button on the
  // test's.
  const auto Served = [&](const char* Who) {
    const std::lock_guard Guard(Lock);
    Order.emplace_back(Who);
  };
  // Two requests are submitted at once, so the second is still waiting in the queue when the
  // button is clicked.
  for (int I = 0; I < 2; ++I) {
    TEncoderQueue::TJob Request;
    Request.Perform = [&Served] {
      // Still at the encoder when the button is pressed.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Served("request");
    };
    Encoder.System.EncoderQueue.Submit(std::move(Request));
  }
  QTest::mouseClick(&Form.ReadCardBtn, Qt::LeftButton);
  // Recorded after the click returns, so its place in Order shows when the button's work ended
  // relative to the requests.
  Served("button");
  // The parentheses keep the braced list, with its comma, a single macro argument.
  QCOMPARE(Order, (std::vector<std::string>{"request", "request", "button"}));
}

QTEST_MAIN(TDoorlockTestFormTest)
#include "DoorlockTestFormTest.moc"
