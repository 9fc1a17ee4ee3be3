/*
 * Helpers the dialogs share. SetUpDialog registers the compiled-in pictures, then gives the dialog
 * its object name, title, font and fixed frame. The Place functions name and position single
 * controls, and ConnectOkCancel sends the OK button's work through RunHandler.
 */
#include "ui/FormStyleUnit.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <utility>

#include "ui/MessageBoxUnit.h"

// Outside any function: Q_INIT_RESOURCE must refer to a symbol at namespace scope.
static void InitOrvoUiResources() {
  Q_INIT_RESOURCE(OrvoUi);
}

QFont FormFont(int PixelSize) {
  QFont Font(QStringLiteral("WenQuanYi Micro Hei"));
  Font.setPixelSize(PixelSize);
  Font.setStyleHint(QFont::SansSerif);
  return Font;
}

void SetFixedDialogFrame(QDialog& Dialog, int ClientWidth, int ClientHeight) {
  // CustomizeWindowHint together with only the title, system-menu and close hints leaves out the
  // minimise and maximise boxes; setFixedSize then forbids resizing.
  Dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                        Qt::MSWindowsFixedSizeDialogHint);
  Dialog.setFixedSize(ClientWidth, ClientHeight);
  Dialog.setModal(true);
}

void SetUpDialog(QDialog& Dialog, const char* Name, const QString& Title, int ClientWidth,
                 int ClientHeight) {
  // Pictures are registered first, so ":/images/..." paths the caller places afterwards resolve.
  LoadUiResources();
  Dialog.setObjectName(QString::fromLatin1(Name));
  Dialog.setWindowTitle(Title);
  Dialog.setFont(FormFont(12));
  SetFixedDialogFrame(Dialog, ClientWidth, ClientHeight);
}

void PlaceCaption(QLabel& Label, const char* Name, const QString& Caption, int Left, int Top) {
  Label.setObjectName(QString::fromLatin1(Name));
  Label.setText(Caption);
  Label.move(Left, Top);
  Label.adjustSize();
}

void PlacePicture(QLabel& Label, const char* Name, const QString& Picture, int Left, int Top) {
  // The label takes its size from the loaded pixmap. A path that does not load gives a null pixmap
  // and a 0 × 0 label.
  const QPixmap Pixmap(Picture);
  Label.setObjectName(QString::fromLatin1(Name));
  Label.setPixmap(Pixmap);
  Label.setGeometry(Left, Top, Pixmap.width(), Pixmap.height());
}

void PlaceButton(QPushButton& Button, const char* Name, const QString& Caption,
                 const QRect& Place) {
  Button.setObjectName(QString::fromLatin1(Name));
  Button.setText(Caption);
  Button.setGeometry(Place);
}

void PlacePasswordEdit(QLineEdit& Edit, const char* Name, const QRect& Place) {
  Edit.setObjectName(QString::fromLatin1(Name));
  Edit.setGeometry(Place);
  Edit.setEchoMode(QLineEdit::Password);
  Edit.setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

void ConnectOkCancel(QDialog& Dialog, QPushButton& OK, QPushButton& Cancel,
                     std::function<void()> OnOK) {
  OK.setDefault(true);
  // The dialog is the connection's context, so the connection ends when the dialog is destroyed.
  // OK never accepts the dialog by itself; only OnOK can.
  QObject::connect(&OK, &QPushButton::clicked, &Dialog,
                   [&Dialog, OnOK = std::move(OnOK)] { RunHandler(&Dialog, OnOK); });
  QObject::connect(&Cancel, &QPushButton::clicked, &Dialog, &QDialog::reject);
}

QIcon ProgramIcon() {
  LoadUiResources();
  QIcon Icon;
  Icon.addFile(QStringLiteral(":/images/icon16.png"), QSize(16, 16));
  Icon.addFile(QStringLiteral(":/images/icon32.png"), QSize(32, 32));
  return Icon;
}

void LoadUiResources() {
  // A function-local static is initialised exactly once, even across threads. The comma operator
  // runs the registration and then yields true.
  static const bool Loaded = (InitOrvoUiResources(), true);
  (void)Loaded;
}
