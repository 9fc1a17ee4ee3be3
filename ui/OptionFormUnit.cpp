/*
 * Builds the lock options dialog: six labelled rows on a fixed grid, four lists filled from the
 * option name tables, and OK and Cancel buttons. The constructor lays out the rows, fills the
 * lists and wires the buttons, then calls FormCreate to load the context's current Option values
 * into the controls. The lists must be filled before FormCreate selects in them. OKBtnClick copies
 * the controls back into Option through the encoder queue, then saves and asks for a restart;
 * Cancel leaves Option as it was.
 */
#include "ui/OptionFormUnit.h"

#include <mutex>

#include "service/EncoderQueueUnit.h"
#include "settings/OptionUnit.h"
#include "ui/FormStyleUnit.h"
#include "ui/MessageBoxUnit.h"

namespace {

constexpr int RowTop = 16;
constexpr int RowStep = 32;
constexpr int RowHeight = 22;

void PlaceRow(int Row, QLabel& Label, const char* LabelName, const QString& Caption,
              QWidget& Control, const char* ControlName) {
  // Rows are 32 pixels apart and 22 high, leaving a 10-pixel gap; for example, row 3 starts at 16
  // + 3 * 32 = 112.
  const int Top = RowTop + Row * RowStep;
  Label.setObjectName(QString::fromLatin1(LabelName));
  Label.setText(Caption);
  Label.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label.setGeometry(10, Top, 106, RowHeight);
  Label.setBuddy(&Control);
  Control.setObjectName(QString::fromLatin1(ControlName));
  Control.setGeometry(122, Top, 186, RowHeight);
}

void FillList(QComboBox& List, const std::vector<TOptionName>& Names) {
  for (const TOptionName& Entry : Names) {
    List.addItem(QString::fromUtf8(Entry.Name));
  }
}

// findText returns -1 when no entry matches, and setCurrentIndex(-1) clears the selection. An
// unknown stored name therefore leaves the list blank instead of picking the first entry.
void Preselect(QComboBox& List, const std::string& Value) {
  // Qt::MatchFixedString compares whole texts without regard to letter case.
  List.setCurrentIndex(List.findText(QString::fromStdString(Value), Qt::MatchFixedString));
}

std::string SelectedText(const QComboBox& List) {
  // A list with nothing selected yields an empty string, so pressing OK after an unknown stored
  // name writes that field as empty.
  return List.currentIndex() < 0 ? std::string() : List.currentText().toStdString();
}

}  // namespace

TOptionForm::TOptionForm(TSystemContext& Context, QWidget* Owner)
    : QDialog(Owner), FContext(Context) {
  SetUpDialog(*this, "OptionForm", QStringLiteral("爱迪尔门锁接口配置"), 326, 262);

  PlaceRow(0, ServerLabel, "ServerLabel", QStringLiteral("服务器："), ServerEdit, "ServerEdit");
  PlaceRow(1, SoftwareNameLabel, "SoftwareNameLabel", QStringLiteral("门锁软件："), SoftwareNameCmb,
           "SoftwareNameCmb");
  PlaceRow(2, PortNameLabel, "PortNameLabel", QStringLiteral("端    口："), PortNameCmb,
           "PortNameCmb");
  PlaceRow(3, EncoderNameLabel, "EncoderNameLabel", QStringLiteral("发行机类型："), EncoderNameCmb,
           "EncoderNameCmb");
  PlaceRow(4, TMEncoderNameLabel, "TMEncoderNameLabel", QStringLiteral("TM发行机类型："),
           TMEncoderNameCmb, "TMEncoderNameCmb");
  PlaceRow(5, CommonGateLabel, "CommonGateLabel", QStringLiteral("公共通道:"), CommonGateEdit,
           "CommonGateEdit");

  FillList(SoftwareNameCmb, SoftwareNames());
  FillList(PortNameCmb, PortNames());
  FillList(EncoderNameCmb, EncoderNames());
  FillList(TMEncoderNameCmb, TMEncoderNames());
  // Non-editable lists keep the four fields limited to the names filled in above.
  for (QComboBox* List : {&SoftwareNameCmb, &PortNameCmb, &EncoderNameCmb, &TMEncoderNameCmb}) {
    List->setEditable(false);
    List->setMaxVisibleItems(14);
  }

  // Buttons sit 18 pixels below where a seventh row would start: 16 + 6 * 32 + 18 = 226.
  const int ButtonTop = RowTop + 6 * RowStep + 18;
  PlaceButton(OKBtn, "OKBtn", QStringLiteral("确定"), {122, ButtonTop, 84, 26});
  OKBtn.setDefault(true);
  PlaceButton(CancelBtn, "CancelBtn", QStringLiteral("取消"), {224, ButtonTop, 84, 26});

  connect(&OKBtn, &QPushButton::clicked, this,
          [this] { RunHandler(this, [this] { OKBtnClick(); }); });
  connect(&CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

  // This must run after the FillList calls, or Preselect would find no entries to select.
  FormCreate();
}

void TOptionForm::FormCreate() {
  ServerEdit.setText(QString::fromStdString(FContext.Option.Server));
  Preselect(SoftwareNameCmb, FContext.Option.SoftwareName);
  Preselect(PortNameCmb, FContext.Option.PortName);
  Preselect(EncoderNameCmb, FContext.Option.EncoderName);
  Preselect(TMEncoderNameCmb, FContext.Option.TMEncoderName);
  CommonGateEdit.setText(QString::fromStdString(FContext.Option.CommonGate));
  ServerEdit.setFocus();
}

void TOptionForm::OKBtnClick() {
  // The dialog's values are read here on the main thread; they go into the lock options in
  // the encoder's queue, so no card operation reads the options half changed.
  const std::string Server = ServerEdit.text().toStdString();
  const std::string SoftwareName = SelectedText(SoftwareNameCmb);
  const std::string PortName = SelectedText(PortNameCmb);
  const std::string EncoderName = SelectedText(EncoderNameCmb);
  const std::string TMEncoderName = SelectedText(TMEncoderNameCmb);
  const std::string CommonGate = CommonGateEdit.text().toStdString();
  // The lambdas capture the local copies by reference rather than reading the widgets, so only
  // plain strings reach the queued code.
  RunHandler(this, [&] {
    FContext.EncoderQueue.Run([&] {
      TOption& Option = FContext.Option;
      Option.Server = Server;
      Option.SoftwareName = SoftwareName;
      Option.PortName = PortName;
      Option.EncoderName = EncoderName;
      Option.TMEncoderName = TMEncoderName;
      Option.CommonGate = CommonGate;
    });
  });
  // Only this thread writes the fields, so saving needs no turn at the encoder; no box is
  // ever shown from inside one, or requests would wait on the operator.
  RunHandler(this, [this] {
    FContext.Option.Save();
    ShowMessageBox(this, QStringLiteral("请重新启动程序,以启用设置的参数！"),
                   QMessageBox::Information);
  });
  accept();
}

void TOptionForm::CancelBtnClick() {
  reject();
}

void ShowOptionForm(TSystemContext& Context) {
  // The dialog has no owner and lives on the stack; exec blocks until accept or reject, and the
  // dialog is destroyed when this function returns.
  TOptionForm OptionForm(Context);
  OptionForm.exec();
}
