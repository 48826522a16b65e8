// Draws the program's pictures and writes them as PNG files into the first
// directory given, the program file's icons (the padlock at 16, 32, 64 and
// 128 pixels) as .ico files into the second, and the padlock as the desktop
// icon of the Debian package (<size>/apps/halvex-vpn.png, the hicolor theme's
// sizes) into the third:
//
//   halvex-make-images resources platform/windows packaging/icons
//
// The PNGs are committed; run this only to remake them. They are written
// for quick decoding, since the main window decodes seven of them at full
// size while it starts: no row filters and the fastest zlib level (Qt's own
// PNG writer leaves libpng's adaptive filters on), which takes about 40% off
// each decode for a few kilobytes more per file.

#include <cstdio>
#include <functional>
#include <vector>

#include <png.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QString>
#include <QtMath>

namespace {

using Painter = std::function<void(QPainter&)>;

// 8-bit RGBA, not interlaced, unfiltered rows, zlib level 1.
bool write_png(const QString& path, const QImage& picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool written = false;  // libpng reports errors by longjmp
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, rgba.width(), rgba.height(), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, 1);
        png_write_info(png, info);
        for (int y = 0; y < rgba.height(); ++y)
            png_write_row(png, rgba.constScanLine(y));
        png_write_end(png, info);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

bool write_image(const QDir& dir, const QString& name, int width, int height, const Painter& paint)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    p.end();
    const QString path = dir.filePath(name);
    if (!write_png(path, image)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QPen outline(const QColor& color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Black padlock with a white keyhole.
void mono_lock(QPainter& p)
{
    p.setPen(QPen(Qt::black, 34, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(88, 140);
    shackle.lineTo(88, 100);
    shackle.arcTo(QRectF(88, 38, 124, 124), 180, -180);
    shackle.lineTo(212, 140);
    p.drawPath(shackle);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(50, 132, 200, 150), 22, 22);

    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(150, 192), 22, 22);
    p.drawPolygon(QPolygonF({QPointF(140, 200), QPointF(160, 200), QPointF(168, 250), QPointF(132, 250)}));
}

// A white sheet from (left, top) to (right, bottom) with its top right corner
// folded over by `fold`.
void sheet_of_paper(QPainter& p, qreal left, qreal top, qreal right, qreal bottom, qreal fold)
{
    p.setPen(outline(QColor(90, 90, 90), 6));
    p.setBrush(Qt::white);
    QPainterPath sheet;
    sheet.moveTo(left, top);
    sheet.lineTo(right - fold, top);
    sheet.lineTo(right, top + fold);
    sheet.lineTo(right, bottom);
    sheet.lineTo(left, bottom);
    sheet.closeSubpath();
    p.drawPath(sheet);
    p.setBrush(QColor(215, 215, 215));
    p.drawPolygon(QPolygonF(
        {QPointF(right - fold, top), QPointF(right - fold, top + fold), QPointF(right, top + fold)}));
}

// A sheet with lines of text and a pencil writing on it.
void text_editor(QPainter& p)
{
    sheet_of_paper(p, 50, 20, 240, 280, 50);

    p.setPen(outline(QColor(70, 110, 180), 10));
    for (int y = 95; y <= 235; y += 28)
        p.drawLine(80, y, y < 180 ? 210 : 150, y);

    // Pencil, lying diagonally with its tip on the last line.
    p.save();
    p.translate(150, 238);
    p.rotate(-45);
    p.setPen(outline(QColor(60, 40, 10), 4));
    p.setBrush(QColor(245, 190, 40));
    p.drawRect(QRectF(40, -16, 130, 32));
    p.setBrush(QColor(230, 120, 140));
    p.drawRoundedRect(QRectF(170, -16, 26, 32), 6, 6);
    p.setBrush(QColor(240, 215, 170));
    p.drawPolygon(QPolygonF({QPointF(40, -16), QPointF(40, 16), QPointF(0, 0)}));
    p.setBrush(QColor(40, 40, 40));
    p.drawPolygon(QPolygonF({QPointF(13, -5), QPointF(13, 5), QPointF(0, 0)}));
    p.restore();
}

// A grey trash can with lid, handle and ribs.
void trashcan(QPainter& p)
{
    const QColor edge(55, 60, 65);
    p.setPen(outline(edge, 7));
    QLinearGradient body(60, 0, 240, 0);
    body.setColorAt(0, QColor(150, 158, 165));
    body.setColorAt(0.5, QColor(210, 215, 220));
    body.setColorAt(1, QColor(130, 138, 145));
    p.setBrush(body);
    p.drawPolygon(QPolygonF({QPointF(68, 82), QPointF(232, 82), QPointF(214, 282), QPointF(86, 282)}));

    p.setPen(outline(edge, 9));
    for (int i = 0; i < 3; ++i) {
        const qreal top = 112 + i * 38;
        const qreal bottom = 112 + i * 30;
        p.drawLine(QPointF(top, 105), QPointF(bottom, 258));
    }

    p.setPen(outline(edge, 7));
    p.setBrush(QColor(120, 128, 135));
    p.drawRoundedRect(QRectF(114, 22, 72, 30), 10, 10);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(40, 46, 220, 36), 10, 10);
}

// An RJ45 network plug on the end of a blue cable.
void network_wired(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 90, 170));
    QPainterPath cable;
    cable.moveTo(130, 200);
    cable.cubicTo(130, 250, 120, 270, 110, 300);
    cable.lineTo(150, 300);
    cable.cubicTo(160, 270, 170, 250, 170, 200);
    cable.closeSubpath();
    p.drawPath(cable);

    // Strain relief boot.
    p.setPen(outline(QColor(20, 50, 110), 5));
    p.setBrush(QColor(70, 130, 210));
    p.drawPolygon(QPolygonF({QPointF(100, 160), QPointF(200, 160), QPointF(180, 220), QPointF(120, 220)}));

    // Transparent plug body with gold contacts and the latch.
    p.setPen(outline(QColor(90, 100, 110), 6));
    p.setBrush(QColor(225, 232, 238));
    p.drawRect(QRectF(70, 40, 160, 125));
    p.setBrush(QColor(190, 200, 210));
    p.drawRect(QRectF(110, 140, 80, 25));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(215, 170, 40));
    for (int i = 0; i < 8; ++i)
        p.drawRect(QRectF(84 + i * 17.5, 44, 9, 42));
    p.setPen(outline(QColor(90, 100, 110), 4));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(80, 100), QPointF(220, 100));
}

// A red octagon with a white cross.
void process_stop(QPainter& p)
{
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        const qreal angle = qDegreesToRadians(22.5 + i * 45.0);
        octagon << QPointF(150 + 140 * qCos(angle), 150 + 140 * qSin(angle));
    }
    p.setPen(outline(QColor(120, 0, 0), 6));
    QRadialGradient fill(QPointF(120, 110), 200);
    fill.setColorAt(0, QColor(240, 70, 60));
    fill.setColorAt(1, QColor(190, 15, 15));
    p.setBrush(fill);
    p.drawPolygon(octagon);

    p.setPen(QPen(Qt::white, 40, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(95, 95), QPointF(205, 205));
    p.drawLine(QPointF(205, 95), QPointF(95, 205));
}

// A document with a magnifying glass over it.
void edit_find(QPainter& p)
{
    sheet_of_paper(p, 40, 15, 215, 255, 45);
    p.setPen(outline(QColor(150, 150, 150), 9));
    for (int y = 80; y <= 220; y += 26)
        p.drawLine(65, y, 185, y);

    // Handle first, then the lens over it.
    p.setPen(QPen(QColor(60, 40, 20), 30, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(225, 225), QPointF(280, 280));
    p.setPen(outline(QColor(50, 50, 55), 16));
    QRadialGradient glass(QPointF(160, 150), 75);
    glass.setColorAt(0, QColor(220, 240, 255, 200));
    glass.setColorAt(1, QColor(150, 190, 230, 200));
    p.setBrush(glass);
    p.drawEllipse(QPointF(175, 175), 62, 62);
    p.setPen(QPen(QColor(255, 255, 255, 220), 9, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(138, 138, 74, 74), 100 * 16, 70 * 16);
}

enum Lamp {
    NoLamp = -1,
    RedLamp = 0,
    YellowLamp = 1,
    GreenLamp = 2
};

// A traffic light housing with three lamps; `lit` is the one that shines.
Painter traffic_light(Lamp lit)
{
    return [lit](QPainter& p) {
        // Pole stub and housing.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 70, 70));
        p.drawRect(QRectF(115, 280, 31, 20));
        QLinearGradient housing(70, 0, 191, 0);
        housing.setColorAt(0, QColor(40, 40, 40));
        housing.setColorAt(0.5, QColor(75, 75, 75));
        housing.setColorAt(1, QColor(30, 30, 30));
        p.setPen(outline(QColor(15, 15, 15), 5));
        p.setBrush(housing);
        p.drawRoundedRect(QRectF(68, 4, 125, 278), 28, 28);

        const QColor bright[3] = {QColor(255, 40, 30), QColor(255, 200, 0), QColor(40, 230, 60)};
        const QColor dim[3] = {QColor(80, 25, 25), QColor(85, 70, 20), QColor(25, 75, 30)};
        for (int i = 0; i < 3; ++i) {
            const QPointF centre(130.5, 52 + i * 90);
            // Visor above each lamp.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(20, 20, 20));
            p.drawChord(QRectF(centre.x() - 48, centre.y() - 48, 96, 96), 20 * 16, 140 * 16);
            if (i == lit) {
                QRadialGradient glow(centre, 60);
                QColor halo = bright[i];
                halo.setAlpha(150);
                glow.setColorAt(0.55, halo);
                halo.setAlpha(0);
                glow.setColorAt(1, halo);
                p.setBrush(glow);
                p.drawEllipse(centre, 60, 60);
                QRadialGradient lamp(centre - QPointF(10, 10), 40);
                lamp.setColorAt(0, bright[i].lighter(160));
                lamp.setColorAt(1, bright[i]);
                p.setBrush(lamp);
            } else {
                p.setBrush(dim[i]);
            }
            p.setPen(outline(QColor(10, 10, 10), 4));
            p.drawEllipse(centre, 36, 36);
        }
    };
}

// Draws a two-prong plug whose prongs point right, its cable leaving left.
void plug(QPainter& p, qreal x, qreal y, qreal scale)
{
    p.save();
    p.translate(x, y);
    p.scale(scale, scale);
    p.setPen(outline(Qt::black, 10));
    p.setBrush(Qt::NoBrush);
    QPainterPath cable;
    cable.moveTo(0, 0);
    cable.cubicTo(-40, 0, -30, 60, -80, 60);
    p.drawPath(cable);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(-4, -34, 56, 68), 12, 12);
    p.drawRect(QRectF(-14, -12, 14, 24));
    p.drawRect(QRectF(52, -24, 34, 10));
    p.drawRect(QRectF(52, 14, 34, 10));
    p.restore();
}

// Draws a socket whose openings face left, its cable leaving right.
void socket(QPainter& p, qreal x, qreal y, qreal scale)
{
    p.save();
    p.translate(x, y);
    p.scale(scale, scale);
    p.setPen(outline(Qt::black, 10));
    p.setBrush(Qt::NoBrush);
    QPainterPath cable;
    cable.moveTo(60, 0);
    cable.cubicTo(100, 0, 90, -60, 140, -60);
    p.drawPath(cable);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(0, -40, 60, 80), 12, 12);
    p.drawRect(QRectF(60, -12, 14, 24));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(0, -26, 26, 14));
    p.drawRect(QRectF(0, 12, 26, 14));
    p.restore();
}

// An unplugged power plug: plug and socket on one line, apart, with sparks
// in the gap between them.
void network_disconnected(QPainter& p)
{
    p.save();
    p.translate(91, 94);
    p.rotate(-35);
    plug(p, -88, 0, 0.72);
    socket(p, 22, 0, 0.72);
    p.setPen(outline(Qt::black, 5));
    p.drawLine(QPointF(5, -22), QPointF(12, -46));
    p.drawLine(QPointF(5, 22), QPointF(12, 46));
    p.drawLine(QPointF(-6, -16), QPointF(-16, -38));
    p.drawLine(QPointF(-6, 16), QPointF(-16, 38));
    p.restore();
}

// A plug pushed into its socket.
void network_connected(QPainter& p)
{
    p.save();
    p.translate(128, 129);
    p.rotate(-35);
    socket(p, 8, 0, 0.85);
    plug(p, -36, 0, 0.85);
    p.restore();
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <png-dir> <ico-dir> <desktop-icon-dir>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QDir ico_dir(QString::fromLocal8Bit(argv[2]));
    const QDir desktop_dir(QString::fromLocal8Bit(argv[3]));
    if (!dir.exists() || !ico_dir.exists() || !desktop_dir.exists()) {
        std::fprintf(stderr, "%s, %s or %s: no such directory\n", argv[1], argv[2], argv[3]);
        return 1;
    }

    struct Picture {
        const char* name;
        int width;
        int height;
        Painter paint;
    };
    const Picture pictures[] = {
        {"mono_lock.png", 300, 300, mono_lock},
        {"text-editor.png", 300, 300, text_editor},
        {"trashcan.png", 300, 300, trashcan},
        {"network-wired.png", 300, 300, network_wired},
        {"process-stop.png", 300, 300, process_stop},
        {"edit-find.png", 300, 300, edit_find},
        {"traffic_light_red.png", 261, 300, traffic_light(RedLamp)},
        {"traffic_light_yellow.png", 261, 300, traffic_light(YellowLamp)},
        {"traffic_light_off.png", 261, 300, traffic_light(NoLamp)},
        {"traffic_light_green.png", 261, 300, traffic_light(GreenLamp)},
        {"network-disconnected.png", 182, 188, network_disconnected},
        {"network-connected.png", 256, 258, network_connected},
    };
    for (const Picture& picture : pictures) {
        if (!write_image(dir, QString::fromLatin1(picture.name), picture.width, picture.height,
                         picture.paint))
            return 1;
    }

    const QImage lock(dir.filePath(QStringLiteral("mono_lock.png")));
    struct Icon {
        int size;
        QString path;
        const char* format;
    };
    std::vector<Icon> icons;
    for (int size : {16, 32, 64, 128})
        icons.push_back({size, ico_dir.filePath(QStringLiteral("halvex-vpn-%1.ico").arg(size)), "ICO"});
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (!desktop_dir.mkpath(folder)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(desktop_dir.filePath(folder)));
            return 1;
        }
        icons.push_back({size, desktop_dir.filePath(folder + QStringLiteral("/halvex-vpn.png")), "PNG"});
    }
    for (const Icon& icon : icons) {
        if (!lock.scaled(icon.size, icon.size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                 .save(icon.path, icon.format)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(icon.path));
            return 1;
        }
    }
    return 0;
}
