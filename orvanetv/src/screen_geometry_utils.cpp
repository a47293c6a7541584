/*
 * Keeps the display settings shared by the whole process and turns theme texts into Qt colours,
 * fonts, gradients and scaled style sheets. The settings live in one object, so setScreenSize()
 * has to come before calculateDefaultUnitWidth(), and before setScaleFromTheme() when the factor
 * should follow the screen height. The scale factor and the minimum font size then feed
 * parseFont() and scaledStyleSheet(); fonts and sheets already produced do not follow later
 * changes. Malformed theme text leads to fallback, default or partial values.
 */
#include "orvanetv/screen_geometry_utils.h"

#include "orvanetv/log.h"

#include <QRegularExpression>
#include <QStringList>

namespace ScreenGeometryUtils {
namespace {

// These initial values are what the getters return until a setter runs, and what resetToDefaults()
// restores.
struct Settings {
    QSize screen{0, 0};
    QSize configuredScreen{0, 0};
    int defaultUnitWidth = 240;
    int unitCount = 3;
    int unitRemainder = 0;
    int marginWidth = 24;
    int spacerWidth = 4;
    int cacheMode = 0;
    int viewportUpdateMode = 0;
    QString swipeChannelMode = QStringLiteral("LEFTNEXT");
    bool openGL = false;
    bool noVideo = false;
    bool smoothRendering = false;
    qreal scaleFactor = 1.0;
    int minimumFontPixels = 0;
};

Settings &settings()
{
    static Settings s;
    return s;
}

// The pair at `offset`, read as hexadecimal; `ok` tells whether it read.
int hexPair(const QString &text, int offset, bool *ok)
{
    // A pair past the end of the text is empty and fails to convert, while a single remaining
    // digit still reads: "F" gives 15.
    int value = text.mid(offset, 2).toInt(ok, 16);
    return *ok ? value : 0;
}

// Shared preparation of list texts: a trailing ';' drops every ';'.
QStringList splitList(QString text)
{
    if (text.endsWith(QLatin1Char(';')))
        text.remove(QLatin1Char(';'));
    // "Arial, 15, 1, 0;" gives four parts. Empty parts are kept so that later values hold their
    // position and callers can check the count; spaces inside the parts remain, which the number
    // conversions ignore.
    return text.trimmed().split(QLatin1Char(','), Qt::KeepEmptyParts);
}

qreal number(const QString &text)
{
    bool ok = false;
    qreal value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

void addStops(QGradient &gradient, const QString &text)
{
    const QStringList parts = splitList(text);
    // Fewer than four parts cannot hold two stops, so the gradient keeps Qt's default colours.
    if (parts.size() < 4)
        return;
    // An odd list ends with a position without colour, which is ignored.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString &colourText = parts.at(i + 1);
        // Eight characters carry an alpha pair, any other length is read as opaque:
        // "0,FF0000,1,00FF0080" gives solid red at 0 and green with alpha 128 at 1.
        QColor colour = colourText.size() == 8 ? parseColorWithAlpha(colourText)
                                               : parseColor(colourText, QColor(0, 0, 0));
        qreal position = number(parts.at(i));
        if (position < 0.0 || position > 1.0)
            continue; // QGradient refuses such stops with a warning; skip them quietly.
        gradient.setColorAt(position, colour);
    }
}

} // namespace

void setScreenSize(const QSize &size) { settings().screen = size; }
QSize screenSize() { return settings().screen; }
void setConfiguredScreenSize(int width, int height) { settings().configuredScreen = QSize(width, height); }
QSize configuredScreenSize() { return settings().configuredScreen; }

// Divides the screen width into units of at least u pixels, with a margin m on both sides and a
// spacer s between units. For width 1280, m 24, u 240 and s 4, 1232 pixels are available and the
// estimate is 5 units; four spacers leave 1216, so 5 units of 243 pixels fit with a remainder of
// 1.
void calculateDefaultUnitWidth(int m, int u, int s)
{
    Settings &g = settings();
    const int width = g.screen.width();
    const int height = g.screen.height();
    if (width < 1 || height < 1) {
        ORVANE_ERROR("calculateDefaultUnitWidth() - screen size not set, using default: 240px");
        return;
    }
    if (m < 0) {
        ORVANE_ERROR("calculateDefaultUnitWidth() - invalid margin width. Must be zero or greater: %d Using default: 240px", m);
        return;
    }
    if (u < 1) {
        ORVANE_ERROR("calculateDefaultUnitWidth() - invalid minimum unit width. Must be greater than zero %d Using default: 240px", u);
        return;
    }
    if (s > 20)
        ORVANE_WARNING("calculateDefaultUnitWidth() - possibly too large spacer: %d", s);

    const int available = width - 2 * m;
    const int estimate = available / u;
    // The spacers of the first estimate are subtracted even when fewer units fit.
    const int room = available - (estimate - 1) * s;
    const int count = room / u;
    if (count < 1) {
        ORVANE_ERROR("calculateDefaultUnitWidth() - screen width %d holds no unit of %d px, keeping %d units of %d px",
                     width, u, g.unitCount, g.defaultUnitWidth);
        return;
    }
    // The layout is stored only after all checks have passed, so a rejected call leaves the
    // previous values together and consistent. The check on count also protects the division by
    // it.
    g.spacerWidth = s;
    g.marginWidth = m;
    g.unitCount = count;
    g.defaultUnitWidth = room / count;
    g.unitRemainder = room - g.defaultUnitWidth * count;
}

int defaultUnitWidth() { return settings().defaultUnitWidth; }
int unitCount() { return settings().unitCount; }
int unitRemainder() { return settings().unitRemainder; }
int marginWidth() { return settings().marginWidth; }
int spacerWidth() { return settings().spacerWidth; }

void setCacheMode(int mode) { settings().cacheMode = mode; }
int cacheMode() { return settings().cacheMode; }
void setViewportUpdateMode(int mode) { settings().viewportUpdateMode = mode; }
int viewportUpdateMode() { return settings().viewportUpdateMode; }
void setSwipeChannelMode(const QString &mode) { settings().swipeChannelMode = mode; }
QString swipeChannelMode() { return settings().swipeChannelMode; }
// Any mode other than exactly "RIGHTNEXT" counts as left, including an empty or unknown one.
bool swipeLeftGoesNext() { return settings().swipeChannelMode != QLatin1String("RIGHTNEXT"); }
void setOpenGL(bool on) { settings().openGL = on; }
bool isOpenGL() { return settings().openGL; }
void setNoVideo(bool on) { settings().noVideo = on; }
bool isNoVideo() { return settings().noVideo; }
void setSmoothRendering(bool on) { settings().smoothRendering = on; }
bool isSmoothRendering() { return settings().smoothRendering; }

qreal scaled(qreal value) { return value * settings().scaleFactor; }
// A factor of zero or less becomes 1.0, so scaled() cannot collapse sizes to nothing or flip their
// sign.
void setScaleFactor(qreal factor) { settings().scaleFactor = factor > 0.0 ? factor : 1.0; }
qreal scaleFactor() { return settings().scaleFactor; }
// Icons grow with the factor but are never shrunk below their own size.
qreal iconScale() { return qMax(1.0, scaleFactor()); }

void setMinimumFontPixels(int pixels) { settings().minimumFontPixels = qMax(0, pixels); }
int minimumFontPixels() { return settings().minimumFontPixels; }

int scaledFontPixels(qreal pixels)
{
    // With factor 0.5 and a floor of 14, a 20 pixel font scales to 10 and is raised to 14, while a
    // 12 pixel font scales to 6 and is raised only to 12.
    const int scaledPixels = qRound(scaled(pixels));
    // Text the theme draws smaller than the floor is never raised above its own size.
    return qMax(scaledPixels, qMin(settings().minimumFontPixels, qRound(pixels)));
}

// A positive fixed factor wins over everything, and an unknown height gives 1.0. Otherwise the
// factor grows in proportion to the height: at1080 of 1.5 on a 2160 pixel high screen gives 3.0.
qreal scaleFactorFor(int height, qreal fixed, qreal at1080)
{
    if (fixed > 0.0)
        return fixed;
    if (height < 1)
        return 1.0;
    return (at1080 > 0.0 ? at1080 : 1.0) * height / 1080.0;
}

void setScaleFromTheme(const QString &fixed, const QString &at1080)
{
    // number() turns empty or unreadable text into 0, which scaleFactorFor() treats as not given.
    const qreal factor = scaleFactorFor(settings().screen.height(), number(fixed), number(at1080));
    setScaleFactor(factor);
    ORVANE_DEBUG("setScaleFromTheme() - screen %dx%d, scale factor %.3f", settings().screen.width(),
                settings().screen.height(), factor);
}

// Rewrites only the pixel lengths and copies all other text unchanged: with factor 2, "margin:4px
// 10px" becomes "margin:8px 20px".
QString scaledStyleSheet(const QString &sheet)
{
    // A length starts a value or follows a separator: "w48px" in a file name is no length.
    static const QRegularExpression length(QStringLiteral("(^|[\\s:,(])(-?\\d*\\.?\\d+)px\\b"));
    QString result;
    result.reserve(sheet.size());
    int copied = 0;
    QRegularExpressionMatchIterator it = length.globalMatch(sheet);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const qreal value = match.captured(2).toDouble();
        // The declaration starts after the nearest earlier ';' or '{'. When neither exists, both
        // searches give -1 and the sum is 0, the start of the sheet.
        const int property = qMax(sheet.lastIndexOf(QLatin1Char(';'), match.capturedStart(0)),
                                  sheet.lastIndexOf(QLatin1Char('{'), match.capturedStart(0))) + 1;
        // The prefix matches "font" as well as "font-size", so both get the minimum font size that
        // other lengths do not.
        const bool font = sheet.mid(property, match.capturedStart(0) - property).trimmed().startsWith(
            QLatin1String("font"));
        int pixels = font && value > 0.0 ? scaledFontPixels(value) : qRound(scaled(value));
        // A nonzero length must not vanish through rounding: a 1px border at factor 0.4 stays 1px.
        if (pixels == 0 && value != 0.0)
            pixels = value > 0.0 ? 1 : -1;
        // Copying up to the number itself keeps the separator that the pattern matched in front of
        // it.
        result += sheet.mid(copied, match.capturedStart(2) - copied);
        result += QString::number(pixels) + QStringLiteral("px");
        copied = match.capturedEnd(0);
    }
    result += sheet.mid(copied);
    return result;
}

QColor parseColor(const QString &text, const QColor &fallback)
{
    const QString t = text.trimmed();
    bool redOk = false, greenOk = false, blueOk = false;
    int red = hexPair(t, 0, &redOk);
    int green = hexPair(t, 2, &greenOk);
    int blue = hexPair(t, 4, &blueOk);
    // All three pairs must read, or the fallback replaces the whole colour. "FF8000" gives 255,
    // 128, 0, and characters after the sixth are ignored.
    if (!(redOk && greenOk && blueOk))
        return fallback;
    return QColor(red, green, blue, 255);
}

QColor parseColorWithAlpha(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    // Blue is read first as the test for the whole text: if it fails, the result is fully
    // transparent black. An unreadable red or green pair merely counts as 0.
    int blue = hexPair(t, 4, &ok);
    if (!ok)
        return QColor(0, 0, 0, 0);
    int red = hexPair(t, 0, &ok);
    int green = hexPair(t, 2, &ok);
    int alpha = hexPair(t, 6, &ok);
    // Without a readable alpha pair the colour is partly transparent, 100 out of 255.
    if (!ok)
        alpha = 100;
    return QColor(red, green, blue, alpha);
}

// A component that does not read is logged and keeps its initial value, and one out of range is
// clamped: "rgba(10, 300, x, 128)" gives 10, 255, 0, 128. Without a fourth part alpha stays 255,
// and if nothing reads the colour returned is invalid.
QColor parseRgbaColor(const QString &text)
{
    QString bare = text;
    bare.remove(QStringLiteral("rgba("));
    bare.remove(QStringLiteral(")"));
    const QStringList parts = bare.split(QLatin1Char(','));
    int components[4] = {0, 0, 0, 255};
    bool anySet = false;
    for (int i = 0; i < parts.size() && i < 4; ++i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        if (!ok) {
            ORVANE_ERROR("parseColor() - failed to parse color: %s %s", qPrintable(text), qPrintable(parts[i]));
            continue;
        }
        components[i] = qBound(0, value, 255);
        anySet = true;
    }
    if (!anySet)
        return QColor();
    return QColor(components[0], components[1], components[2], components[3]);
}

// Expects family, pixel size, bold and italic in that order; any other number of parts returns the
// default font untouched.
QFont parseFont(const QString &text, bool scale)
{
    QFont font;
    const QStringList parts = splitList(text);
    if (parts.size() != 4)
        return font;
    font.setFamily(parts.at(0));
    int pixels = parts.at(1).toInt();
    if (scale && pixels > 0)
        pixels = scaledFontPixels(pixels);
    // Qt rejects pixel sizes below 1, so an unreadable or zero size leaves the default size in
    // place.
    if (pixels >= 1)
        font.setPixelSize(pixels);
    font.setWeight(parts.at(2).toInt() != 0 ? QFont::Bold : QFont::Normal);
    font.setItalic(parts.at(3).toInt() != 0);
    return font;
}

// Sets only the colour stops; the geometry comes from setLinearGradientPoints(), which needs the
// size of the area to fill.
QLinearGradient parseLinearGradient(const QString &stops)
{
    QLinearGradient gradient;
    addStops(gradient, stops);
    return gradient;
}

QRadialGradient parseRadialGradient(const QString &stops)
{
    QRadialGradient gradient;
    addStops(gradient, stops);
    return gradient;
}

void setLinearGradientPoints(const QString &points, QLinearGradient *gradient, qreal width, qreal height)
{
    const QStringList parts = splitList(points);
    if (!gradient || parts.size() != 4)
        return;
    // The points are fractions of the area: "0,0,0,1" on 200x100 runs from (0,0) down to (0,100).
    gradient->setStart(number(parts.at(0)) * width, number(parts.at(1)) * height);
    gradient->setFinalStop(number(parts.at(2)) * width, number(parts.at(3)) * height);
}

void setRadialGradientPoints(const QString &points, QRadialGradient *gradient, qreal width, qreal height)
{
    const QStringList parts = splitList(points);
    if (!gradient || parts.size() != 3)
        return;
    QPointF centre(number(parts.at(0)) * width, number(parts.at(1)) * height);
    gradient->setCenter(centre);
    // The focal point has to move along with the centre, or the gradient would be drawn
    // off-centre. The radius is a fraction of the width alone: "0.5,0.5,0.5" on 200x100 gives
    // centre (100,50) and radius 100.
    gradient->setFocalPoint(centre);
    gradient->setRadius(number(parts.at(2)) * width);
}

// The screen size is reset as well, so it must be set again before calculateDefaultUnitWidth() can
// work.
void resetToDefaults() { settings() = Settings(); }

} // namespace ScreenGeometryUtils
