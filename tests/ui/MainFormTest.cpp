// The main window: the listener it starts and stops, the error box when the port is taken,
// the close query behind the password, and which actions ask for the password.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <future>
#include <string_view>
#include <thread>

#include "UiTestSupport.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "tests/support/TestClientUnit.h"
#include "ui/CheckPasswordFormUnit.h"
#include "ui/MainFormUnit.h"

namespace {

// The window title, which every error box in these tests must also carry.
const QString MainTitle = QStringLiteral("澄舟Orvo门锁接口");
// The memo's first line, shown even when the listener could not start.
const QString StartLine = QStringLiteral("门锁接口监听服务器已经启动...");

// A completed connect on loopback means something listens on Port; the probe socket is closed at
// once.
bool Accepts(int Port) {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool Connected = ::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
  ::close(Fd);
  return Connected;
}

// Sends one request and leaves the connection open until the object goes.
class TClient {
 public:
  // Sent is true only when the whole request went out in one send, and a failed connect leaves it
  // false; the answer is never read, and the connection stays open until the object goes.
  TClient(int Port, std::string_view Request) : FFd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(static_cast<uint16_t>(Port));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FFd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0) {
      Sent = ::send(FFd, Request.data(), Request.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(Request.size());
    }
  }
  ~TClient() { ::close(FFd); }
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;
  bool Sent = false;

 private:
  int FFd;
};

// An encoder that keeps a card read going until it is released.
class TStuckDoorlock : public TBaseDoorlock {
 public:
  // Signals Entered when the read starts, blocks the caller until Released is set, then reports
  // failure.
  bool ReadCard(int64_t& /*CardNo*/) override {
    Entered.set_value();
    Released.get_future().wait();
    return false;
  }
  // A promise can be set only once, so each of these drivers serves a single read.
  std::promise<void> Entered;
  std::promise<void> Released;
};

class TCountingDoorlock : public TBaseDoorlock {
 public:
  void ShowOptions() override { ++ShowOptionsCalls; }
  int ShowOptionsCalls = 0;
};

// The window's dialogs replaced by counters; the password check answers Confirmed.
struct TDialogCounts {
  // What each password check returns.
  bool Confirmed = false;
  int Check = 0, Change = 0, Test = 0, About = 0;

  // The four callbacks in order: password check, change password, test and about. Each captures
  // this, so the counts object must outlive the form.
  TMainFormDialogs Dialogs() {
    return {[this](QWidget*) {
              ++Check;
              return Confirmed;
            },
            [this](QWidget*) { ++Change; }, [this] { ++Test; }, [this] { ++About; }};
  }
};

}  // namespace

class TMainFormTest : public QObject {
  Q_OBJECT

 private slots:
  void CreationStartsTheListenerAndDestructionStopsIt();
  void TakenPortIsShownAndTheWindowStillOpens();
  void AllowedClientsThatDoNotParseAreShownAndNothingListens();
  void ErrorBoxAppendsAFullStopAfterLettersAndDigits_data();
  void ErrorBoxAppendsAFullStopAfterLettersAndDigits();
  void RequestStillRunningAtDestructionIsShown();
  void ClosingNeedsTheRightPassword_data();
  void ClosingNeedsTheRightPassword();
  void ActionsAskForThePasswordWhereTheyShould_data();
  void ActionsAskForThePasswordWhereTheyShould();
  void InfoMemoKeepsItsPlaceWhenTheWindowResizes();
};

// The inner scope destroys the form before the second probe, so the port stops accepting only once
// the form is gone.
void TMainFormTest::CreationStartsTheListenerAndDestructionStopsIt() {
  TTestSystem System;
  System.SysOption.DoorlockPortNo = FreePort();
  TRecordedBoxes Boxes;
  {
    TMainForm Form(System.Context, TMainFormDialogs::Standard(System.Context));
    QCOMPARE(Form.windowTitle(), MainTitle);
    QCOMPARE(ApplicationTitle(), MainTitle);
    QCOMPARE(Form.InfoMemo.toPlainText(), StartLine);
    QVERIFY(Accepts(System.SysOption.DoorlockPortNo));
  }
  QVERIFY(!Accepts(System.SysOption.DoorlockPortNo));
  QVERIFY(Boxes.Boxes.empty());
}

void TMainFormTest::TakenPortIsShownAndTheWindowStillOpens() {
  TTestSystem System;
  const TSilentListener Taken("0.0.0.0");
  System.SysOption.DoorlockPortNo = Taken.Port();
  TRecordedBoxes Boxes;

  TMainForm Form(System.Context, TMainFormDialogs::Standard(System.Context));
  Form.show();

  QVERIFY2(
      Boxes.ShowedOnly(
          {MainTitle, QStringLiteral("Could not bind socket. Address and port are already in use."),
           QMessageBox::Critical}),
      qPrintable(Boxes.Describe()));
  QVERIFY(Form.isVisible());
  // The start line still shows after the bind failed.
  QCOMPARE(Form.InfoMemo.toPlainText(), StartLine);
}

// A typing error in AllowedClients must not open the card port to everyone: the window
// shows the error as for a taken port and runs without a listener.
void TMainFormTest::AllowedClientsThatDoNotParseAreShownAndNothingListens() {
  TTestSystem System;
  System.SysOption.DoorlockPortNo = FreePort();
  // A semicolon is no separator here: the whole text is rejected as one entry, as the quoted
  // message shows.
  System.SysOption.AllowedClients = "192.168.1.0/24; 127.0.0.1";
  TRecordedBoxes Boxes;

  TMainForm Form(System.Context, TMainFormDialogs::Standard(System.Context));
  Form.show();

  QVERIFY2(
      Boxes.ShowedOnly(
          {MainTitle,
           QStringLiteral("AllowedClients=192.168.1.0/24; 127.0.0.1 in Option.ini is not a list of "
                          "IPv4 addresses and networks: '192.168.1.0/24; 127.0.0.1' is not an "
                          "IPv4 address or network."),
           QMessageBox::Critical}),
      qPrintable(Boxes.Describe()));
  QVERIFY(Form.isVisible());
  // Without a listener the port refuses connections.
  QVERIFY(!Accepts(System.SysOption.DoorlockPortNo));
}

// A full stop is added after a final letter or digit; text that ends otherwise, and empty text,
// are shown unchanged.
void TMainFormTest::ErrorBoxAppendsAFullStopAfterLettersAndDigits_data() {
  QTest::addColumn<QString>("Message");
  QTest::addColumn<QString>("Shown");
  QTest::newRow("letter") << "Terminate Thread Timeout"
                          << "Terminate Thread Timeout.";
  QTest::newRow("digit") << "port 70000"
                         << "port 70000.";
  QTest::newRow("full stop") << "Address in use."
                             << "Address in use.";
  QTest::newRow("exclamation mark sorts before") << "Stop!"
                                                 << "Stop!";
  QTest::newRow("blank sorts before") << "end "
                                      << "end ";
  QTest::newRow("empty") << ""
                         << "";
}

void TMainFormTest::ErrorBoxAppendsAFullStopAfterLettersAndDigits() {
  QFETCH(QString, Message);
  QFETCH(QString, Shown);
  QCOMPARE(ErrorBoxText(Message), Shown);
}

// The window's destruction waits for a request at the encoder, shows "Terminate Thread
// Timeout." when it does not end in time, and completes once the request has ended.
void TMainFormTest::RequestStillRunningAtDestructionIsShown() {
  TTestSystem System;
  System.SysOption.DoorlockPortNo = FreePort();
  TStuckDoorlock Driver;
  System.Context.Doorlock = &Driver;
  TRecordedBoxes Boxes;
  // The operator reads the box; meanwhile the encoder finishes.
  Boxes.OnBox = [&](const TMessageBoxRequest&) { Driver.Released.set_value(); };
  {
    TMainForm Form(System.Context, TMainFormDialogs::Standard(System.Context));
    // 31 bytes: the 30 characters of the XML text plus the zero byte written in the literal, which
    // the explicit length keeps in the string_view.
    const TClient Client(System.SysOption.DoorlockPortNo,
                         std::string_view("<DoorRequest type=\"ReadCard\"/>\0", 31));
    QVERIFY(Client.Sent);
    // Waits until the request has reached the driver, so the form is destroyed while the read is
    // still blocked.
    Driver.Entered.get_future().wait();
  }
  // Driver is declared after System and is destroyed first, so the context's pointer to it is
  // cleared before that.
  System.Context.Doorlock = nullptr;

  QVERIFY2(Boxes.ShowedOnly(
               {MainTitle, QStringLiteral("Terminate Thread Timeout."), QMessageBox::Critical}),
           qPrintable(Boxes.Describe()));
}

// The password is compared case-sensitively, a leading blank still closes, and an empty Typed
// stands for escaping without typing anything.
void TMainFormTest::ClosingNeedsTheRightPassword_data() {
  QTest::addColumn<bool>("ByExitAction");
  QTest::addColumn<QString>("Typed");
  QTest::addColumn<bool>("Closes");
  QTest::newRow("close box, escape") << false << "" << false;
  QTest::newRow("close box, wrong letter case") << false << "TAMZEL" << false;
  QTest::newRow("close box, right password") << false << " tamzel" << true;
  QTest::newRow("exit action, wrong password") << true << "tamze" << false;
  QTest::newRow("exit action, right password") << true << "tamzel" << true;
}

void TMainFormTest::ClosingNeedsTheRightPassword() {
  QFETCH(bool, ByExitAction);
  QFETCH(QString, Typed);
  QFETCH(bool, Closes);
  TTestSystem System;
  System.SysOption.DoorlockPortNo = FreePort();
  TRecordedBoxes Boxes;
  TMainForm Form(System.Context, TMainFormDialogs::Standard(System.Context));
  Form.show();
  QSignalSpy Closed(&Form, &TMainForm::Closed);

  // Runs once the password dialog opens modally: Return submits the typed text, and Escape closes
  // a dialog that is still open.
  ActOnNextModal<TCheckPasswordForm>([&](TCheckPasswordForm& Check) {
    if (!Typed.isEmpty()) {
      QTest::keyClicks(&Check.edtPswd, Typed);
      QTest::keyClick(&Check.edtPswd, Qt::Key_Return);
    }
    if (Check.isVisible()) {
      QTest::keyClick(&Check, Qt::Key_Escape);
    }
  });
  if (ByExitAction) {
    Form.ExitAction.trigger();
  } else {
    Form.close();
  }

  QCOMPARE(Form.isVisible(), !Closes);
  QCOMPARE(Closed.count(), Closes ? 1 : 0);
  // Only a wrong non-empty password shows a box; escaping and closing show none.
  QCOMPARE(Boxes.Boxes.size(), size_t(!Closes && !Typed.isEmpty() ? 1 : 0));
  // The listener goes on while the window stays.
  QCOMPARE(Accepts(System.SysOption.DoorlockPortNo), true);
}

// The options and change-password actions ask for the password, while test and about do not;
// without a driver the options action still asks but opens nothing, and test opens nothing.
void TMainFormTest::ActionsAskForThePasswordWhereTheyShould_data() {
  QTest::addColumn<QString>("Action");
  QTest::addColumn<bool>("Confirmed");
  QTest::addColumn<bool>("HasDriver");
  QTest::addColumn<int>("Checks");
  QTest::addColumn<int>("Opened");  // the options, change, test or about dialog
  QTest::newRow("options, password confirmed") << "OptionAction" << true << true << 1 << 1;
  QTest::newRow("options, password refused") << "OptionAction" << false << true << 1 << 0;
  QTest::newRow("options without driver still asks") << "OptionAction" << true << false << 1 << 0;
  QTest::newRow("test needs no password") << "TestAction" << false << true << 0 << 1;
  QTest::newRow("test without driver") << "TestAction" << true << false << 0 << 0;
  QTest::newRow("change, password confirmed") << "ChangePasswordAction" << true << true << 1 << 1;
  QTest::newRow("change, password refused") << "ChangePasswordAction" << false << true << 1 << 0;
  QTest::newRow("about needs no password") << "AboutAction" << false << false << 0 << 1;
}

void TMainFormTest::ActionsAskForThePasswordWhereTheyShould() {
  QFETCH(QString, Action);
  QFETCH(bool, Confirmed);
  QFETCH(bool, HasDriver);
  QFETCH(int, Checks);
  QFETCH(int, Opened);
  TTestSystem System;
  System.SysOption.DoorlockPortNo = FreePort();
  TCountingDoorlock Driver;
  System.Context.Doorlock = HasDriver ? &Driver : nullptr;
  TDialogCounts Counts;
  Counts.Confirmed = Confirmed;
  {
    // The inner scope destroys the form before the driver pointer is cleared.
    TMainForm Form(System.Context, Counts.Dialogs());
    auto* Found = Form.findChild<QAction*>(Action);
    QVERIFY(Found != nullptr);
    Found->trigger();
  }
  System.Context.Doorlock = nullptr;

  QCOMPARE(Counts.Check, Checks);
  // Dialogs of every kind are summed, so an unexpected extra dialog also fails the row.
  QCOMPARE(Driver.ShowOptionsCalls + Counts.Change + Counts.Test + Counts.About, Opened);
}

void TMainFormTest::InfoMemoKeepsItsPlaceWhenTheWindowResizes() {
  TTestSystem System;
  System.SysOption.DoorlockPortNo = FreePort();
  TMainForm Form(System.Context, TMainFormDialogs::Standard(System.Context));
  Form.show();
  // The memo has a fixed size of 857 by 401, sits at the window's left edge and starts 24 pixels
  // below the toolbar's top.
  const QRect Memo = Form.InfoMemo.geometry();
  QCOMPARE(Memo.size(), QSize(857, 401));
  QCOMPARE(Memo.left(), 0);
  QCOMPARE(Memo.top(), Form.ToolBar.geometry().top() + 24);

  // After the resize the memo keeps its geometry, the toolbar spans the new 1200 width and the
  // status bar ends on row 699, the last of 700.
  Form.resize(1200, 700);
  QCOMPARE(Form.InfoMemo.geometry(), Memo);
  QCOMPARE(Form.ToolBar.width(), 1200);
  QCOMPARE(Form.StatusBar.geometry().bottom(), 699);
}

QTEST_MAIN(TMainFormTest)
#include "MainFormTest.moc"
