// What the interface tests share: recorded message boxes, the system's objects in a
// temporary folder (TTestSystem), and a way to act on a modal dialog.
#pragma once

#include <QString>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSystemUnit.h"
#include "ui/MessageBoxUnit.h"

// Records every box instead of showing it, for as long as it lives. OnBox, when set, runs
// while the "box is open", e.g. to look at the dialog behind it.
class TRecordedBoxes {
 public:
  TRecordedBoxes();
  ~TRecordedBoxes();
  TRecordedBoxes(const TRecordedBoxes&) = delete;
  TRecordedBoxes& operator=(const TRecordedBoxes&) = delete;

  std::vector<TMessageBoxRequest> Boxes;
  std::function<void(const TMessageBoxRequest&)> OnBox;

  // Whether exactly one box was shown, and it was Expected. Use it as
  // QVERIFY2(Boxes.ShowedOnly({Title, Text, Icon}), qPrintable(Boxes.Describe())).
  bool ShowedOnly(const TMessageBoxRequest& Expected) const;
  // The boxes recorded, one per line: title, text and icon.
  QString Describe() const;

 private:
  TMessageBoxHandler FPrevious;
};

// Makes the system's Option.ini exist and refuse writes. Returns the box a save then shows:
// the standard error box, "Unable to write to <file>.", under the program's title, which it
// sets as the main window does.
TMessageBoxRequest MakeIniReadOnly(const TTestSystem& System);

// Runs Act on the modal dialog that the next call opens, once it is up; Act must close it.
// Use: ActOnNextModal<TCheckPasswordForm>([](TCheckPasswordForm& Form) {...}); then call.
void ActOnNextModalWidget(std::function<void(QWidget&)> Act);

template <class TForm>
void ActOnNextModal(std::function<void(TForm&)> Act) {
  ActOnNextModalWidget([Act = std::move(Act)](QWidget& Widget) {
    auto* Form = qobject_cast<TForm*>(&Widget);
    if (Form == nullptr) {
      QTest::qFail("another dialog than the expected one opened", __FILE__, __LINE__);
      Widget.close();
      return;
    }
    Act(*Form);
  });
}

// Reads one key of Option.ini as a fresh reader sees it; "<missing>" when absent.
std::string IniValue(const std::string& FileName, const std::string& Section,
                     const std::string& Key);
