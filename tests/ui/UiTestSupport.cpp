/*
 * Implements the helpers the interface tests share. TRecordedBoxes swaps in a message box handler
 * that records each request for as long as the object lives, and hands the previous handler back
 * when destroyed, so nested recorders must end in reverse order. MakeIniReadOnly locks the options
 * file and builds the error box a save should then raise. ActOnNextModalWidget polls on a timer
 * until a modal dialog is up, then hands it to the caller's action. IniValue reads one key from
 * disk.
 */
#include "UiTestSupport.h"

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "platform/IniFileUnit.h"

TRecordedBoxes::TRecordedBoxes() {
  // The handler captures this. That is sound only because the class cannot be copied and the
  // destructor restores the previous handler before the object is gone.
  FPrevious = SetMessageBoxHandler([this](QWidget*, const TMessageBoxRequest& Box) {
    Boxes.push_back(Box);
    // OnBox runs after the request is stored, so it already sees the box in Boxes.
    if (OnBox) {
      OnBox(Box);
    }
  });
}

TRecordedBoxes::~TRecordedBoxes() {
  SetMessageBoxHandler(std::move(FPrevious));
}

// True only for exactly one recorded box whose title, text and icon all equal Expected. Zero boxes
// or two matching boxes both give false.
bool TRecordedBoxes::ShowedOnly(const TMessageBoxRequest& Expected) const {
  return Boxes.size() == 1 && Boxes[0].Title == Expected.Title && Boxes[0].Text == Expected.Text &&
         Boxes[0].Icon == Expected.Icon;
}

QString TRecordedBoxes::Describe() const {
  QString Text = QStringLiteral("%1 box(es) shown").arg(Boxes.size());
  for (const TMessageBoxRequest& Box : Boxes) {
    // Title and text fill %1 and %2 in one call. The icon's value goes into %3.
    Text += QStringLiteral("\n  [%1] %2 (icon %3)").arg(Box.Title, Box.Text).arg(Box.Icon);
  }
  return Text;
}

TMessageBoxRequest MakeIniReadOnly(const TTestSystem& System) {
  const std::string File = System.IniFileName();
  { std::ofstream(File, std::ios::app); }
  // Leaves only read rights for owner, group and others, so a later save cannot open the file for
  // writing.
  std::filesystem::permissions(File, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  // Sets the title that ApplicationTitle() returns, so the expected box carries the same caption
  // as the one the save raises.
  SetApplicationTitle(QStringLiteral("澄舟Orvo门锁接口"));
  return {ApplicationTitle(), QString::fromStdString("Unable to write to " + File + "."),
          QMessageBox::Critical};
}

void ActOnNextModalWidget(std::function<void(QWidget&)> Act) {
  // Polls until the dialog's own event loop runs: a zero timer could fire before exec().
  QTimer::singleShot(10, qApp, [Act = std::move(Act)]() mutable {
    QWidget* Modal = QApplication::activeModalWidget();
    if (Modal == nullptr || !Modal->isVisible()) {
      ActOnNextModalWidget(std::move(Act));
      return;
    }
    // Reached only once a visible modal widget exists. The action must close it, or exec() never
    // returns.
    Act(*Modal);
  });
}

std::string IniValue(const std::string& FileName, const std::string& Section,
                     const std::string& Key) {
  // "<missing>" is the default ReadString gives when the section or key is absent.
  return TIniFile(FileName).ReadString(Section, Key, "<missing>");
}
