#pragma once
// A change of display mode as the views see it, and what a strip laid out
// for a screen looks like.

#include "orvanetv/media_object_bar.h"
#include "orvanetv/screen_geometry_utils.h"

#include <gtest/gtest.h>

#include <QGraphicsItem>
#include <QListWidget>
#include <QSize>
#include <string>

namespace orvane_test {

// The screen the views lay out for, at the default theme's scale.
inline void setTestScreen(const QSize &size)
{
    ScreenGeometryUtils::setScreenSize(size);
    ScreenGeometryUtils::setConfiguredScreenSize(size.width(), size.height());
    ScreenGeometryUtils::setScaleFromTheme(QString(), QStringLiteral("1.5"));
}

inline std::string screenName(const QSize &size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// A strip laid out for the screen: as wide as it, at its bottom, tiles no
// taller than the theme's, the right arrow at its end. Its geometry.
inline QRectF expectStripFitsScreen(MediaObjectBar *strip, const QSize &size)
{
    const std::string name = screenName(size);
    const QRectF bar = strip->geometry();
    EXPECT_EQ(bar.width(), size.width()) << name;
    EXPECT_EQ(bar.bottom(), size.height()) << name;
    EXPECT_LE(strip->listWidget()->maximumHeight(), static_cast<int>(ScreenGeometryUtils::scaled(80))) << name;
    const QRectF arrow = strip->rightArrowItem()->mapRectToParent(strip->rightArrowItem()->boundingRect());
    EXPECT_EQ(arrow.right(), bar.width()) << name;
    EXPECT_LE(arrow.height(), bar.height()) << name;
    return bar;
}

} // namespace orvane_test
