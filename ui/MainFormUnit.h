// The operator's main window and RunInterface, which runs it.
//
// The window hosts the door-lock listener: its creation fixes the process-wide date and
// time settings and starts the listener, its destruction stops it. Menus and tool bar open
// the lock options and the password change (behind the administrator password), the test
// dialog and the About box. Every way of closing it, a desktop logout included, asks for
// the administrator password. Main thread only; the listener's threads never touch it.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QWidget>
#include <functional>

#include "service/DoorlockListenerUnit.h"
#include "service/SystemContextUnit.h"

class QToolButton;
class QSessionManager;
class TBaseDoorlock;

// The modal dialogs the window opens, replaceable so that tests can preset their outcome.
struct TMainFormDialogs {
  std::function<bool(QWidget* Owner)> CheckAdminPassword;
  std::function<void(QWidget* Owner)> ChangeAdminPassword;
  std::function<void()> ShowDoorlockTest;
  std::function<void()> ShowAboutBox;

  // The real dialogs, on Context.
  static TMainFormDialogs Standard(TSystemContext& Context);
};

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // Runs FormCreate: the listener is started (or its failure shown) before this returns.
  // Context must outlive the window.
  TMainForm(TSystemContext& Context, TMainFormDialogs Dialogs);
  // Runs FormDestroy: stops the listener and waits for requests in flight.
  ~TMainForm() override;

  void FormCreate();
  void FormDestroy();
  // True when the window may close: the operator confirmed the administrator password.
  bool FormCloseQuery();
  void OptionActionExecute();
  void TestActionExecute();
  void ChangePasswordActionExecute();
  void AboutActionExecute();
  void ExitActionExecute();
  // Writes the start line into InfoMemo and starts listening; throws when it cannot.
  void StartServer();
  // Stops listening and writes the stop line; throws "Terminate Thread Timeout" when
  // requests did not end in time.
  void StopServer();

  QStatusBar StatusBar{this};
  QMenuBar MainMenu{this};
  QMenu FileMenu{this};
  QMenu ToolMenu{this};
  QMenu HelpMenu{this};
  QPlainTextEdit InfoMemo{this};
  QToolBar ToolBar{this};
  QAction ExitAction{this};
  QAction OptionAction{this};
  QAction ChangePasswordAction{this};
  QAction AboutAction{this};
  QAction TestAction{this};
  // A Qt menu entry is the action itself: these name the entries bound to each action.
  QAction* const AboutMenuItem = &AboutAction;
  QAction* const OptionMenuItem = &OptionAction;
  QAction* const ExitMenuItem = &ExitAction;
  QAction* const ChangePasswordMenuItem = &ChangePasswordAction;
  QAction* const T1 = &TestAction;
  QAction* N1 = nullptr;
  // The tool bar's buttons and separators, owned by ToolBar.
  QToolButton* OptionButton = nullptr;
  QToolButton* ChangePasswordButton = nullptr;
  QAction* ToolButton1 = nullptr;
  QToolButton* HelpButton = nullptr;
  QToolButton* ExitButton = nullptr;
  QAction* ToolButton2 = nullptr;

 signals:
  // The close was confirmed: the window is about to be hidden and the run may end.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void SetUpActions();
  void SetUpMenus();
  void SetUpToolBar();
  void PlaceChildren();
  void CommitDataRequest(QSessionManager& Manager);
  void WriteInfo(const std::string& Line);

  TSystemContext& FContext;
  TMainFormDialogs FDialogs;
  TDoorlockListener TCPServer;
  bool FCloseConfirmed = false;
};

// Stores Driver in Context.Doorlock (when given), creates the main window, runs it until it
// has closed and destroys it. Errors escaping the run propagate after the window is destroyed.
void RunInterface(QApplication& Application, TSystemContext& Context, TBaseDoorlock* Driver);
