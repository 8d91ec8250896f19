// Draws the program's icon at the sizes of the icon theme and writes each
// as <folder>/<size>x<size>/apps/zulclient.png. Shapes only, no text, so it
// needs no display and no fonts.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>

namespace {

QImage DrawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    // A rounded tile, night blue to teal.
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(24, 40, 88));
    tile.setColorAt(1, QColor(10, 110, 120));
    QPainterPath back;
    back.addRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.fillPath(back, tile);

    // A bold "Z" of three bars.
    const QPolygonF z({{14, 14}, {50, 14}, {50, 22}, {26, 42}, {50, 42}, {50, 50},
                       {14, 50}, {14, 42}, {38, 22}, {14, 22}});
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 245, 235));
    p.drawPolygon(z);

    // The "online" light of the status icons.
    p.setBrush(QColor(0, 200, 70));
    p.drawEllipse(QPointF(50, 50), 6, 6);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <icon folder> <size>...\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "not a size: %s\n", argv[i]);
            return 2;
        }
        const QString dir = QString("%1/%2x%2/apps").arg(root).arg(size);
        if (!QDir().mkpath(dir) || !DrawIcon(size).save(dir + "/zulclient.png")) {
            std::fprintf(stderr, "cannot write the icon in %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
