/*
 * Checks an administrator password against the stored one and provides TrimText, which the change
 * dialog also uses. CheckAdminPassword builds the dialog on the stack and runs it modally. OK goes
 * through btnOKClick, which compares the trimmed entry exactly and case-sensitively with
 * SysOption.Password in the shared context. A match accepts the dialog. A mismatch shows an error
 * box and leaves the dialog open for another try, so the call returns true only after a correct
 * entry.
 */
#include "ui/CheckPasswordFormUnit.h"

#include "settings/SysOptionUnit.h"
#include "ui/FormStyleUnit.h"
#include "ui/MessageBoxUnit.h"

// Removes characters with codes up to U+0020 from both ends, which covers blanks, tabs and line
// breaks, and keeps inner blanks. For example, "\ttamzel\n" becomes "tamzel", and "   " becomes
// "".
QString TrimText(const QString& Text) {
  qsizetype First = 0;
  qsizetype Last = Text.size();
  while (First < Last && Text[First].unicode() <= u' ') {
    ++First;
  }
  // Checking Last > First stops an all-blank text from being scanned again once First has met
  // Last.
  while (Last > First && Text[Last - 1].unicode() <= u' ') {
    --Last;
  }
  return Text.mid(First, Last - First);
}

TCheckPasswordForm::TCheckPasswordForm(TSystemContext& Context, QWidget* Owner)
    : QDialog(Owner), FContext(Context) {
  SetUpDialog(*this, "CheckPasswordForm", QStringLiteral("请输入管理员密码"), 306, 140);
  PlacePicture(Image1, "Image1", QStringLiteral(":/images/keys32.png"), 28, 28);
  PlaceCaption(Label1, "Label1", QStringLiteral("密码："), 88, 40);
  PlacePasswordEdit(edtPswd, "edtPswd", {128, 36, 153, 20});
  PlaceButton(btnOK, "btnOK", QStringLiteral("确定"), {120, 96, 73, 23});
  PlaceButton(btnCancel, "btnCancel", QStringLiteral("取消"), {208, 96, 73, 23});
  ConnectOkCancel(*this, btnOK, btnCancel, [this] { btnOKClick(); });

  setTabOrder(&edtPswd, &btnOK);
  setTabOrder(&btnOK, &btnCancel);
  edtPswd.setFocus();
}

void TCheckPasswordForm::btnOKClick() {
  // Only the typed text is trimmed. The stored password is compared unchanged, so a stored leading
  // blank can never match.
  if (TrimText(edtPswd.text()).toStdString() == FContext.SysOption.Password) {
    accept();
    return;
  }
  ShowMessageBox(this, QStringLiteral("密码错误 ！"), QMessageBox::Critical);
  // Focus returns to the edit with the wrong text still in it, ready to be corrected.
  edtPswd.setFocus();
}

bool CheckAdminPassword(TSystemContext& Context, QWidget* Owner) {
  TCheckPasswordForm CheckPasswordForm(Context, Owner);
  // Accepted comes only from accept() in btnOKClick. Any other way of closing the dialog gives
  // false.
  return CheckPasswordForm.exec() == QDialog::Accepted;
}
