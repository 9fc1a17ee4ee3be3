// The lock options dialog: edits the six fields of Option and saves them.
//
// Main thread only. Card operations on the listener's threads read the context's Option
// while they run, so the new values are copied in under the card-operation lock.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "service/SystemContextUnit.h"

class TOptionForm : public QDialog {
  Q_OBJECT

 public:
  // Context must outlive the dialog.
  explicit TOptionForm(TSystemContext& Context, QWidget* Owner = nullptr);

  // Shows Option's values; each list selects the entry equal to its field with letter case
  // ignored, and nothing when no entry is equal.
  void FormCreate();
  // Copies the six values into Option, saves them, tells the operator to restart, closes.
  // A write error is shown in the error box and the dialog closes all the same.
  void OKBtnClick();
  // Closes; nothing changes.
  void CancelBtnClick();

  QLabel ServerLabel{this};
  QLineEdit ServerEdit{this};
  QLabel SoftwareNameLabel{this};
  QComboBox SoftwareNameCmb{this};
  QLabel PortNameLabel{this};
  QComboBox PortNameCmb{this};
  QLabel EncoderNameLabel{this};
  QComboBox EncoderNameCmb{this};
  QLabel TMEncoderNameLabel{this};
  QComboBox TMEncoderNameCmb{this};
  QLabel CommonGateLabel{this};
  QLineEdit CommonGateEdit{this};
  QPushButton OKBtn{this};
  QPushButton CancelBtn{this};

 private:
  TSystemContext& FContext;
};

// The driver's options dialog: created without an owner, shown modally, freed. The GUI
// program hands it to the driver as its ShowOptions hook.
void ShowOptionForm(TSystemContext& Context);
