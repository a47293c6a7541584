/*
 * Gives each test a theme folder of its own that holds nothing but a copy of the icon sheet, so
 * theme files can be written without touching the source tree. SetUp points the theme path there
 * before any test code runs, and TearDown drops what was cached from that folder.
 */
#pragma once
// A scratch theme with the real icon sheet and a 1920 x 1080 screen, for the
// toolkit tests.

#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/theme_pictures.h"
#include "orvanetv/variable_handler.h"

#include "gui_test_support.h"

#include <QFile>
#include <QGraphicsItem>
#include <QImage>
#include <QPainter>

namespace orvane_test {

class ToolkitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QFile icons(QStringLiteral(ORVANE_TEST_SOURCE_DIR "/themes/default/icons/icons.svg"));
        ASSERT_TRUE(icons.open(QIODevice::ReadOnly));
        ASSERT_TRUE(folder.write("icons/icons.svg", icons.readAll()));
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", folder.path() + "/", true);
        ScreenGeometryUtils::resetToDefaults();
        ScreenGeometryUtils::setScreenSize(QSize(1920, 1080));
        ScreenGeometryUtils::setConfiguredScreenSize(1920, 1080);
    }
    void TearDown() override
    {
        ThemeHandler::destroyAll();
        SvgTool::instance()->clearCaches();
        ThemePictures::forget();
        ScreenGeometryUtils::resetToDefaults();
    }
    // Rewrites a theme file and forgets the cached copies.
    void writeTheme(const char *name, const QByteArray &text)
    {
        // A failed ASSERT leaves only this helper, not the calling test, and the cached themes are
        // then kept.
        ASSERT_TRUE(folder.write(name, text));
        ThemeHandler::destroyAll();
    }
    ScratchFolder folder;
};

// Calls paint() directly, without a scene: position, transform, opacity and child items play no
// part, and anything left of or above the item's origin is cut off. The item has to manage with a
// null option and a null widget.
inline QImage paintItem(QGraphicsItem *item, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item->paint(&painter, nullptr, nullptr);
    return image;
}

} // namespace orvane_test
