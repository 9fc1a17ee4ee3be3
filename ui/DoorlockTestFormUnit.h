// The door-lock test dialog: the operator exercises the encoder by hand.
//
// Main thread only. Each button's card operation takes its turn in the encoder's queue and
// the dialog waits for it, so a button pressed while requests wait for the encoder comes
// after every request that arrived before it was pressed, instead of meeting them there.
// No box is shown while an operation is at the encoder.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "platform/DateTimeUnit.h"
#include "service/SystemContextUnit.h"

class TDoorlockTestForm : public QDialog {
  Q_OBJECT

 public:
  using TClock = std::function<TDateTime()>;

  // Context gives the driver (never null here: the dialog only opens with one), the card
  // records, the system options and the encoder's queue, and must outlive the dialog;
  // Clock gives "now".
  explicit TDoorlockTestForm(TSystemContext& Context, TClock Clock = Now, QWidget* Owner = nullptr);

  // Fills the time fields once: now minus one hour, now plus two days.
  void FormCreate();
  void OpenPortBtnClick();
  void beepBtnClick();
  void ClosePortBtnClick();
  // Shows the number of the card on the encoder, 0 when none could be read.
  void ReadCardBtnClick();
  void EraseCardBtnClick();
  // Writes a card for the room in the fields, with the start time chosen as the request
  // service chooses it, and keeps the room's time and the issue record as it does. An
  // unreadable time field throws EConvertError before anything reaches the encoder.
  void WriteCardBtnClick();

  QPushButton OpenPortBtn{this};
  QPushButton beepBtn{this};
  QPushButton ClosePortBtn{this};
  QLabel RoomBuildingCodeLabel{this};
  QLineEdit RoomBuildingCodeTxt{this};
  QLabel RoomFloorCodeLabel{this};
  QLineEdit RoomFloorCodeTxt{this};
  QLabel RoomNoLabel{this};
  QLineEdit RoomNoTxt{this};
  QLabel CheckInDateTimeLabel{this};
  QLineEdit CheckInDateTimeTxt{this};
  QLabel CheckOutDateTimeLabel{this};
  QLineEdit CheckOutDateTimeTxt{this};
  QCheckBox IsCopyCheckBox{this};
  QPushButton WriteCardBtn{this};
  QLabel CardNoLabel{this};
  QLineEdit CardNoTxt{this};
  QPushButton ReadCardBtn{this};
  QPushButton EraseCardBtn{this};

 private:
  TSystemContext& FContext;
  TClock FClock;
};

// Creates the dialog without an owner on Context, shows it modally and frees it when it
// closes. Called only when Context.Doorlock is set.
void ShowDoorlockTest(TSystemContext& Context);
