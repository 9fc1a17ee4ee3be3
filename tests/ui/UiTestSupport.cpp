#include "UiTestSupport.h"

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "platform/IniFileUnit.h"

TRecordedBoxes::TRecordedBoxes() {
  FPrevious = SetMessageBoxHandler([this](QWidget*, const TMessageBoxRequest& Box) {
    Boxes.push_back(Box);
    if (OnBox) {
      OnBox(Box);
    }
  });
}

TRecordedBoxes::~TRecordedBoxes() {
  SetMessageBoxHandler(std::move(FPrevious));
}

TSettingsFixture::TSettingsFixture() {
  Log = std::make_unique<TLogFile>(Path("test.LOG"));
  Lock = std::make_unique<TOption>(IniFileName());
  Lock->Load();
  Sys = std::make_unique<TSysOption>(IniFileName());
  Sys->Load();
  LogFile = Log.get();
  Option = Lock.get();
  SysOption = Sys.get();
}

TSettingsFixture::~TSettingsFixture() {
  SysOption = nullptr;
  Option = nullptr;
  LogFile = nullptr;
  // A read-only file would survive the folder's removal otherwise.
  std::error_code Ec;
  std::filesystem::permissions(IniFileName(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add, Ec);
}

std::string TSettingsFixture::Path(const std::string& Name) const {
  return Dir.filePath(QString::fromStdString(Name)).toStdString();
}

void TSettingsFixture::MakeIniReadOnly() const {
  { std::ofstream(IniFileName(), std::ios::app); }
  std::filesystem::permissions(IniFileName(), std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read);
}

void ActOnNextModalWidget(std::function<void(QWidget&)> Act) {
  // Polls until the dialog's own event loop runs: a zero timer could fire before exec().
  QTimer::singleShot(10, qApp, [Act = std::move(Act)]() mutable {
    QWidget* Modal = QApplication::activeModalWidget();
    if (Modal == nullptr || !Modal->isVisible()) {
      ActOnNextModalWidget(std::move(Act));
      return;
    }
    Act(*Modal);
  });
}

std::string IniValue(const std::string& FileName, const std::string& Section,
                     const std::string& Key) {
  return TIniFile(FileName).ReadString(Section, Key, "<missing>");
}
