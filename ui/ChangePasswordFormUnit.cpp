#include "ui/ChangePasswordFormUnit.h"

#include <QPixmap>

#include "settings/SysOptionUnit.h"
#include "ui/CheckPasswordFormUnit.h"
#include "ui/FormStyleUnit.h"
#include "ui/MessageBoxUnit.h"

namespace {

void SetUpPasswordEdit(QLineEdit& Edit, const char* Name, int Left, int Top) {
  Edit.setObjectName(QString::fromLatin1(Name));
  Edit.setGeometry(Left, Top, 137, 20);
  Edit.setEchoMode(QLineEdit::Password);
  Edit.setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

}  // namespace

TChangePasswordForm::TChangePasswordForm(TSystemContext& Context, QWidget* Owner)
    : QDialog(Owner), FContext(Context) {
  LoadUiResources();
  setObjectName(QStringLiteral("ChangePasswordForm"));
  setWindowTitle(QStringLiteral("更改管理员密码"));
  setFont(FormFont(12));
  SetFixedDialogFrame(*this, 346, 163);

  Image1.setObjectName(QStringLiteral("Image1"));
  Image1.setGeometry(28, 24, 48, 48);
  Image1.setPixmap(QPixmap(QStringLiteral(":/images/keys48.png")));

  Label1.setObjectName(QStringLiteral("Label1"));
  Label1.setText(QStringLiteral("新密码："));
  Label1.move(124, 32);
  Label1.adjustSize();

  Label2.setObjectName(QStringLiteral("Label2"));
  Label2.setText(QStringLiteral("新密码确认："));
  Label2.move(100, 68);
  Label2.adjustSize();

  SetUpPasswordEdit(edtPswd, "edtPswd", 176, 28);
  SetUpPasswordEdit(edtConfirmPswd, "edtConfirmPswd", 176, 64);

  btnOK.setObjectName(QStringLiteral("btnOK"));
  btnOK.setText(QStringLiteral("确定"));
  btnOK.setGeometry(154, 116, 73, 23);
  btnOK.setDefault(true);

  btnCancel.setObjectName(QStringLiteral("btnCancel"));
  btnCancel.setText(QStringLiteral("取消"));
  btnCancel.setGeometry(242, 116, 73, 23);

  setTabOrder(&edtPswd, &edtConfirmPswd);
  setTabOrder(&edtConfirmPswd, &btnOK);
  setTabOrder(&btnOK, &btnCancel);
  edtPswd.setFocus();

  connect(&btnOK, &QPushButton::clicked, this,
          [this] { RunHandler(this, [this] { btnOKClick(); }); });
  connect(&btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TChangePasswordForm::btnOKClick() {
  const QString Password = TrimText(edtPswd.text());
  if (Password != TrimText(edtConfirmPswd.text())) {
    ShowMessageBox(this, QStringLiteral("您两次输入的密码不一致，请重新输入！"),
                   QMessageBox::Critical);
    return;
  }
  FContext.SysOption.Password = Password.toStdString();
  FContext.SysOption.Save();
  ShowMessageBox(this, QStringLiteral("管理员密码更改成功！"), QMessageBox::Information);
  accept();
}

void ChangeAdminPassword(TSystemContext& Context, QWidget* Owner) {
  TChangePasswordForm ChangePasswordForm(Context, Owner);
  ChangePasswordForm.exec();
}
