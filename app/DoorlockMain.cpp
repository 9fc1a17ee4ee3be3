// The operator program: the door-lock service with its window.
//
// The start-up order is the headless service's (app/StartupUnit.h) with the window's run
// in the middle: the modules, the driver and OpenPort, RunInterface until the window has
// closed (its destruction stops the listener), ClosePort, the driver, the modules' shutdown.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "app/StartupUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "platform/ExePathUnit.h"
#include "ui/FormStyleUnit.h"
#include "ui/MainFormUnit.h"
#include "ui/MessageBoxUnit.h"
#include "ui/OptionFormUnit.h"

namespace {

void ReportError(const std::exception& Error) {
  std::fprintf(stderr, "orvo-doorlock: %s\n", Error.what());
  ShowErrorBox(nullptr, QString::fromUtf8(Error.what()));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication Application(argc, argv);
  Application.setFont(FormFont(12));
  // The standard boxes and edit menus speak the operator's language ("确定", not "OK").
  QTranslator QtTexts;
  if (QtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                   QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    Application.installTranslator(&QtTexts);
  }
  std::optional<TSystemModules> Modules;
  try {
    Modules.emplace(DataDir());
  } catch (const std::exception& Error) {
    ReportError(Error);
    return 1;
  }
  TSystemContext& Context = Modules->Context();
  int ExitCode = 0;
  {
    std::unique_ptr<TBaseDoorlock> Driver =
        CreateDriver(Context, [&Context] { ShowOptionForm(Context); });
    try {
      Driver->OpenPort();
      RunInterface(Application, Context, Driver.get());
      Driver->ClosePort();
    } catch (const std::exception& Error) {
      // The window has been destroyed by now; ClosePort is skipped after an error.
      ReportError(Error);
      ExitCode = 1;
    }
    // Nothing may reach the driver once it is gone.
    Context.Doorlock = nullptr;
  }
  Modules.reset();
  return ExitCode;
}
