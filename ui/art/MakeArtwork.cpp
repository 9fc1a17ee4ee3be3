// Draws the operator interface's pictures into ui/images: the four tool-bar images, the
// window icon (16 and 32 pixels for the window, 48, 128 and 256 more for the desktop menu's
// icon theme), the keys picture of the password dialogs and the About box's picture.
// The files are committed; run this only to change the artwork:
//   g++ -std=c++20 -fPIC ui/art/MakeArtwork.cpp $(pkg-config --cflags --libs Qt6Gui) \
//       -o /tmp/MakeArtwork && QT_QPA_PLATFORM=offscreen /tmp/MakeArtwork ui/images
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

namespace {

// A transparent W x H picture drawn by Draw(Painter).
template <class TDraw>
QImage DrawnImage(int W, int H, TDraw&& Draw) {
  QImage Image(W, H, QImage::Format_ARGB32_Premultiplied);
  Image.fill(Qt::transparent);
  QPainter P(&Image);
  Draw(P);
  return Image;
}

// A transparent Size x Size picture, drawn smoothly by Draw(Painter) on a grid of Units x
// Units, so that one drawing serves every size.
template <class TDraw>
QImage ScaledImage(int Size, double Units, TDraw&& Draw) {
  return DrawnImage(Size, Size, [&](QPainter& P) {
    P.setRenderHint(QPainter::Antialiasing);
    P.scale(Size / Units, Size / Units);
    Draw(P);
  });
}

// A gradient from the colour Start at From to the colour End at To.
QLinearGradient Gradient(QPointF From, QPointF To, const QColor& Start, const QColor& End) {
  QLinearGradient Result(From, To);
  Result.setColorAt(0, Start);
  Result.setColorAt(1, End);
  return Result;
}

// What the shapes drawn next are filled with, and their outline.
void SetFill(QPainter& P, const QBrush& Fill, const QColor& Line, double Width) {
  P.setBrush(Fill);
  P.setPen(QPen(Line, Width));
}

// A key lying along the x axis: the bow's centre at the origin, the tip at x = Length.
QPainterPath KeyPath(double R, double Length) {
  QPainterPath Bow;
  Bow.addEllipse(QPointF(0, 0), R, R);
  QPainterPath Shaft;
  const double H = R * 0.55;
  Shaft.addRect(QRectF(R * 0.7, -H / 2, Length - R * 0.7, H));
  QPainterPath Bit;
  const double ToothW = (Length - R) * 0.16;
  Bit.addRect(QRectF(Length - ToothW * 3.2, H / 2 - 0.01, ToothW, R * 0.55));
  Bit.addRect(QRectF(Length - ToothW * 1.2, H / 2 - 0.01, ToothW * 1.2, R * 0.8));
  QPainterPath Hole;
  Hole.addEllipse(QPointF(-R * 0.25, 0), R * 0.38, R * 0.38);
  return Bow.united(Shaft).united(Bit).subtracted(Hole);
}

void DrawKey(QPainter& P, QPointF At, double AngleDeg, double R, double Length, QColor Light,
             QColor Dark, QColor Outline, double Pen) {
  P.save();
  P.translate(At);
  P.rotate(AngleDeg);
  const QLinearGradient Fill = Gradient(QPointF(0, -R), QPointF(0, R), Light, Dark);
  SetFill(P, Fill, Outline, Pen);
  P.drawPath(KeyPath(R, Length));
  P.restore();
}

const QColor GoldLight(0xff, 0xe0, 0x6a), GoldDark(0xd0, 0x90, 0x10), GoldLine(0x80, 0x58, 0x08);
const QColor SilverLight(0xf4, 0xf6, 0xf8), SilverDark(0x9a, 0xa4, 0xb0),
    SilverLine(0x50, 0x5a, 0x66);

// 0: a window with a list.
QImage OptionsImage() {
  return DrawnImage(16, 16, [](QPainter& P) {
    P.fillRect(1, 2, 14, 12, QColor(0x2a, 0x4d, 0x80));  // frame
    const QLinearGradient Title =
        Gradient(QPointF(0, 3), QPointF(0, 5), QColor(0x5a, 0x9a, 0xf0), QColor(0x1e, 0x5c, 0xc0));
    P.fillRect(2, 3, 12, 2, Title);                          // title bar
    P.fillRect(12, 3, 1, 1, QColor(0xff, 0xff, 0xff, 200));  // close box
    P.fillRect(2, 5, 12, 8, Qt::white);                      // body
    for (int Row = 0; Row < 3; ++Row) {
      const int Y = 6 + Row * 2 + (Row > 0 ? Row - 1 : 0) / 2;
      P.fillRect(3, Y + Row / 2, 2, 1, QColor(0x1e, 0x5c, 0xc0));                // bullet
      P.fillRect(6, Y + Row / 2, 7 - Row * 2 % 3, 1, QColor(0x70, 0x78, 0x84));  // entry
    }
  });
}

// 1: a golden key.
QImage KeyImage() {
  return DrawnImage(16, 16, [](QPainter& P) {
    P.setRenderHint(QPainter::Antialiasing);
    DrawKey(P, QPointF(4.6, 11.4), -45, 3.4, 13.2, GoldLight, GoldDark, GoldLine, 0.9);
  });
}

// 2: a blue question mark.
QImage QuestionImage() {
  return DrawnImage(16, 16, [](QPainter& P) {
    P.setRenderHint(QPainter::Antialiasing);
    QPainterPath Mark;
    QFont Font("DejaVu Sans");
    Font.setBold(true);
    Font.setPixelSize(17);
    Mark.addText(0, 0, Font, "?");
    const QRectF B = Mark.boundingRect();
    Mark.translate(8 - B.center().x(), 8 - B.center().y());
    const QLinearGradient Fill =
        Gradient(QPointF(0, 1), QPointF(0, 15), QColor(0x4a, 0x9a, 0xff), QColor(0x10, 0x48, 0xb8));
    SetFill(P, Fill, QColor(0x0a, 0x30, 0x80), 0.8);
    P.drawPath(Mark);
  });
}

// 3: a door with an arrow pointing into it.
QImage ExitImage() {
  return DrawnImage(16, 16, [](QPainter& P) {
    P.fillRect(7, 1, 8, 15, QColor(0x5a, 0x38, 0x1c));  // frame
    const QLinearGradient Wood =
        Gradient(QPointF(8, 0), QPointF(14, 0), QColor(0xd8, 0x9a, 0x50), QColor(0xa8, 0x68, 0x2c));
    P.fillRect(8, 2, 6, 13, Wood);                     // leaf
    P.fillRect(9, 3, 4, 4, QColor(0xc0, 0x80, 0x40));  // panels
    P.fillRect(9, 9, 4, 4, QColor(0xc0, 0x80, 0x40));
    P.fillRect(12, 8, 1, 1, QColor(0xff, 0xe0, 0x60));  // knob
    P.setRenderHint(QPainter::Antialiasing);
    QPainterPath Arrow;
    Arrow.moveTo(0.5, 6.5);
    Arrow.lineTo(4.5, 6.5);
    Arrow.lineTo(4.5, 4.0);
    Arrow.lineTo(9.0, 8.0);
    Arrow.lineTo(4.5, 12.0);
    Arrow.lineTo(4.5, 9.5);
    Arrow.lineTo(0.5, 9.5);
    Arrow.closeSubpath();
    const QLinearGradient Green =
        Gradient(QPointF(0, 4), QPointF(0, 12), QColor(0x6c, 0xd8, 0x4c), QColor(0x20, 0x90, 0x20));
    SetFill(P, Green, QColor(0x10, 0x58, 0x10), 0.9);
    P.drawPath(Arrow);
  });
}

// The window icon: a golden key on a blue card.
QImage AppIcon(int S) {
  return ScaledImage(S, 32, [](QPainter& P) {
    const QLinearGradient Card =
        Gradient(QPointF(0, 2), QPointF(0, 30), QColor(0x3c, 0x8c, 0xe8), QColor(0x12, 0x4a, 0xa8));
    SetFill(P, Card, QColor(0x0a, 0x30, 0x78), 1.2);
    P.drawRoundedRect(QRectF(1.5, 3.5, 29, 25), 4, 4);
    P.fillRect(QRectF(2.2, 8, 27.6, 4.5), QColor(0x0a, 0x22, 0x50));  // stripe
    DrawKey(P, QPointF(9, 20.5), 0, 5.2, 19.5, GoldLight, GoldDark, GoldLine, 1.2);
  });
}

// Two keys on a ring, transparent, for the password dialogs.
QImage KeysImage(int S) {
  return ScaledImage(S, 48, [](QPainter& P) {
    // The silver key hangs down to the right, the golden key across it.
    DrawKey(P, QPointF(17, 19), 62, 6.2, 27, SilverLight, SilverDark, SilverLine, 1.4);
    DrawKey(P, QPointF(19, 16), 20, 6.8, 28, GoldLight, GoldDark, GoldLine, 1.4);
    // The ring through both bows.
    P.setBrush(Qt::NoBrush);
    P.setPen(QPen(QColor(0x50, 0x5a, 0x66), 4.2));
    P.drawEllipse(QPointF(12.5, 13.5), 9, 9);
    P.setPen(QPen(QColor(0xe8, 0xec, 0xf0), 2.0));
    P.drawEllipse(QPointF(12.5, 13.5), 9, 9);
  });
}

// The About box's picture: a night-blue panel with a door, a key card and soft lights.
QImage AboutImage() {
  QImage Image(132, 238, QImage::Format_RGB32);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  QLinearGradient Sky(0, 0, 0, 238);
  Sky.setColorAt(0, QColor(0x0b, 0x24, 0x48));
  Sky.setColorAt(0.55, QColor(0x17, 0x5a, 0x8c));
  Sky.setColorAt(1, QColor(0x3f, 0xa6, 0xb8));
  P.fillRect(Image.rect(), Sky);
  const struct {
    double X, Y, R;
    int Alpha;
  } Lights[] = {{20, 30, 26, 50},   {110, 70, 34, 40}, {30, 150, 22, 36},
                {100, 200, 40, 44}, {70, 20, 12, 60},  {15, 220, 18, 40}};
  for (const auto& L : Lights) {
    QRadialGradient Glow(QPointF(L.X, L.Y), L.R);
    Glow.setColorAt(0, QColor(255, 255, 255, L.Alpha));
    Glow.setColorAt(1, QColor(255, 255, 255, 0));
    P.setPen(Qt::NoPen);
    P.setBrush(Glow);
    P.drawEllipse(QPointF(L.X, L.Y), L.R, L.R);
  }
  // The door, ajar, with warm light behind it.
  QRectF Door(34, 62, 58, 112);
  const QLinearGradient Warm = Gradient(Door.topLeft(), Door.bottomLeft(), QColor(0xff, 0xe6, 0xa0),
                                        QColor(0xff, 0xb8, 0x50));
  SetFill(P, Warm, QColor(255, 255, 255, 220), 2.5);
  P.drawRect(Door);
  QPolygonF Leaf;
  Leaf << Door.topLeft() << QPointF(Door.left() + 34, Door.top() + 10)
       << QPointF(Door.left() + 34, Door.bottom() + 8) << Door.bottomLeft();
  const QLinearGradient LeafFill = Gradient(QPointF(Door.left(), 0), QPointF(Door.left() + 34, 0),
                                            QColor(0x1c, 0x3c, 0x64), QColor(0x2c, 0x5c, 0x8c));
  SetFill(P, LeafFill, QColor(255, 255, 255, 200), 1.5);
  P.drawPolygon(Leaf);
  P.setBrush(QColor(0xff, 0xd8, 0x60));
  P.setPen(Qt::NoPen);
  P.drawEllipse(QPointF(Door.left() + 28, Door.center().y() + 8), 2.4, 2.4);
  // A key card in front of the door.
  P.save();
  P.translate(78, 168);
  P.rotate(-18);
  P.setBrush(QColor(255, 255, 255, 235));
  P.setPen(QPen(QColor(0x0b, 0x24, 0x48), 1.2));
  P.drawRoundedRect(QRectF(-22, -14, 44, 28), 4, 4);
  P.fillRect(QRectF(-21.4, -8, 42.8, 6), QColor(0x17, 0x5a, 0x8c));
  P.setBrush(QColor(0xff, 0xc8, 0x40));
  P.setPen(Qt::NoPen);
  P.drawRoundedRect(QRectF(-16, 3, 9, 7), 1.5, 1.5);
  P.restore();
  // A floor line.
  P.setPen(QPen(QColor(255, 255, 255, 90), 1.2));
  P.drawLine(QPointF(10, 182), QPointF(122, 182));
  return Image;
}

bool Save(const QImage& Image, const QString& Dir, const QString& Name) {
  const QString Path = QDir(Dir).filePath(Name);
  const bool Ok = Name.endsWith(".jpg") ? Image.save(Path, "JPG", 92) : Image.save(Path, "PNG");
  std::printf("%s %s\n", Ok ? "wrote" : "FAILED", qPrintable(Path));
  return Ok;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication App(argc, argv);
  const QString Dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  bool Ok = Save(OptionsImage(), Dir, "options.png");
  Ok &= Save(KeyImage(), Dir, "password.png");
  Ok &= Save(QuestionImage(), Dir, "about.png");
  Ok &= Save(ExitImage(), Dir, "exit.png");
  Ok &= Save(AppIcon(16), Dir, "icon16.png");
  Ok &= Save(AppIcon(32), Dir, "icon32.png");
  Ok &= Save(AppIcon(48), Dir, "icon48.png");
  Ok &= Save(AppIcon(128), Dir, "icon128.png");
  Ok &= Save(AppIcon(256), Dir, "icon256.png");
  Ok &= Save(KeysImage(32), Dir, "keys32.png");
  Ok &= Save(KeysImage(48), Dir, "keys48.png");
  Ok &= Save(AboutImage(), Dir, "about.jpg");
  return Ok ? 0 : 1;
}
