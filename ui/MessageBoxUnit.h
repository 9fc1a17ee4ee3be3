// The operator interface's message boxes, behind one replaceable seam.
//
// Every box is modal with a single OK button. The forms never build a QMessageBox
// themselves: they call these functions, so a test can install a handler that records the
// box instead of showing it and nothing ever blocks on a modal box. Main thread only.
#pragma once

#include <QMessageBox>
#include <QString>
#include <exception>
#include <functional>

class QWidget;

struct TMessageBoxRequest {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Shows (or, in tests, records) one box; returns when it has been dismissed.
using TMessageBoxHandler = std::function<void(QWidget* Parent, const TMessageBoxRequest& Box)>;

// Installs Handler (an empty one restores the real boxes); returns the one it replaces.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler Handler);

// A box titled "提示" with the given icon: what the operator caused in a dialog.
void ShowMessageBox(QWidget* Parent, const QString& Text, QMessageBox::Icon Icon);

// The program's title, the caption of the standard error box. Set by the main window.
void SetApplicationTitle(const QString& Title);
QString ApplicationTitle();

// The standard error box for an error that escapes a handler: the program's title as
// caption, the critical icon, and the error's text with a full stop appended when its last
// character sorts after the full stop.
void ShowErrorBox(QWidget* Parent, const QString& Message);
QString ErrorBoxText(const QString& Message);

// Runs Handler; an error escaping it is shown in the standard error box and the program
// goes on. Qt must never see an exception pass through its event loop.
template <class THandler>
void RunHandler(QWidget* Parent, THandler&& Handler) {
  try {
    Handler();
  } catch (const std::exception& Error) {
    ShowErrorBox(Parent, QString::fromUtf8(Error.what()));
  }
}
