// The About box: the program's title, version and maker.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* Owner = nullptr);

  // Sets the caption and the four labels.
  void FormCreate();

  QLabel Image1{this};
  QLabel lblAppTitle{this};
  QLabel lblVersion{this};
  QLabel lblCopyright{this};
  QLabel lblCompany{this};
  QPlainTextEdit mmo{this};
  QPushButton btnOK{this};
};

// Creates the box without an owner, shows it modally and frees it when it closes.
void ShowAboutBox();
