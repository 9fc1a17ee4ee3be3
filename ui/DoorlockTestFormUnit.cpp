/*
 * Builds the test dialog's fixed layout by hand and binds each button to a member handler. Each
 * card operation is a lambda given to the context's EncoderQueue.Run. The dialog waits for that
 * call to finish, so ReadCardBtnClick and WriteCardBtnClick can safely pass locals into it by
 * reference. The time fields are filled from the injected clock, and WriteCardBtnClick passes that
 * same clock on to IssueCard.
 */
#include "ui/DoorlockTestFormUnit.h"

#include <cstdint>
#include <string>
#include <utility>

#include "doorlock/BaseDoorlockUnit.h"
#include "service/CardIssuingUnit.h"
#include "service/EncoderQueueUnit.h"
#include "ui/FormStyleUnit.h"
#include "ui/MessageBoxUnit.h"

namespace {

// Layout anchors: each first-column control starts at ControlLeft and the last control of a row
// ends at RightEdge. That makes the client area RightEdge + 16 = 420 wide.
constexpr int ControlLeft = 86;
constexpr int RightEdge = 404;
constexpr int EditHeight = 22;
constexpr int ButtonHeight = 26;

// Right alignment puts each caption's text right next to the field it names, and the edit height
// keeps the two vertically aligned.
void SetUpLabel(QLabel& Label, const char* Name, const QString& Caption, int Left, int Top,
                int Width, QWidget& Buddy) {
  Label.setObjectName(QString::fromLatin1(Name));
  Label.setText(Caption);
  Label.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label.setGeometry(Left, Top, Width, EditHeight);
  Label.setBuddy(&Buddy);
}

void SetUpEdit(QLineEdit& Edit, const char* Name, const QString& Text, int Left, int Top,
               int Width) {
  Edit.setObjectName(QString::fromLatin1(Name));
  Edit.setText(Text);
  Edit.setGeometry(Left, Top, Width, EditHeight);
}

// With auto-default off, focusing a button does not make it the dialog's default. Enter in a field
// therefore does not start a card operation.
void SetUpButton(QPushButton& Button, const char* Name, const QString& Caption, int Left, int Top,
                 int Width) {
  PlaceButton(Button, Name, Caption, {Left, Top, Width, ButtonHeight});
  Button.setAutoDefault(false);
}

}  // namespace

TDoorlockTestForm::TDoorlockTestForm(TSystemContext& Context, TClock Clock, QWidget* Owner)
    : QDialog(Owner), FContext(Context), FClock(std::move(Clock)) {
  SetUpDialog(*this, "DoorlockTestForm", QStringLiteral("测试"), RightEdge + 16, 212);

  // Row 1: the encoder itself.
  SetUpButton(OpenPortBtn, "OpenPortBtn", QStringLiteral("打开串口"), ControlLeft, 14, 98);
  SetUpButton(beepBtn, "beepBtn", QStringLiteral("Beep"), ControlLeft + 110, 14, 98);
  SetUpButton(ClosePortBtn, "ClosePortBtn", QStringLiteral("关闭串口"), RightEdge - 98, 14, 98);

  // Row 2: the room.
  SetUpLabel(RoomBuildingCodeLabel, "RoomBuildingCodeLabel", QStringLiteral("楼号:"), 10, 56,
             ControlLeft - 16, RoomBuildingCodeTxt);
  SetUpEdit(RoomBuildingCodeTxt, "RoomBuildingCodeTxt", QStringLiteral("00"), ControlLeft, 56, 70);
  SetUpLabel(RoomFloorCodeLabel, "RoomFloorCodeLabel", QStringLiteral("楼层:"), 162, 56, 40,
             RoomFloorCodeTxt);
  SetUpEdit(RoomFloorCodeTxt, "RoomFloorCodeTxt", QStringLiteral("01"), 208, 56, 70);
  SetUpLabel(RoomNoLabel, "RoomNoLabel", QStringLiteral("房号:"), 288, 56, 40, RoomNoTxt);
  SetUpEdit(RoomNoTxt, "RoomNoTxt", QStringLiteral("01"), RightEdge - 70, 56, 70);

  // Row 3: the stay.
  SetUpLabel(CheckInDateTimeLabel, "CheckInDateTimeLabel", QStringLiteral("起始时间："), 10, 92,
             ControlLeft - 16, CheckInDateTimeTxt);
  SetUpEdit(CheckInDateTimeTxt, "CheckInDateTimeTxt", QString(), ControlLeft, 92, 146);
  SetUpEdit(CheckOutDateTimeTxt, "CheckOutDateTimeTxt", QString(), RightEdge - 146, 92, 146);
  // This caption fills the gap between the two time fields. It starts at 86 + 146 = 232, is 404 −
  // 146 − 86 − 146 = 26 wide, and ends at 258, where the check-out field begins.
  SetUpLabel(CheckOutDateTimeLabel, "CheckOutDateTimeLabel", QStringLiteral("到"),
             ControlLeft + 146, 92, RightEdge - 146 - ControlLeft - 146, CheckOutDateTimeTxt);
  CheckOutDateTimeLabel.setAlignment(Qt::AlignCenter);

  // Row 4: writing.
  IsCopyCheckBox.setObjectName(QStringLiteral("IsCopyCheckBox"));
  IsCopyCheckBox.setText(QStringLiteral("复制"));
  IsCopyCheckBox.setGeometry(ControlLeft, 130, 80, EditHeight);
  IsCopyCheckBox.setChecked(false);
  SetUpButton(WriteCardBtn, "WriteCardBtn", QStringLiteral("写卡"), RightEdge - 164, 128, 76);

  // Row 5: the card on the encoder.
  SetUpLabel(CardNoLabel, "CardNoLabel", QStringLiteral("卡号"), 10, 172, ControlLeft - 16,
             CardNoTxt);
  SetUpEdit(CardNoTxt, "CardNoTxt", QString(), ControlLeft, 172, 146);
  SetUpButton(ReadCardBtn, "ReadCardBtn", QStringLiteral("读卡"), RightEdge - 164, 170, 76);
  SetUpButton(EraseCardBtn, "EraseCardBtn", QStringLiteral("销卡"), RightEdge - 76, 170, 76);

  // Each click runs the member handler inside RunHandler, with the dialog as parent. An exception,
  // such as an EConvertError from a bad time, becomes an error box over this dialog.
  const auto Bind = [this](QPushButton& Button, void (TDoorlockTestForm::*Handler)()) {
    connect(&Button, &QPushButton::clicked, this,
            [this, Handler] { RunHandler(this, [this, Handler] { (this->*Handler)(); }); });
  };
  Bind(OpenPortBtn, &TDoorlockTestForm::OpenPortBtnClick);
  Bind(beepBtn, &TDoorlockTestForm::beepBtnClick);
  Bind(ClosePortBtn, &TDoorlockTestForm::ClosePortBtnClick);
  Bind(WriteCardBtn, &TDoorlockTestForm::WriteCardBtnClick);
  Bind(ReadCardBtn, &TDoorlockTestForm::ReadCardBtnClick);
  Bind(EraseCardBtn, &TDoorlockTestForm::EraseCardBtnClick);

  FormCreate();
}

void TDoorlockTestForm::FormCreate() {
  // A single reading of the clock feeds both fields, so they are one hour before and two days
  // after the same instant. For example, opened at 00:20, check-in shows 23:20 of the previous day
  // and check-out 00:20 two days later.
  const TDateTime Opened = FClock();
  CheckInDateTimeTxt.setText(
      QString::fromStdString(FormatDateTime("YYYY-MM-DD HH:NN:SS", IncMinute(Opened, -60))));
  CheckOutDateTimeTxt.setText(
      QString::fromStdString(FormatDateTime("YYYY-MM-DD HH:NN:SS", Opened + 2)));
}

void TDoorlockTestForm::OpenPortBtnClick() {
  FContext.EncoderQueue.Run([this] { FContext.Doorlock->OpenPort(); });
}

void TDoorlockTestForm::beepBtnClick() {
  FContext.EncoderQueue.Run([this] { FContext.Doorlock->Beep(); });
}

void TDoorlockTestForm::ClosePortBtnClick() {
  FContext.EncoderQueue.Run([this] { FContext.Doorlock->ClosePort(); });
}

void TDoorlockTestForm::ReadCardBtnClick() {
  int64_t CardNo = 0;
  // CardNo is passed to the queued lambda by reference. This works because the dialog waits until
  // Run has finished, and the number is shown only after that.
  FContext.EncoderQueue.Run([this, &CardNo] { FContext.Doorlock->ReadCard(CardNo); });
  CardNoTxt.setText(QString::number(CardNo));
}

void TDoorlockTestForm::EraseCardBtnClick() {
  FContext.EncoderQueue.Run([this] { FContext.Doorlock->EraseCard(); });
}

void TDoorlockTestForm::WriteCardBtnClick() {
  TIssueCardValues Values;
  // The room fields are taken as typed, with no trimming or checking.
  Values.BuildingCode = RoomBuildingCodeTxt.text().toStdString();
  Values.FloorCode = RoomFloorCodeTxt.text().toStdString();
  Values.RoomNo = RoomNoTxt.text().toStdString();
  // The times are used as typed; one that does not parse stops here, before the encoder.
  Values.CheckInTime = StrToDateTime(CheckInDateTimeTxt.text().toStdString());
  Values.CheckOutTime = StrToDateTime(CheckOutDateTimeTxt.text().toStdString());
  Values.IsCopy = IsCopyCheckBox.isChecked();
  Values.GuestName = "Test";
  int64_t CardNo = 0;
  // Values and CardNo are captured by reference for the same reason as in ReadCardBtnClick.
  // Passing FClock makes IssueCard take "now" from the clock that filled the time fields.
  FContext.EncoderQueue.Run([&] { IssueCard(FContext, Values, CardNo, FClock); });
}

void ShowDoorlockTest(TSystemContext& Context) {
  // The dialog lives on the stack with no owner and the default clock Now. exec blocks until it
  // closes, and the dialog is destroyed on return.
  TDoorlockTestForm DoorlockTestForm(Context);
  DoorlockTestForm.exec();
}
