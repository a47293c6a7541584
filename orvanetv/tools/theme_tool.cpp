// Renders pictures of the default theme at build time:
//   png <svg> <element> <width> <height> <out.png>
//   ico <svg> <element> <out.ico>        (16, 32, 48 and 256 px images)
//   sheet <svg> <out.png>                (every "icon_" element, labelled)
#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextStream>
#include <QVector>

#include <cstdio>

namespace {

// Stretches the element to fill width x height; its own proportions are not kept, so callers
// choose a fitting size.
QImage renderElement(QSvgRenderer &renderer, const QString &element, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so without this fill the areas the element leaves
    // unpainted would show garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, element, QRectF(0, 0, width, height));
    return image;
}

// One icon image as a 32-bit DIB: header, bottom-up BGRA rows, AND mask.
QByteArray dibEntry(const QImage &source)
{
    // The row loop reads pixels as QRgb with plain, non-premultiplied alpha, which this format
    // guarantees whatever the caller passed.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    // The mask has one bit per pixel, with rows padded to 4 bytes: 16 px gives 4 bytes a row, 48
    // px gives 8.
    const int maskStride = ((w + 31) / 32) * 4;
    // The height is doubled because an icon's DIB header counts the colour rows and the mask rows
    // together. A 16 px image has 1024 colour and 64 mask bytes, 1128 with the header.
    s << quint32(40) << qint32(w) << qint32(2 * h) << quint16(1) << quint16(32) << quint32(0)
      << quint32(w * h * 4 + maskStride * h) << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            s << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x])) << quint8(qAlpha(line[x]));
    }
    // Alpha carries the shape; the mask is all zero (opaque where alpha says so).
    for (int i = 0; i < maskStride * h; ++i)
        s << quint8(0);
    return out;
}

// Writes the directory first, then the image data in the same order. Images must be square, since
// the width also serves as the height.
bool writeIco(const QVector<QImage> &images, const QString &path)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s << quint16(0) << quint16(1) << quint16(images.size());
    // Encoded before the directory is written, because each directory record needs its entry's
    // byte size and offset.
    QVector<QByteArray> entries;
    for (const QImage &image : images)
        entries << dibEntry(image);
    // Image data starts after the 6-byte header and the 16-byte records: with four images the
    // first is at 70, and after a 1128-byte entry the next is at 1198.
    quint32 offset = 6 + 16 * images.size();
    for (int i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        // The size fields are single bytes, and the format reads 0 as 256.
        s << quint8(size >= 256 ? 0 : size) << quint8(size >= 256 ? 0 : size) << quint8(0) << quint8(0)
          << quint16(1) << quint16(32) << quint32(entries[i].size()) << quint32(offset);
        offset += entries[i].size();
    }
    // Appended raw, because streaming a QByteArray would put a length word before its data.
    for (const QByteArray &entry : entries)
        out.append(entry);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(out) == out.size();
}

// Scans the SVG as text, so ids come in file order and repeats are kept. A file that cannot be
// opened gives an empty list.
QStringList iconIds(const QString &svgPath)
{
    QFile file(svgPath);
    QStringList ids;
    if (!file.open(QIODevice::ReadOnly))
        return ids;
    const QString text = QString::fromUtf8(file.readAll());
    QRegularExpression idPattern(QStringLiteral("id=\"(icon_[a-z0-9_]+)\""));
    for (auto it = idPattern.globalMatch(text); it.hasNext();)
        ids << it.next().captured(1);
    return ids;
}

bool writeSheet(QSvgRenderer &renderer, const QString &svgPath, const QString &out)
{
    const QStringList ids = iconIds(svgPath);
    const int cell = 128;
    const int columns = 8;
    // Rounds up: 17 ids need 3 rows. No ids give 0 rows, hence a null image whose save returns
    // false.
    const int rows = (ids.size() + columns - 1) / columns;
    QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32);
    sheet.fill(QColor(40, 44, 52));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    painter.setFont(font);
    for (int i = 0; i < ids.size(); ++i) {
        const QRectF bounds = renderer.boundsOnElement(ids[i]);
        const int x = (i % columns) * cell;
        const int y = (i / columns) * cell;
        // Drawn at the element's own size, as the GUI does, centred in its cell.
        QRectF target(x + (cell - bounds.width()) / 2, y + 8 + (96 - bounds.height()) / 2, bounds.width(), bounds.height());
        // The panel goes down before the icon, or it would cover it. Both are centred on y + 56,
        // so a 48 px high icon spans y + 32 to y + 80.
        painter.fillRect(QRectF(x + 4, y + 4, cell - 8, 104), QColor(20, 22, 28));
        renderer.render(&painter, ids[i], target);
        painter.setPen(Qt::white);
        // Drops the "icon_" prefix and adds the element's width, so icon_play at 48 wide reads
        // "play 48".
        painter.drawText(QRectF(x, y + 108, cell, 18), Qt::AlignCenter,
                         ids[i].mid(5) + QStringLiteral(" %1").arg(bounds.width()));
    }
    painter.end();
    return sheet.save(out);
}

// Returns the exit status for bad arguments, 2, so main can return it directly; failed work gives
// 1.
int usage()
{
    std::fprintf(stderr, "usage: theme_tool png <svg> <element> <w> <h> <out> | ico <svg> <element> <out> | sheet <svg> <out>\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return usage();
    const QString command = args[1];
    // Loaded before the command is looked at, so an unreadable SVG is reported even when the
    // command is unknown.
    QSvgRenderer renderer(args[2]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[2]));
        return 1;
    }
    if (command == QLatin1String("png") && args.size() == 7) {
        if (!renderer.elementExists(args[3])) {
            std::fprintf(stderr, "no element %s\n", qPrintable(args[3]));
            return 1;
        }
        // Text that is no number converts to 0, which makes a null image, so the save fails and
        // the status is 1.
        return renderElement(renderer, args[3], args[4].toInt(), args[5].toInt()).save(args[6]) ? 0 : 1;
    }
    if (command == QLatin1String("ico") && args.size() == 5) {
        if (!renderer.elementExists(args[3])) {
            std::fprintf(stderr, "no element %s\n", qPrintable(args[3]));
            return 1;
        }
        QVector<QImage> images;
        // Each size is rendered afresh from the vector data rather than scaled from a larger
        // bitmap.
        for (int size : {16, 32, 48, 256})
            images << renderElement(renderer, args[3], size, size);
        return writeIco(images, args[4]) ? 0 : 1;
    }
    if (command == QLatin1String("sheet") && args.size() == 4)
        return writeSheet(renderer, args[2], args[3]) ? 0 : 1;
    // Reached by an unknown command or a known one with the wrong number of arguments.
    return usage();
}
