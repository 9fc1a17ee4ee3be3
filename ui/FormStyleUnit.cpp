#include "ui/FormStyleUnit.h"

#include <QDialog>

// Outside any function: Q_INIT_RESOURCE must refer to a symbol at namespace scope.
static void InitOrvoUiResources() {
  Q_INIT_RESOURCE(OrvoUi);
}

QFont FormFont(int PixelSize) {
  QFont Font(QStringLiteral("WenQuanYi Micro Hei"));
  Font.setPixelSize(PixelSize);
  Font.setStyleHint(QFont::SansSerif);
  return Font;
}

void SetFixedDialogFrame(QDialog& Dialog, int ClientWidth, int ClientHeight) {
  Dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                        Qt::MSWindowsFixedSizeDialogHint);
  Dialog.setFixedSize(ClientWidth, ClientHeight);
  Dialog.setModal(true);
}

QIcon ProgramIcon() {
  LoadUiResources();
  QIcon Icon;
  Icon.addFile(QStringLiteral(":/images/icon16.png"), QSize(16, 16));
  Icon.addFile(QStringLiteral(":/images/icon32.png"), QSize(32, 32));
  return Icon;
}

void LoadUiResources() {
  static const bool Loaded = (InitOrvoUiResources(), true);
  (void)Loaded;
}
