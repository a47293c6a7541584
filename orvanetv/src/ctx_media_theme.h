#pragma once
// Theme values of the media card and its areas, all from
// "ctxmediacard.properties"; sizes pass through the screen scale.

#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace CtxMediaTheme {

inline const Properties *properties()
{
    return ThemeHandler::instance()->getProperties(QStringLiteral("ctxmediacard.properties"));
}

inline int scaledInt(const char *key, int fallback)
{
    return int(ScreenGeometryUtils::scaled(properties()->getInt(key, fallback)));
}

inline QString text(const char *key, const char *fallback)
{
    return QString::fromStdString(properties()->getString(key, fallback));
}

inline QFont font(const char *key, const char *fallback)
{
    return ScreenGeometryUtils::parseFont(text(key, fallback), true);
}

inline QColor colour(const char *key, const char *fallback)
{
    return ScreenGeometryUtils::parseColor(text(key, fallback),
                                           ScreenGeometryUtils::parseColor(QString::fromLatin1(fallback), Qt::white));
}

// Relative to the theme directory, as the button factory resolves it.
inline QString iconsFile()
{
    return QStringLiteral("icons/icons.svg");
}

} // namespace CtxMediaTheme
