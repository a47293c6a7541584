/*
 * Turns theme property files into the layout sizes, fonts and colours that views read. Each loader
 * copies one file's values into plain fields, with a fallback for each size and font. The loaders
 * are independent of each other, so either may run first, and a null file makes one log an error
 * and return false with the fields as they were.
 */
#include "orvanetv/theme_conf.h"

#include "orvanetv/log.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"

namespace {

QFont fontOf(const Properties *file, const char *key, const char *fallback)
{
    return ScreenGeometryUtils::parseFont(QString::fromUtf8(file->getString(key, fallback).c_str()), true);
}

// A missing key reads as CCCCCC, a light grey. Red replaces the colour when the parsed result is
// invalid, and the caller's warning text tells which key was at fault.
QColor colourOf(const Properties *file, const char *key, const char *warning)
{
    QColor colour = ScreenGeometryUtils::parseColor(QString::fromUtf8(file->getString(key, "CCCCCC").c_str()),
                                                    QColor(0, 0, 0));
    if (!colour.isValid()) {
        ORVANE_WARNING("%s", warning);
        colour = Qt::red;
    }
    return colour;
}

} // namespace

ThemeConf::ThemeConf(const QString &confName)
    : name(confName)
{
}

bool ThemeConf::loadLayout(const Properties *layout)
{
    if (!layout) {
        ORVANE_ERROR("loadLayout() - invalid properties");
        return false;
    }
    // Sizes are stored as read, with no scaling at this point.
    topBarHeight = layout->getInt("top-bar-height", 80);
    bottomBarHeight = layout->getInt("bottom-bar-height", 80);
    marginSmall = layout->getInt("margin-small", 2);
    marginMedium = layout->getInt("margin-medium", 4);
    marginLarge = layout->getInt("margin-large", 24);
    spacerSmall = layout->getInt("spacer-small", 2);
    spacerMedium = layout->getInt("spacer-medium", 4);
    spacerLarge = layout->getInt("spacer-large", 10);
    return true;
}

bool ThemeConf::loadFonts(const Properties *fonts)
{
    if (!fonts) {
        ORVANE_ERROR("loadFonts() - invalid properties");
        return false;
    }
    fontHeading1 = fontOf(fonts, "font-heading-1", "Arial,24,1,0;");
    fontHeading2 = fontOf(fonts, "font-heading-2", "Arial,20,1,0;");
    fontHeading3 = fontOf(fonts, "font-heading-3", "Arial,15,1,0;");
    fontBody = fontOf(fonts, "font-body", "Arial,15,0,0;");
    fontBodySmall = fontOf(fonts, "font-body-small", "Arial,13,0,0;");
    fontColorDefault = colourOf(fonts, "font-color-default", "loadFonts() - invalid default font color");
    fontColor2ndPriority1 = colourOf(fonts, "font-color-2nd-priority-1", "loadFonts() - invalid 2nd priority (1) font color");
    fontColor2ndPriority2 = colourOf(fonts, "font-color-2nd-priority-2", "loadFonts() - invalid 2nd priority (2) font color");
    fontColorDisabled = colourOf(fonts, "font-color-disabled", "loadFonts() - invalid disabled font color");
    fontColorActive = colourOf(fonts, "font-color-active", "loadFonts() - invalid active font color");
    // This is the name given in the fonts file. It is kept apart from name, which the constructor
    // sets and no loader changes.
    configurationName = QString::fromUtf8(fonts->getString("configuration-name", "").c_str());
    return true;
}
