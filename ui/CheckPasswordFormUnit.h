// The administrator password check: the dialog and CheckAdminPassword.
//
// Main thread only. The password is the context's SysOption.Password, compared as stored.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include "service/SystemContextUnit.h"

// Removes leading and trailing blanks and control characters (everything up to and
// including the blank); what lies between stays as typed.
QString TrimText(const QString& Text);

class TCheckPasswordForm : public QDialog {
  Q_OBJECT

 public:
  // Context must outlive the dialog.
  explicit TCheckPasswordForm(TSystemContext& Context, QWidget* Owner = nullptr);

  // Accepts the dialog when the trimmed entry equals the stored password, letter case
  // counting; otherwise says so and keeps the dialog open with the entry and the focus.
  void btnOKClick();

  QLabel Image1{this};
  QLabel Label1{this};
  QLineEdit edtPswd{this};
  QPushButton btnOK{this};
  QPushButton btnCancel{this};

 private:
  TSystemContext& FContext;
};

// Asks for the password in a modal dialog owned by Owner; true exactly when the operator
// confirmed the right password, false when the dialog was cancelled.
bool CheckAdminPassword(TSystemContext& Context, QWidget* Owner);
