// What the forms of the operator interface share: their font, their dialog frame, the
// embedded pictures, and the set-up of the controls they all have (captions, pictures,
// buttons, password entries). Main thread only.
#pragma once

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>
#include <functional>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

// The forms ask for a CJK face the set-up installs; the original Windows faces ("宋体",
// "MS Sans Serif") do not exist here and their fallbacks draw Chinese as empty boxes.
QFont FormFont(int PixelSize);

// A modal dialog frame of fixed client size: no resizing, no minimise or maximise box.
void SetFixedDialogFrame(QDialog& Dialog, int ClientWidth, int ClientHeight);

// How every dialog starts: the pictures registered, its object name and title, the forms'
// font and a fixed frame of the client size given.
void SetUpDialog(QDialog& Dialog, const char* Name, const QString& Title, int ClientWidth,
                 int ClientHeight);

// A caption with its object name at Left, Top, as large as its text.
void PlaceCaption(QLabel& Label, const char* Name, const QString& Caption, int Left, int Top);
// A picture (a resource such as ":/images/keys32.png") with its object name at Left, Top, as
// large as the picture.
void PlacePicture(QLabel& Label, const char* Name, const QString& Picture, int Left, int Top);
// A push button with its object name and caption at Place.
void PlaceButton(QPushButton& Button, const char* Name, const QString& Caption, const QRect& Place);
// An entry that shows each character typed as '*', with its object name at Place.
void PlacePasswordEdit(QLineEdit& Edit, const char* Name, const QRect& Place);

// OK becomes the dialog's default button and runs OnOK when pressed (an error escaping it is
// shown in the standard error box); Cancel rejects the dialog.
void ConnectOkCancel(QDialog& Dialog, QPushButton& OK, QPushButton& Cancel,
                     std::function<void()> OnOK);

// The program's icon, 16 x 16 and 32 x 32: the main window's, and every window's that has
// no owner.
QIcon ProgramIcon();

// Registers the pictures compiled into the ui library (idempotent). A static library's
// resources are only linked in when something refers to them.
void LoadUiResources();
