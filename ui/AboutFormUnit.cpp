#include "ui/AboutFormUnit.h"

#include <QPixmap>

#include "platform/VersionUnit.h"
#include "ui/FormStyleUnit.h"

namespace {

const QString AppTitle = QStringLiteral("澄舟Orvo门锁接口");

void PlaceLabel(QLabel& Label, const char* Name, int Left, int Top) {
  Label.setObjectName(QString::fromLatin1(Name));
  Label.move(Left, Top);
}

}  // namespace

TAboutForm::TAboutForm(QWidget* Owner) : QDialog(Owner) {
  LoadUiResources();
  setObjectName(QStringLiteral("AboutForm"));
  setFont(FormFont(12));
  SetFixedDialogFrame(*this, 413, 262);

  Image1.setObjectName(QStringLiteral("Image1"));
  const QPixmap Picture(QStringLiteral(":/images/about.jpg"));
  Image1.setPixmap(Picture);
  Image1.setGeometry(12, 12, Picture.width(), Picture.height());

  PlaceLabel(lblAppTitle, "lblAppTitle", 156, 16);
  PlaceLabel(lblVersion, "lblVersion", 156, 35);
  PlaceLabel(lblCopyright, "lblCopyright", 156, 53);
  PlaceLabel(lblCompany, "lblCompany", 156, 72);

  mmo.setObjectName(QStringLiteral("mmo"));
  mmo.setGeometry(156, 96, 245, 125);
  mmo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmo.setEnabled(false);

  btnOK.setObjectName(QStringLiteral("btnOK"));
  btnOK.setText(QStringLiteral("确定(&O)"));
  btnOK.setGeometry(330, 230, 73, 23);
  btnOK.setDefault(true);
  connect(&btnOK, &QPushButton::clicked, this, &QDialog::accept);

  FormCreate();
}

void TAboutForm::FormCreate() {
  setWindowTitle(QStringLiteral("关于 ") + AppTitle);
  lblAppTitle.setText(AppTitle);
  lblVersion.setText(QStringLiteral("版本 ") + QString::fromLatin1(ProgramVersion));
  lblCopyright.setText(QStringLiteral("版权所有 © 2026 保留所有权利"));
  lblCompany.setText(QStringLiteral("澄舟信息技术有限公司"));
  for (QLabel* Label : {&lblAppTitle, &lblVersion, &lblCopyright, &lblCompany}) {
    Label->adjustSize();
  }
}

void ShowAboutBox() {
  TAboutForm AboutForm;
  AboutForm.exec();
}
