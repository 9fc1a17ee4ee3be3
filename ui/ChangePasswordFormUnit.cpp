/*
 * Provides the dialog that sets a new administrator password, and ChangeAdminPassword, which runs
 * it modally. OK goes through btnOKClick. It trims both entries with TrimText and refuses them
 * with an error box when they differ. Otherwise it writes the password into the shared SysOption,
 * saves, confirms and closes. The dialog keeps a reference to the caller's TSystemContext, so a
 * change is seen at once by anything sharing that context.
 */
#include "ui/ChangePasswordFormUnit.h"

#include "settings/SysOptionUnit.h"
#include "ui/CheckPasswordFormUnit.h"
#include "ui/FormStyleUnit.h"
#include "ui/MessageBoxUnit.h"

TChangePasswordForm::TChangePasswordForm(TSystemContext& Context, QWidget* Owner)
    : QDialog(Owner), FContext(Context) {
  SetUpDialog(*this, "ChangePasswordForm", QStringLiteral("更改管理员密码"), 346, 163);
  PlacePicture(Image1, "Image1", QStringLiteral(":/images/keys48.png"), 28, 24);
  PlaceCaption(Label1, "Label1", QStringLiteral("新密码："), 124, 32);
  PlaceCaption(Label2, "Label2", QStringLiteral("新密码确认："), 100, 68);
  PlacePasswordEdit(edtPswd, "edtPswd", {176, 28, 137, 20});
  PlacePasswordEdit(edtConfirmPswd, "edtConfirmPswd", {176, 64, 137, 20});
  PlaceButton(btnOK, "btnOK", QStringLiteral("确定"), {154, 116, 73, 23});
  PlaceButton(btnCancel, "btnCancel", QStringLiteral("取消"), {242, 116, 73, 23});
  // OK calls btnOKClick instead of accepting directly, so the dialog closes only when that method
  // reaches accept().
  ConnectOkCancel(*this, btnOK, btnCancel, [this] { btnOKClick(); });

  // Tab order runs from first entry to confirmation to OK to Cancel, and focus starts in the first
  // entry.
  setTabOrder(&edtPswd, &edtConfirmPswd);
  setTabOrder(&edtConfirmPswd, &btnOK);
  setTabOrder(&btnOK, &btnCancel);
  edtPswd.setFocus();
}

void TChangePasswordForm::btnOKClick() {
  // Each entry is trimmed separately before the comparison, so "  new pw " and "new pw\t" count as
  // equal.
  const QString Password = TrimText(edtPswd.text());
  if (Password != TrimText(edtConfirmPswd.text())) {
    ShowMessageBox(this, QStringLiteral("您两次输入的密码不一致，请重新输入！"),
                   QMessageBox::Critical);
    // Returning here keeps the dialog open with both texts, and nothing is stored or saved.
    return;
  }
  // Assigned before Save, so a failed save still changes the password in memory while the steps
  // after Save are skipped.
  FContext.SysOption.Password = Password.toStdString();
  FContext.SysOption.Save();
  ShowMessageBox(this, QStringLiteral("管理员密码更改成功！"), QMessageBox::Information);
  accept();
}

// The dialog is on the stack, and its result is ignored. Any effect comes only from btnOKClick.
void ChangeAdminPassword(TSystemContext& Context, QWidget* Owner) {
  TChangePasswordForm ChangePasswordForm(Context, Owner);
  ChangePasswordForm.exec();
}
