// What every form of the operator interface shares: its font, its dialog frame and the
// embedded pictures.
#pragma once

#include <QFont>
#include <QIcon>

class QDialog;

// The forms ask for a CJK face the set-up installs; the original Windows faces ("宋体",
// "MS Sans Serif") do not exist here and their fallbacks draw Chinese as empty boxes.
QFont FormFont(int PixelSize);

// A modal dialog frame of fixed client size: no resizing, no minimise or maximise box.
void SetFixedDialogFrame(QDialog& Dialog, int ClientWidth, int ClientHeight);

// The program's icon, 16 x 16 and 32 x 32: the main window's, and every window's that has
// no owner.
QIcon ProgramIcon();

// Registers the pictures compiled into the ui library (idempotent). A static library's
// resources are only linked in when something refers to them.
void LoadUiResources();
