#include "ui/CheckPasswordFormUnit.h"

#include <QPixmap>

#include "settings/SysOptionUnit.h"
#include "ui/FormStyleUnit.h"
#include "ui/MessageBoxUnit.h"

QString TrimText(const QString& Text) {
  qsizetype First = 0;
  qsizetype Last = Text.size();
  while (First < Last && Text[First].unicode() <= u' ') {
    ++First;
  }
  while (Last > First && Text[Last - 1].unicode() <= u' ') {
    --Last;
  }
  return Text.mid(First, Last - First);
}

TCheckPasswordForm::TCheckPasswordForm(TSystemContext& Context, QWidget* Owner)
    : QDialog(Owner), FContext(Context) {
  LoadUiResources();
  setObjectName(QStringLiteral("CheckPasswordForm"));
  setWindowTitle(QStringLiteral("请输入管理员密码"));
  setFont(FormFont(12));
  SetFixedDialogFrame(*this, 306, 140);

  Image1.setObjectName(QStringLiteral("Image1"));
  Image1.setGeometry(28, 28, 32, 32);
  Image1.setPixmap(QPixmap(QStringLiteral(":/images/keys32.png")));

  Label1.setObjectName(QStringLiteral("Label1"));
  Label1.setText(QStringLiteral("密码："));
  Label1.move(88, 40);
  Label1.adjustSize();

  edtPswd.setObjectName(QStringLiteral("edtPswd"));
  edtPswd.setGeometry(128, 36, 153, 20);
  edtPswd.setEchoMode(QLineEdit::Password);
  edtPswd.setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

  btnOK.setObjectName(QStringLiteral("btnOK"));
  btnOK.setText(QStringLiteral("确定"));
  btnOK.setGeometry(120, 96, 73, 23);
  btnOK.setDefault(true);

  btnCancel.setObjectName(QStringLiteral("btnCancel"));
  btnCancel.setText(QStringLiteral("取消"));
  btnCancel.setGeometry(208, 96, 73, 23);

  setTabOrder(&edtPswd, &btnOK);
  setTabOrder(&btnOK, &btnCancel);
  edtPswd.setFocus();

  connect(&btnOK, &QPushButton::clicked, this,
          [this] { RunHandler(this, [this] { btnOKClick(); }); });
  connect(&btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCheckPasswordForm::btnOKClick() {
  if (TrimText(edtPswd.text()).toStdString() == FContext.SysOption.Password) {
    accept();
    return;
  }
  ShowMessageBox(this, QStringLiteral("密码错误 ！"), QMessageBox::Critical);
  edtPswd.setFocus();
}

bool CheckAdminPassword(TSystemContext& Context, QWidget* Owner) {
  TCheckPasswordForm CheckPasswordForm(Context, Owner);
  return CheckPasswordForm.exec() == QDialog::Accepted;
}
