// The change of the administrator password: the dialog and ChangeAdminPassword.
//
// Main thread only. Callers confirm the current password first (CheckAdminPassword).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "service/SystemContextUnit.h"

class TChangePasswordForm : public QDialog {
  Q_OBJECT

 public:
  // Context must outlive the dialog.
  explicit TChangePasswordForm(TSystemContext& Context, QWidget* Owner = nullptr);

  // Both entries trimmed and equal: the new password goes into SysOption.Password at
  // once, SysOption.Save() writes all nine keys, and the dialog closes after saying so.
  // When the file cannot be written the error box shows why, the new password stays in
  // effect for this run, and the dialog stays open.
  void btnOKClick();

  QLabel Image1{this};
  QLabel Label1{this};
  QLabel Label2{this};
  QLineEdit edtPswd{this};
  QLineEdit edtConfirmPswd{this};
  QPushButton btnOK{this};
  QPushButton btnCancel{this};

 private:
  TSystemContext& FContext;
};

// Shows the change dialog modally, owned by Owner.
void ChangeAdminPassword(TSystemContext& Context, QWidget* Owner);
