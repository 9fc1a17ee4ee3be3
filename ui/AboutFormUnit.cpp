/*
 * Builds the About dialog with fixed positions and sizes and shows it modally. The constructor
 * places the picture, four labels, a disabled text box and an OK button. It then calls FormCreate,
 * which fills in the caption and label texts and sizes each label to fit. ShowAboutBox makes the
 * dialog on the stack and runs it until OK or close.
 */
#include "ui/AboutFormUnit.h"

#include "platform/VersionUnit.h"
#include "ui/FormStyleUnit.h"

namespace {

const QString AppTitle = QStringLiteral("澄舟Orvo门锁接口");

// Only names and positions the label. Its text and size come later from FormCreate.
void PlaceLabel(QLabel& Label, const char* Name, int Left, int Top) {
  Label.setObjectName(QString::fromLatin1(Name));
  Label.move(Left, Top);
}

}  // namespace

TAboutForm::TAboutForm(QWidget* Owner) : QDialog(Owner) {
  SetUpDialog(*this, "AboutForm", QString(), 413, 262);  // the title comes with the texts
  PlacePicture(Image1, "Image1", QStringLiteral(":/images/about.jpg"), 12, 12);

  PlaceLabel(lblAppTitle, "lblAppTitle", 156, 16);
  PlaceLabel(lblVersion, "lblVersion", 156, 35);
  PlaceLabel(lblCopyright, "lblCopyright", 156, 53);
  PlaceLabel(lblCompany, "lblCompany", 156, 72);

  mmo.setObjectName(QStringLiteral("mmo"));
  mmo.setGeometry(156, 96, 245, 125);
  mmo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Disabled, so the text box takes no input or focus, while its scroll bar always shows.
  mmo.setEnabled(false);

  PlaceButton(btnOK, "btnOK", QStringLiteral("确定(&O)"), {330, 230, 73, 23});
  // As the default button, OK is pressed by Return anywhere in the dialog.
  btnOK.setDefault(true);
  connect(&btnOK, &QPushButton::clicked, this, &QDialog::accept);

  // Runs last, once every label exists and is placed.
  FormCreate();
}

void TAboutForm::FormCreate() {
  setWindowTitle(QStringLiteral("关于 ") + AppTitle);
  lblAppTitle.setText(AppTitle);
  lblVersion.setText(QStringLiteral("版本 ") + QString::fromLatin1(ProgramVersion));
  lblCopyright.setText(QStringLiteral("版权所有 © 2026 保留所有权利"));
  lblCompany.setText(QStringLiteral("澄舟信息技术有限公司"));
  for (QLabel* Label : {&lblAppTitle, &lblVersion, &lblCopyright, &lblCompany}) {
    // Done after the texts are set, so each label's size fits its final text.
    Label->adjustSize();
  }
}

// The dialog lives on the stack and is destroyed when exec() returns.
void ShowAboutBox() {
  TAboutForm AboutForm;
  AboutForm.exec();
}
