// The administrator password dialogs: what is accepted, what is refused, and that a change
// is stored with all the system options.
#include <QApplication>
#include <QTest>

#include "UiTestSupport.h"
#include "ui/ChangePasswordFormUnit.h"
#include "ui/CheckPasswordFormUnit.h"

namespace {

// Shows the change dialog, types both entries and presses OK.
void EnterNewPassword(TChangePasswordForm& Form, const QString& First, const QString& Second) {
  // Shows the form first so the mouse click reaches a visible button.
  Form.show();
  Form.edtPswd.setText(First);
  Form.edtConfirmPswd.setText(Second);
  QTest::mouseClick(&Form.btnOK, Qt::LeftButton);
}

}  // namespace

// Qt Test slots for the check and change password dialogs and for CheckAdminPassword. Each slot
// uses a fresh TTestSystem.
class TPasswordFormsTest : public QObject {
  Q_OBJECT

 private slots:
  void CheckPasswordAcceptsOnlyTheStoredText_data();
  void CheckPasswordAcceptsOnlyTheStoredText();
  void RefusedEntryKeepsTheDialogOpenUntilEscape();
  void EnterWithTheRightPasswordConfirms();
  void ChangeRefusesDifferentEntries_data();
  void ChangeRefusesDifferentEntries();
  void ChangeStoresTheTrimmedPasswordWithAllSystemOptions_data();
  void ChangeStoresTheTrimmedPasswordWithAllSystemOptions();
  void ChangeWithReadOnlyFileShowsTheErrorAndKeepsTheNewPassword();
};

// Only the typed text is trimmed of characters up to U+0020 at both ends. The comparison is
// case-sensitive, and inner blanks must match.
void TPasswordFormsTest::CheckPasswordAcceptsOnlyTheStoredText_data() {
  QTest::addColumn<QString>("Stored");
  QTest::addColumn<QString>("Typed");
  QTest::addColumn<bool>("Accepted");
  QTest::newRow("as stored") << "tamzel"
                             << "tamzel" << true;
  QTest::newRow("blanks around") << "tamzel"
                                 << "  tamzel   " << true;
  QTest::newRow("tab and line break around") << "tamzel"
                                             << "\ttamzel\n"
                                             << true;
  QTest::newRow("other letter case") << "tamzel"
                                     << "TAMZEL" << false;
  QTest::newRow("one letter in other case") << "tamzel"
                                            << "Tamzel" << false;
  QTest::newRow("blank inside kept") << "tam zel"
                                     << " tam zel " << true;
  QTest::newRow("blank inside missing") << "tam zel"
                                        << "tamzel" << false;
  // The stored " tamzel" is compared as is, while the typed " tamzel" trims to "tamzel", so this
  // stored value can never be matched.
  QTest::newRow("stored text is not trimmed") << " tamzel"
                                              << " tamzel" << false;
  // An empty stored password is matched by blanks alone, because trimming them leaves "".
  QTest::newRow("empty password, blanks typed") << ""
                                                << "   " << true;
  QTest::newRow("empty password, text typed") << ""
                                              << "x" << false;
  QTest::newRow("chinese") << "密码一"
                           << " 密码一 " << true;
}

void TPasswordFormsTest::CheckPasswordAcceptsOnlyTheStoredText() {
  QFETCH(QString, Stored);
  QFETCH(QString, Typed);
  QFETCH(bool, Accepted);
  TTestSystem System;
  // The stored password is set before the form exists. The form reads it from the shared context
  // when OK is pressed.
  System.SysOption.Password = Stored.toStdString();
  TRecordedBoxes Boxes;

  TCheckPasswordForm Form(System.Context);
  Form.show();
  // Waits until the window is exposed so the click lands on a mapped widget.
  QVERIFY(QTest::qWaitForWindowExposed(&Form));
  Form.edtPswd.setText(Typed);
  QTest::mouseClick(&Form.btnOK, Qt::LeftButton);

  if (Accepted) {
    QCOMPARE(Form.result(), int(QDialog::Accepted));
    QVERIFY(!Form.isVisible());
    QVERIFY(Boxes.Boxes.empty());
  } else {
    QVERIFY2(Boxes.ShowedOnly(
                 {QStringLiteral("提示"), QStringLiteral("密码错误 ！"), QMessageBox::Critical}),
             qPrintable(Boxes.Describe()));
    QVERIFY(Form.isVisible());
    // A result of 0 means the dialog has not finished. The typed text stays unchanged, and focus
    // is back in the password edit, ready for a retry.
    QCOMPARE(Form.result(), 0);
    QCOMPARE(Form.edtPswd.text(), Typed);
    QCOMPARE(Form.focusWidget(), &Form.edtPswd);
  }
}

// CheckAdminPassword as the main window calls it: a wrong entry is refused as often as
// it is tried, and Esc then gives false.
void TPasswordFormsTest::RefusedEntryKeepsTheDialogOpenUntilEscape() {
  // The default stored password is "tamzel", so "Tamzel" fails only on letter case. Each OK press
  // raises its own box, which gives two.
  TTestSystem System;
  TRecordedBoxes Boxes;
  bool OpenAfterRefusals = false;
  QString KeptText;
  // The action is registered before CheckAdminPassword because exec() blocks. The action then runs
  // inside the dialog's own event loop and must close the dialog, here with Esc.
  ActOnNextModal<TCheckPasswordForm>([&](TCheckPasswordForm& Form) {
    QTest::keyClicks(&Form.edtPswd, "Tamzel");
    QTest::mouseClick(&Form.btnOK, Qt::LeftButton);
    QTest::mouseClick(&Form.btnOK, Qt::LeftButton);
    OpenAfterRefusals = Form.isVisible();
    KeptText = Form.edtPswd.text();
    QTest::keyClick(&Form, Qt::Key_Escape);
  });

  // Esc rejects the dialog, so exec() does not return Accepted and the check gives false.
  QVERIFY(!CheckAdminPassword(System.Context, nullptr));
  QVERIFY(OpenAfterRefusals);
  QCOMPARE(KeptText, QStringLiteral("Tamzel"));
  QCOMPARE(Boxes.Boxes.size(), size_t(2));
}

// Typed blanks around the default "tamzel" are trimmed away. Return in the edit accepts like OK,
// and no box appears.
void TPasswordFormsTest::EnterWithTheRightPasswordConfirms() {
  TTestSystem System;
  TRecordedBoxes Boxes;
  ActOnNextModal<TCheckPasswordForm>([](TCheckPasswordForm& Form) {
    QTest::keyClicks(&Form.edtPswd, " tamzel ");
    QTest::keyClick(&Form.edtPswd, Qt::Key_Return);
  });

  QVERIFY(CheckAdminPassword(System.Context, nullptr));
  QVERIFY(Boxes.Boxes.empty());
}

// Each row holds two entries that differ after trimming, including a case difference and an empty
// second entry.
void TPasswordFormsTest::ChangeRefusesDifferentEntries_data() {
  QTest::addColumn<QString>("First");
  QTest::addColumn<QString>("Second");
  QTest::newRow("different texts") << "abc"
                                   << "abd";
  QTest::newRow("different letter case") << "abc"
                                         << "ABC";
  QTest::newRow("one empty") << "abc"
                             << "";
}

// A refused change keeps both texts, leaves the default password "tamzel" in memory and never
// creates Option.ini.
void TPasswordFormsTest::ChangeRefusesDifferentEntries() {
  QFETCH(QString, First);
  QFETCH(QString, Second);
  TTestSystem System;
  TRecordedBoxes Boxes;

  TChangePasswordForm Form(System.Context);
  EnterNewPassword(Form, First, Second);

  QVERIFY2(Boxes.ShowedOnly({QStringLiteral("提示"),
                             QStringLiteral("您两次输入的密码不一致，请重新输入！"),
                             QMessageBox::Critical}),
           qPrintable(Boxes.Describe()));
  QVERIFY(Form.isVisible());
  QCOMPARE(Form.edtPswd.text(), First);
  QCOMPARE(Form.edtConfirmPswd.text(), Second);
  QCOMPARE(System.SysOption.Password, std::string("tamzel"));
  QVERIFY(!QFile::exists(QString::fromStdString(System.IniFileName())));
}

// The entries are trimmed separately and then compared. "  new pw " and "new pw\t" both become
// "new pw", and "   " and "" both become "".
void TPasswordFormsTest::ChangeStoresTheTrimmedPasswordWithAllSystemOptions_data() {
  QTest::addColumn<QString>("First");
  QTest::addColumn<QString>("Second");
  QTest::addColumn<QString>("Stored");
  QTest::newRow("blanks trimmed differently") << "  new pw "
                                              << "new pw\t"
                                              << "new pw";
  QTest::newRow("only blanks give an empty password") << "   "
                                                      << ""
                                                      << "";
  QTest::newRow("chinese") << "管理员"
                           << "管理员"
                           << "管理员";
}

// Checks the success box, that the dialog closed, the trimmed password in memory, and every saved
// key in the file.
void TPasswordFormsTest::ChangeStoresTheTrimmedPasswordWithAllSystemOptions() {
  QFETCH(QString, First);
  QFETCH(QString, Second);
  QFETCH(QString, Stored);
  TTestSystem System;
  // Values other than the defaults, so the file shows that every key was written.
  System.SysOption.DoorlockPortNo = 9001;
  System.SysOption.PolicePortNo = 9002;
  System.SysOption.MemberPortNo = 9003;
  System.SysOption.ScanPortNo = 9004;
  System.SysOption.DelayMinutes = 15;
  System.SysOption.DelayMinutes2 = -5;
  System.SysOption.UseNativeDoorlockDb = true;
  System.SysOption.SaveDoorlockRecord = true;
  TRecordedBoxes Boxes;

  TChangePasswordForm Form(System.Context);
  EnterNewPassword(Form, First, Second);

  QVERIFY2(Boxes.ShowedOnly({QStringLiteral("提示"), QStringLiteral("管理员密码更改成功！"),
                             QMessageBox::Information}),
           qPrintable(Boxes.Describe()));
  QCOMPARE(Form.result(), int(QDialog::Accepted));
  QVERIFY(!Form.isVisible());
  QCOMPARE(QString::fromStdString(System.SysOption.Password), Stored);

  // One row per key SysOption.Save() is expected to write. Booleans are written as "1" and
  // negative numbers keep their sign, as with "-5".
  const std::string File = System.IniFileName();
  const struct {
    const char* Section;
    const char* Key;
    std::string Value;
  } Keys[] = {{"SysOption", "Password", Stored.toStdString()},
              {"SysOption", "DoorlockPortNo", "9001"},
              {"SysOption", "PolicePortNo", "9002"},
              {"SysOption", "MemberPortNo", "9003"},
              {"SysOption", "ScanPortNo", "9004"},
              {"DoorlockOption", "DelayMinutes", "15"},
              {"DoorlockOption", "DelayMinutes2", "-5"},
              {"DoorlockOption", "UseNativeDoorlockDb", "1"},
              {"DoorlockOption", "SaveDoorlockRecord", "1"}};
  // IniValue uses a fresh reader, so each value is what the file holds, not what is cached in
  // memory.
  for (const auto& Key : Keys) {
    QCOMPARE(IniValue(File, Key.Section, Key.Key), Key.Value);
  }

  // The next check compares against the new password at once.
  ActOnNextModal<TCheckPasswordForm>([&](TCheckPasswordForm& Check) {
    Check.edtPswd.setText(Stored);
    QTest::mouseClick(&Check.btnOK, Qt::LeftButton);
  });
  // The check dialog compares against SysOption.Password in the context, so the new password works
  // at once without reloading.
  QVERIFY(CheckAdminPassword(System.Context, nullptr));
}

// The save fails, so the dialog stays open with only the write error shown, while the new password
// has already replaced the old one in memory.
void TPasswordFormsTest::ChangeWithReadOnlyFileShowsTheErrorAndKeepsTheNewPassword() {
  TTestSystem System;
  const TMessageBoxRequest WriteError = MakeIniReadOnly(System);
  TRecordedBoxes Boxes;

  TChangePasswordForm Form(System.Context);
  EnterNewPassword(Form, "secret", "secret");

  QVERIFY2(Boxes.ShowedOnly(WriteError), qPrintable(Boxes.Describe()));
  QVERIFY(Form.isVisible());
  QCOMPARE(System.SysOption.Password, std::string("secret"));
  // MakeIniReadOnly creates the file empty, so the Password key is absent and reads as
  // "<missing>".
  QCOMPARE(IniValue(System.IniFileName(), "SysOption", "Password"), std::string("<missing>"));
}

QTEST_MAIN(TPasswordFormsTest)
#include "PasswordFormsTest.moc"
