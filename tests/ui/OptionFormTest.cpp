// The lock options dialog: what it preselects, what OK stores, that Cancel stores nothing,
// and a settings file that cannot be written.
#include <QTest>

#include "UiTestSupport.h"
#include "settings/OptionUnit.h"
#include "ui/OptionFormUnit.h"

// Qt Test slots for the lock options dialog. Each slot builds its own TTestSystem, so no test sees
// another test's Option.ini or in-memory options.
class TOptionFormTest : public QObject {
  Q_OBJECT

 private slots:
  void ListsOfferTheMappedNamesInOrder();
  // Qt runs PreselectionIgnoresLetterCase once for each row added here. The row's name appears in
  // the failure report.
  void PreselectionIgnoresLetterCase_data();
  void PreselectionIgnoresLetterCase();
  void OkStoresTheShownValues();
  void OkStoresTheChosenEntries();
  void CancelChangesNothing();
  void OkWithReadOnlyFileShowsTheErrorAndCloses();
};

namespace {

// Copies the item texts in list order, so index 0 comes first. An empty combo box gives an empty
// list.
QStringList Entries(const QComboBox& List) {
  QStringList Texts;
  for (int I = 0; I < List.count(); ++I) {
    Texts << List.itemText(I);
  }
  return Texts;
}

// The lock options a fresh load finds in the system's Option.ini: PortName, SoftwareName,
// Server, EncoderName, TMEncoderName and CommonGate.
QStringList StoredLockOptions(const TTestSystem& System) {
  // A separate TOption loads the same file, so the result shows what reached the disk and not
  // System.Option in memory.
  TOption Stored(System.IniFileName());
  Stored.Load();
  QStringList Values;
  // The pointer order sets the order of the returned list, which the expected lists in the OK
  // tests follow.
  for (const std::string* Value :
       {&Stored.PortName, &Stored.SoftwareName, &Stored.Server, &Stored.EncoderName,
        &Stored.TMEncoderName, &Stored.CommonGate}) {
    Values << QString::fromStdString(*Value);
  }
  return Values;
}

}  // namespace

// The exact item order matters to the preselection rows below. USB is at 0, COM3 at 3, Lock9200T
// at 9 and the MSR206 entry at 2.
void TOptionFormTest::ListsOfferTheMappedNamesInOrder() {
  TTestSystem System;
  TOptionForm Form(System.Context);
  QCOMPARE(Entries(Form.PortNameCmb),
           QStringList({"USB", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6"}));
  QCOMPARE(
      Entries(Form.SoftwareNameCmb),
      QStringList({"Lock3200", "Lock3200K", "Lock4200", "Lock4200D", "Lock5200", "Lock6200",
                   "Lock7200", "Lock7200D", "Lock9200", "Lock9200T", "A30", "A50", "A90", "A92"}));
  QCOMPARE(Entries(Form.EncoderNameCmb),
           QStringList({"手动发行机", "自动发行机", "MSR206（磁卡）"}));
  QCOMPARE(Entries(Form.TMEncoderNameCmb), QStringList({"DS9097E", "DS9097U"}));
  // Because no list is editable, a stored name missing from the list cannot show as typed text.
  // The box is left with no selection instead.
  for (QComboBox* List :
       {&Form.PortNameCmb, &Form.SoftwareNameCmb, &Form.EncoderNameCmb, &Form.TMEncoderNameCmb}) {
    QVERIFY(!List->isEditable());
  }
}

// Each row gives a field, the stored text and the index expected to be preselected, where -1 means
// no selection. Matching ignores case but nothing else. "COM1 " with a trailing blank fails, and
// so does the MSR206 name with ASCII parentheses instead of full-width ones.
void TOptionFormTest::PreselectionIgnoresLetterCase_data() {
  QTest::addColumn<QString>("Field");
  QTest::addColumn<QString>("Stored");
  QTest::addColumn<int>("Index");
  QTest::newRow("port as listed") << "PortName"
                                  << "COM3" << 3;
  QTest::newRow("port in lower case") << "PortName"
                                      << "com1" << 1;
  QTest::newRow("usb in lower case") << "PortName"
                                     << "usb" << 0;
  QTest::newRow("port not listed") << "PortName"
                                   << "COM9" << -1;
  QTest::newRow("port empty") << "PortName"
                              << "" << -1;
  QTest::newRow("port with a blank") << "PortName"
                                     << "COM1 " << -1;
  QTest::newRow("system in lower case") << "SoftwareName"
                                        << "lock9200t" << 9;
  QTest::newRow("system not listed") << "SoftwareName"
                                     << "A40" << -1;
  QTest::newRow("encoder") << "EncoderName"
                           << "MSR206（磁卡）" << 2;
  QTest::newRow("encoder with ascii parentheses") << "EncoderName"
                                                  << "MSR206(磁卡)" << -1;
  QTest::newRow("tm encoder in lower case") << "TMEncoderName"
                                            << "ds9097e" << 0;
}

void TOptionFormTest::PreselectionIgnoresLetterCase() {
  QFETCH(QString, Field);
  QFETCH(QString, Stored);
  QFETCH(int, Index);
  TTestSystem System;
  // Member pointers map a row's Field name to both the TOption string and the combo box, so one
  // test body covers all four lists.
  const struct {
    const char* Name;
    std::string TOption::*Value;
    QComboBox TOptionForm::*List;
  } Fields[] = {{"PortName", &TOption::PortName, &TOptionForm::PortNameCmb},
                {"SoftwareName", &TOption::SoftwareName, &TOptionForm::SoftwareNameCmb},
                {"EncoderName", &TOption::EncoderName, &TOptionForm::EncoderNameCmb},
                {"TMEncoderName", &TOption::TMEncoderName, &TOptionForm::TMEncoderNameCmb}};
  for (const auto& F : Fields) {
    if (Field == QLatin1String(F.Name)) {
      // The option is set before the form is built, because the check reads the preselection
      // straight after construction without any other step.
      System.Option.*F.Value = Stored.toStdString();
      TOptionForm Form(System.Context);
      QCOMPARE((Form.*F.List).currentIndex(), Index);
      // The current text is empty exactly when nothing is selected. For example, "COM9" gives
      // index -1 and "".
      QCOMPARE((Form.*F.List).currentText().isEmpty(), Index < 0);
      return;
    }
  }
  // Reached only when a data row names a field missing from Fields.
  QFAIL("unknown field");
}

// Opening with com1 and COM9 and pressing OK stores COM1 and an empty text; the other
// values go back as shown, the box asks for a restart, and the dialog closes.
void TOptionFormTest::OkStoresTheShownValues() {
  // "com1" matches COM1 at index 1, so the list's spelling is stored. "COM9" is not in the
  // software list, so no entry is selected and OK stores an empty name. The untouched encoder
  // fields come back as the first encoder entry and DS9097U.
  TTestSystem System;
  System.Option.PortName = "com1";
  System.Option.SoftwareName = "COM9";
  System.Option.Server = "srv01";
  System.Option.CommonGate = "07";
  // Created before the form, so every box raised during the test is recorded rather than shown,
  // and nothing blocks the click.
  TRecordedBoxes Boxes;

  TOptionForm Form(System.Context);
  Form.show();
  QCOMPARE(Form.ServerEdit.text(), QStringLiteral("srv01"));
  QCOMPARE(Form.CommonGateEdit.text(), QStringLiteral("07"));
  QTest::mouseClick(&Form.OKBtn, Qt::LeftButton);

  QCOMPARE(Form.result(), int(QDialog::Accepted));
  QVERIFY(!Form.isVisible());
  QVERIFY2(
      Boxes.ShowedOnly({QStringLiteral("提示"), QStringLiteral("请重新启动程序,以启用设置的参数！"),
                        QMessageBox::Information}),
      qPrintable(Boxes.Describe()));

  // Checks the file through a fresh reader. The two comparisons after it check that the in-memory
  // options were updated the same way.
  QCOMPARE(StoredLockOptions(System),
           QStringList({"COM1", "", "srv01", "手动发行机", "DS9097U", "07"}));
  QCOMPARE(System.Option.PortName, std::string("COM1"));
  QCOMPARE(System.Option.SoftwareName, std::string(""));
}

// Picks entries by text with findText, so the test does not depend on list positions.
void TOptionFormTest::OkStoresTheChosenEntries() {
  TTestSystem System;
  TRecordedBoxes Boxes;

  TOptionForm Form(System.Context);
  Form.show();
  Form.ServerEdit.setText("lock-server");
  Form.SoftwareNameCmb.setCurrentIndex(Form.SoftwareNameCmb.findText("A50"));
  Form.PortNameCmb.setCurrentIndex(Form.PortNameCmb.findText("USB"));
  Form.EncoderNameCmb.setCurrentIndex(Form.EncoderNameCmb.findText("自动发行机"));
  Form.TMEncoderNameCmb.setCurrentIndex(Form.TMEncoderNameCmb.findText("DS9097E"));
  Form.CommonGateEdit.setText("12");
  // Return in an edit finishes the dialog the same way OK does. The result and the stored file
  // prove it.
  QTest::keyClick(&Form.CommonGateEdit, Qt::Key_Return);

  QCOMPARE(Form.result(), int(QDialog::Accepted));
  QCOMPARE(StoredLockOptions(System),
           QStringList({"USB", "A50", "lock-server", "自动发行机", "DS9097E", "12"}));
  // A50 sits at list index 11, yet the expected number is 14, so GetSoftwareNo does not return the
  // list position.
  QCOMPARE(System.Option.GetSoftwareNo(), 14);
  QCOMPARE(System.Option.GetPortNo(), 0);
}

// Every value checked after Cancel is the default a fresh TTestSystem starts with: "(local)", "00"
// and DS9097U. The port keeps its lower-case "com1".
void TOptionFormTest::CancelChangesNothing() {
  TTestSystem System;
  System.Option.PortName = "com1";
  TRecordedBoxes Boxes;

  TOptionForm Form(System.Context);
  Form.show();
  Form.ServerEdit.setText("changed");
  Form.CommonGateEdit.setText("99");
  // Index 0 is DS9097E, which differs from the default DS9097U, so a stored change would show.
  Form.TMEncoderNameCmb.setCurrentIndex(0);
  QTest::mouseClick(&Form.CancelBtn, Qt::LeftButton);

  QCOMPARE(Form.result(), int(QDialog::Rejected));
  QVERIFY(Boxes.Boxes.empty());
  QCOMPARE(System.Option.PortName, std::string("com1"));
  QCOMPARE(System.Option.Server, std::string("(local)"));
  QCOMPARE(System.Option.CommonGate, std::string("00"));
  QCOMPARE(System.Option.TMEncoderName, std::string("DS9097U"));
  // Since Option.ini was never created, Cancel wrote nothing at all.
  QVERIFY(!QFile::exists(QString::fromStdString(System.IniFileName())));
}

// With a read-only file, the write error replaces the restart box as the only box shown. The
// dialog still closes, and the in-memory value still changes to "05".
void TOptionFormTest::OkWithReadOnlyFileShowsTheErrorAndCloses() {
  TTestSystem System;
  // Called before TRecordedBoxes and the form, so the file is locked and the expected box's title
  // is set before anything tries to save.
  const TMessageBoxRequest WriteError = MakeIniReadOnly(System);
  TRecordedBoxes Boxes;

  TOptionForm Form(System.Context);
  Form.show();
  Form.CommonGateEdit.setText("05");
  QTest::mouseClick(&Form.OKBtn, Qt::LeftButton);

  QVERIFY2(Boxes.ShowedOnly(WriteError), qPrintable(Boxes.Describe()));
  QVERIFY(!Form.isVisible());
  QCOMPARE(System.Option.CommonGate, std::string("05"));
}

QTEST_MAIN(TOptionFormTest)
#include "OptionFormTest.moc"
