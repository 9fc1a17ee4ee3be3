/*
 * Every box goes through one function-local handler. A handler installed by a test receives the
 * request; otherwise a real modal QMessageBox is run. The title kept alongside captions the error
 * box and falls back to the application name.
 */
#include "ui/MessageBoxUnit.h"

#include <QCoreApplication>
#include <utility>

namespace {

void ShowRealBox(QWidget* Parent, const TMessageBoxRequest& Box) {
  QMessageBox MessageBox(Box.Icon, Box.Title, Box.Text, QMessageBox::Ok, Parent);
  MessageBox.exec();
}

TMessageBoxHandler& Handler() {
  static TMessageBoxHandler Current;
  return Current;
}

QString& Title() {
  static QString Current;
  return Current;
}

void Show(QWidget* Parent, const TMessageBoxRequest& Box) {
  if (Handler()) {
    Handler()(Parent, Box);
  } else {
    ShowRealBox(Parent, Box);
  }
}

}  // namespace

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler NewHandler) {
  return std::exchange(Handler(), std::move(NewHandler));
}

void ShowMessageBox(QWidget* Parent, const QString& Text, QMessageBox::Icon Icon) {
  Show(Parent, {QStringLiteral("提示"), Text, Icon});
}

void SetApplicationTitle(const QString& NewTitle) {
  Title() = NewTitle;
}

QString ApplicationTitle() {
  return Title().isEmpty() ? QCoreApplication::applicationName() : Title();
}

QString ErrorBoxText(const QString& Message) {
  // The comparison follows character order. "Port busy" ends in 'y', which sorts after '.', so it
  // becomes "Port busy."; "Done!" ends in '!', which sorts before '.', so it stays as it is.
  if (!Message.isEmpty() && Message.back() > QLatin1Char('.')) {
    return Message + QLatin1Char('.');
  }
  return Message;
}

void ShowErrorBox(QWidget* Parent, const QString& Message) {
  Show(Parent, {ApplicationTitle(), ErrorBoxText(Message), QMessageBox::Critical});
}
