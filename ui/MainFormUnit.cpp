/*
 * Builds the main window from children placed by hand: menu bar, tool bar, InfoMemo and status
 * bar. The menus and the tool bar share the same QActions. The window owns the door-lock listener
 * and appends the listener's log lines to InfoMemo. Construction ends in FormCreate, which starts
 * the listener, and the destructor's FormDestroy stops it while InfoMemo still exists. Both
 * closeEvent and CommitDataRequest go through FormCloseQuery and share FCloseConfirmed, so the
 * password is asked only once per shutdown.
 */
#include "ui/MainFormUnit.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QToolButton>
#include <memory>
#include <utility>

#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include "doorlock/BaseDoorlockUnit.h"
#include "platform/DateTimeUnit.h"
#include "ui/AboutFormUnit.h"
#include "ui/ChangePasswordFormUnit.h"
#include "ui/CheckPasswordFormUnit.h"
#include "ui/DoorlockTestFormUnit.h"
#include "ui/FormStyleUnit.h"
#include "ui/MessageBoxUnit.h"

namespace {

const QString MainTitle = QStringLiteral("澄舟Orvo门锁接口");

constexpr int ToolBarHeight = 25;
constexpr int StatusBarHeight = 21;

void SetUpAction(QAction& Action, const char* Name, const QString& Caption, const QString& Image) {
  Action.setObjectName(QString::fromLatin1(Name));
  Action.setText(Caption);
  if (!Image.isEmpty()) {
    Action.setIcon(QIcon(Image));
  }
  // The menus show captions only; the images belong to the tool bar.
  Action.setIconVisibleInMenu(false);
}

}  // namespace

TMainFormDialogs TMainFormDialogs::Standard(TSystemContext& Context) {
  // Every lambda captures Context by reference, so the returned set is usable only while Context
  // lives.
  return {[&Context](QWidget* Owner) { return ::CheckAdminPassword(Context, Owner); },
          [&Context](QWidget* Owner) { ::ChangeAdminPassword(Context, Owner); },
          [&Context] { ::ShowDoorlockTest(Context); }, ::ShowAboutBox};
}

TMainForm::TMainForm(TSystemContext& Context, TMainFormDialogs Dialogs)
    : FContext(Context), FDialogs(std::move(Dialogs)), TCPServer(Context) {
  LoadUiResources();
  setObjectName(QStringLiteral("MainForm"));
  setFont(FormFont(11));
  setAutoFillBackground(true);
  setWindowIcon(ProgramIcon());
  resize(873, 500);

  StatusBar.setObjectName(QStringLiteral("StatusBar"));
  StatusBar.setSizeGripEnabled(true);

  InfoMemo.setObjectName(QStringLiteral("InfoMemo"));
  InfoMemo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  InfoMemo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  InfoMemo.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  SetUpActions();
  SetUpMenus();
  SetUpToolBar();
  // PlaceChildren runs here for the initial size and again from resizeEvent after every resize.
  PlaceChildren();

#if QT_CONFIG(sessionmanager)
  // The window is the connection's context, so the session manager's request never reaches a
  // destroyed form.
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager& Manager) { CommitDataRequest(Manager); });
#endif

  FormCreate();
}

TMainForm::~TMainForm() {
  FormDestroy();
}

void TMainForm::SetUpActions() {
  SetUpAction(ExitAction, "ExitAction", QStringLiteral("退出(&X)"),
              QStringLiteral(":/images/exit.png"));
  SetUpAction(OptionAction, "OptionAction", QStringLiteral("选项(&O)..."),
              QStringLiteral(":/images/options.png"));
  SetUpAction(ChangePasswordAction, "ChangePasswordAction", QStringLiteral("更改管理员密码(&C)"),
              QStringLiteral(":/images/password.png"));
  SetUpAction(AboutAction, "AboutAction", QStringLiteral("关于(&A)..."),
              QStringLiteral(":/images/about.png"));
  SetUpAction(TestAction, "TestAction", QStringLiteral("测试(&T)"), QString());

  connect(&OptionAction, &QAction::triggered, this, [this] { OptionActionExecute(); });
  connect(&TestAction, &QAction::triggered, this, [this] { TestActionExecute(); });
  connect(&ChangePasswordAction, &QAction::triggered, this,
          [this] { ChangePasswordActionExecute(); });
  connect(&AboutAction, &QAction::triggered, this, [this] { AboutActionExecute(); });
  connect(&ExitAction, &QAction::triggered, this, [this] { ExitActionExecute(); });
}

void TMainForm::SetUpMenus() {
  MainMenu.setObjectName(QStringLiteral("MainMenu"));
  FileMenu.setObjectName(QStringLiteral("FileMenu"));
  FileMenu.setTitle(QStringLiteral("文件(&F)"));
  ToolMenu.setObjectName(QStringLiteral("ToolMenu"));
  ToolMenu.setTitle(QStringLiteral("工具(&T)"));
  HelpMenu.setObjectName(QStringLiteral("HelpMenu"));
  HelpMenu.setTitle(QStringLiteral("帮助(&H)"));

  FileMenu.addAction(ExitMenuItem);
  ToolMenu.addAction(OptionMenuItem);
  ToolMenu.addAction(T1);
  // In ToolMenu the separator splits the options and test entries from the password change.
  N1 = ToolMenu.addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  ToolMenu.addAction(ChangePasswordMenuItem);
  HelpMenu.addAction(AboutMenuItem);

  MainMenu.addMenu(&FileMenu);
  MainMenu.addMenu(&ToolMenu);
  MainMenu.addMenu(&HelpMenu);
}

void TMainForm::SetUpToolBar() {
  ToolBar.setObjectName(QStringLiteral("ToolBar"));
  ToolBar.setMovable(false);
  ToolBar.setFloatable(false);
  ToolBar.setIconSize(QSize(16, 16));
  ToolBar.setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBar.setStyleSheet(
      QStringLiteral("QToolBar { border: none; spacing: 0px; padding: 1px; }"
                     "QToolBar::separator { width: 8px; }"
                     "QToolButton { padding: 2px; }"));

  const auto AddButton = [this](QAction& Action, const char* Name) {
    ToolBar.addAction(&Action);
    // Adding an action makes the tool bar create a button for it. The button is fetched afterwards
    // to give it its object name and the flat auto-raise look.
    auto* Button = qobject_cast<QToolButton*>(ToolBar.widgetForAction(&Action));
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setAutoRaise(true);
    return Button;
  };
  OptionButton = AddButton(OptionAction, "OptionButton");
  ChangePasswordButton = AddButton(ChangePasswordAction, "ChangePasswordButton");
  ToolButton1 = ToolBar.addSeparator();
  ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
  HelpButton = AddButton(AboutAction, "HelpButton");
  ToolButton2 = ToolBar.addSeparator();
  ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
  ExitButton = AddButton(ExitAction, "ExitButton");
}

// The menu bar on top; below it the client area with the tool bar along its top edge and
// InfoMemo at a fixed place and size; the status bar along the bottom edge.
void TMainForm::PlaceChildren() {
  // The menu bar's height comes from its size hint, so the tool bar and InfoMemo follow it
  // whatever the font.
  const int MenuHeight = MainMenu.sizeHint().height();
  MainMenu.setGeometry(0, 0, width(), MenuHeight);
  ToolBar.setGeometry(0, MenuHeight, width(), ToolBarHeight);
  InfoMemo.setGeometry(0, MenuHeight + 24, 857, 401);
  InfoMemo.raise();
  StatusBar.setGeometry(0, height() - StatusBarHeight, width(), StatusBarHeight);
}

void TMainForm::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  PlaceChildren();
}

void TMainForm::FormCreate() {
  // The title is set before the listener starts, so an error box from StartServer already carries
  // it as its caption.
  FixFormatSettings();
  SetApplicationTitle(MainTitle);
  setWindowTitle(MainTitle);
  // The window is not shown yet: the box stands on its own, centred on the screen.
  RunHandler(nullptr, [this] { StartServer(); });
}

void TMainForm::FormDestroy() {
  // The window is being destroyed, so an error from stopping, such as the timeout, appears in a
  // box with no parent.
  RunHandler(nullptr, [this] { StopServer(); });
}

void TMainForm::WriteInfo(const std::string& Line) {
  InfoMemo.appendPlainText(QString::fromStdString(Line));
}

void TMainForm::StartServer() {
  TCPServer.StartServer([this](const std::string& Line) { WriteInfo(Line); });
}

void TMainForm::StopServer() {
  TCPServer.StopServer([this](const std::string& Line) { WriteInfo(Line); });
}

bool TMainForm::FormCloseQuery() {
  bool CanClose = false;
  // If the password dialog throws, the error is shown and CanClose stays false, so the window
  // stays open.
  RunHandler(this, [this, &CanClose] { CanClose = FDialogs.CheckAdminPassword(this); });
  return CanClose;
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  // Once a close has been confirmed, later close events pass without another prompt; this includes
  // the close() that CommitDataRequest issues.
  if (FCloseConfirmed || FormCloseQuery()) {
    FCloseConfirmed = true;
    Event->accept();
    // Closed reaches quit through a queued connection, so the application quits only after this
    // event has been accepted.
    emit Closed();
  } else {
    Event->ignore();
  }
}

void TMainForm::CommitDataRequest(QSessionManager& Manager) {
#if QT_CONFIG(sessionmanager)
  if (FCloseConfirmed) {
    return;
  }
  // The desktop may end the session only after the administrator password, so the
  // listener is stopped in order before the process goes.
  if (!Manager.allowsInteraction()) {
    Manager.cancel();
    return;
  }
  const bool Confirmed = FormCloseQuery();
  Manager.release();
  if (!Confirmed) {
    Manager.cancel();
    return;
  }
  // Setting the flag before close() lets closeEvent accept without asking for the password a
  // second time.
  FCloseConfirmed = true;
  close();
#else
  (void)Manager;
#endif
}

void TMainForm::OptionActionExecute() {
  RunHandler(this, [this] {
    // The password is asked even when no driver is set. Without a driver, a confirmed password
    // simply opens nothing.
    if (FDialogs.CheckAdminPassword(this) && FContext.Doorlock != nullptr) {
      FContext.Doorlock->ShowOptions();
    }
  });
}

void TMainForm::TestActionExecute() {
  RunHandler(this, [this] {
    // The test dialog needs no password. Without a driver nothing happens, which ShowDoorlockTest
    // requires.
    if (FContext.Doorlock != nullptr) {
      FDialogs.ShowDoorlockTest();
    }
  });
}

void TMainForm::ChangePasswordActionExecute() {
  RunHandler(this, [this] {
    // The password change opens only after the current password has been confirmed; a cancelled or
    // wrong check ends the action here.
    if (FDialogs.CheckAdminPassword(this)) {
      FDialogs.ChangeAdminPassword(this);
    }
  });
}

void TMainForm::AboutActionExecute() {
  RunHandler(this, [this] { FDialogs.ShowAboutBox(); });
}

void TMainForm::ExitActionExecute() {
  // close() goes through closeEvent, so leaving by the menu or the tool bar also asks for the
  // password.
  close();
}

void RunInterface(QApplication& Application, TSystemContext& Context, TBaseDoorlock* Driver) {
  // A null Driver leaves whatever Context.Doorlock already holds.
  if (Driver != nullptr) {
    Context.Doorlock = Driver;
  }
  // The program ends when the main window closes, not when some other window does.
  Application.setQuitOnLastWindowClosed(false);
  Application.setWindowIcon(ProgramIcon());
  // The unique_ptr destroys the window whether exec returns or throws, so FormDestroy stops the
  // listener on either path.
  const auto MainForm = std::make_unique<TMainForm>(Context, TMainFormDialogs::Standard(Context));
  QObject::connect(MainForm.get(), &TMainForm::Closed, &Application, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  // The window is centred in the primary screen's available area. Without a primary screen it
  // keeps its default position.
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    QRect Frame = MainForm->frameGeometry();
    Frame.moveCenter(Screen->availableGeometry().center());
    MainForm->move(Frame.topLeft());
  }
  MainForm->show();
  Application.exec();
}
