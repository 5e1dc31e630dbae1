// Draws the windowed program's pictures (dialog kinds, pencil, folder button
// in three states) into PNG files for its resources.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <iostream>

namespace {

// Each picture starts on a square ARGB32 canvas filled with transparency, so any pixel left
// unpainted stays see-through in the saved PNG.
QImage Canvas(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// Draws a triangle on a 64-pixel canvas with its apex at (32,4) and its base from (3,58) to
// (61,58). The exclamation mark is a rounded bar from y 20 to 44 and a dot centred at y 50, both
// centred on x 32.
QImage Warning() {
    QImage img = Canvas(64);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    tri.moveTo(32, 4);
    tri.lineTo(61, 58);
    tri.lineTo(3, 58);
    tri.closeSubpath();
    p.setPen(QPen(QColor(150, 110, 0), 2));
    p.setBrush(QColor(250, 200, 30));
    p.drawPath(tri);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    p.drawRoundedRect(QRectF(29, 20, 6, 24), 3, 3);
    p.drawEllipse(QPointF(32, 50), 3.5, 3.5);
    return img;
}

// Draws a filled disc inset 3 pixels from each edge (58 across on 64) with a darker shade of the
// fill as its outline. Error and Info both paint their symbols on top of it.
QImage Circle(QColor fill) {
    QImage img = Canvas(64);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(fill.darker(130), 2));
    p.setBrush(fill);
    p.drawEllipse(QRectF(3, 3, 58, 58));
    return img;
}

// A second painter draws on the image Circle returned. The two strokes, (21,21)-(43,43) and
// (43,21)-(21,43), cross at the centre (32,32).
QImage Error() {
    QImage img = Circle(QColor(205, 35, 35));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(21, 21), QPointF(43, 43));
    p.drawLine(QPointF(43, 21), QPointF(21, 43));
    return img;
}

// The dot at (32,17) and the bar from y 26 to 50 (28 + 8/2 = 32) are both centred on x 32.
QImage Info() {
    QImage img = Circle(QColor(35, 100, 200));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 17), 4.5, 4.5);
    p.drawRoundedRect(QRectF(28, 26, 8, 24), 3, 3);
    return img;
}

QImage Pencil() {
    QImage img = Canvas(24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The pencil is drawn upright around the origin, from the eraser at y -11.5 to the tip at y
    // 10. The translate moves it to the 24-pixel canvas's centre, and the rotation turns it
    // diagonally.
    p.translate(12, 12);
    p.rotate(45);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(240, 180, 40));
    p.drawRect(QRectF(-3, -10, 6, 14));
    p.setBrush(QColor(230, 120, 130));
    p.drawRect(QRectF(-3, -11.5, 6, 3));
    QPainterPath tip;
    tip.moveTo(-3, 4);
    tip.lineTo(3, 4);
    tip.lineTo(0, 10);
    tip.closeSubpath();
    p.setBrush(QColor(235, 210, 170));
    p.drawPath(tip);
    return img;
}

// Folder with an arrow pointing into it; strength 0 normal, 1 hover, 2 grey.
QImage Folder(int state) {
    QImage img = Canvas(16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // State 2 greys both folder and arrow, and state 1 takes a brighter folder and a darker green.
    // Any other value, 0 included, gets the normal colours.
    QColor folder = state == 2 ? QColor(170, 170, 170) : state == 1 ? QColor(255, 200, 20) : QColor(240, 195, 70);
    QColor arrow = state == 2 ? QColor(120, 120, 120) : state == 1 ? QColor(0, 150, 0) : QColor(40, 160, 40);
    p.setPen(QPen(folder.darker(150), 1));
    p.setBrush(folder);
    // The .5 offsets put the 1-pixel outline on pixel centres. The 13x9 body sits under a 5x2 tab
    // at its top left.
    p.drawRect(QRectF(1.5, 5.5, 13, 9));
    p.drawRect(QRectF(1.5, 3.5, 5, 2));
    p.setPen(QPen(arrow, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The shaft runs from the top right (11,1.5) down into the folder at (8,9), and both head
    // strokes start from that point.
    p.drawLine(QPointF(11, 1.5), QPointF(8, 9));
    p.drawLine(QPointF(8, 9), QPointF(5.5, 6.5));
    p.drawLine(QPointF(8, 9), QPointF(10.5, 7.5));
    return img;
}

// The program's icon: a sheet of paper with an arrow going up.
QImage AppIcon() {
    // The sheet's top-right corner is cut along the diagonal from (164,16) to (212,64), and the
    // fold triangle then fills that cut.
    QImage img = Canvas(256);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    sheet.moveTo(48, 16);
    sheet.lineTo(164, 16);
    sheet.lineTo(212, 64);
    sheet.lineTo(212, 240);
    sheet.lineTo(48, 240);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(70, 80, 95), 6));
    p.setBrush(QColor(250, 250, 252));
    p.drawPath(sheet);
    p.setBrush(QColor(215, 220, 228));
    QPainterPath fold;
    fold.moveTo(164, 16);
    fold.lineTo(164, 64);
    fold.lineTo(212, 64);
    fold.closeSubpath();
    p.drawPath(fold);
    p.setPen(QPen(QColor(170, 178, 190), 8, Qt::SolidLine, Qt::RoundCap));
    // Three grey text lines at y 96, 124 and 152, each from x 76 to 184.
    for (int y : {96, 124, 152}) p.drawLine(QPointF(76, y), QPointF(184, y));
    QPainterPath arrow;
    // The arrow is symmetric about x 130: tip at (130,112), head from x 64 to 196 at y 178, shaft
    // from x 104 to 156 down to y 232. It is drawn last, so it covers the text lines.
    arrow.moveTo(130, 112);
    arrow.lineTo(196, 178);
    arrow.lineTo(156, 178);
    arrow.lineTo(156, 232);
    arrow.lineTo(104, 232);
    arrow.lineTo(104, 178);
    arrow.lineTo(64, 178);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(20, 90, 60), 5));
    p.setBrush(QColor(40, 160, 100));
    p.drawPath(arrow);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Exactly one argument, the output directory, is accepted; anything else prints the usage and
    // exits with 2.
    if (argc != 2) {
        std::cerr << "usage: make-gui-images OUTDIR\n";
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + "/";
    // The && chain stops at the first failed save and the program returns 1. Files written before
    // the failure stay on disk.
    const bool ok = Warning().save(dir + "MSG_WARNING.png") && Error().save(dir + "MSG_ERROR.png") &&
                    Info().save(dir + "MSG_INFO.png") && Pencil().save(dir + "pencil.png") &&
                    Folder(0).save(dir + "OpenFileFolder16x16.png") &&
                    Folder(1).save(dir + "OpenFileFolder16x16Hover.png") &&
                    Folder(2).save(dir + "OpenFileFolder16x16Disable.png") && AppIcon().save(dir + "ordana-upload.png");
    return ok ? 0 : 1;
}
