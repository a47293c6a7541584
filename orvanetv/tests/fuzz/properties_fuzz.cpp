// Properties files and the theme value texts they hold.
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

// No result is compared: a run fails only by crashing or by tripping a check built into the
// binary.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    std::unique_ptr<Properties> properties(Properties::fromData(bytes));
    properties->getInt("x", 0);
    properties->getStringList("s", "d");
    properties->setInt("x", 1);

    // The cut bounds the work of each parser. It may split a UTF-8 sequence, which fromUtf8()
    // turns into replacement characters.
    const QString text = QString::fromUtf8(bytes.left(256));
    ScreenGeometryUtils::parseColor(text, QColor(0, 0, 0));
    ScreenGeometryUtils::parseColorWithAlpha(text);
    ScreenGeometryUtils::parseRgbaColor(text);
    ScreenGeometryUtils::parseFont(text, true);
    QLinearGradient linear = ScreenGeometryUtils::parseLinearGradient(text);
    // Works on whatever gradient the same text has just produced, so parsing and placing the
    // points are tried as a pair, here for an area of 100 by 50.
    ScreenGeometryUtils::setLinearGradientPoints(text, &linear, 100, 50);
    QRadialGradient radial = ScreenGeometryUtils::parseRadialGradient(text);
    ScreenGeometryUtils::setRadialGradientPoints(text, &radial, 100, 50);
    return 0;
}
