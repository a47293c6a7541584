#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QSize>
#include <QString>

// Program-wide display settings, the unit grid views size their columns by,
// and the parsers of colour, font and gradient texts from theme files.
// GUI thread only.
namespace ScreenGeometryUtils {

void setScreenSize(const QSize &size);
QSize screenSize();
void setConfiguredScreenSize(int width, int height);
QSize configuredScreenSize();

// Recomputes the unit grid from the screen width; bad input or a screen with
// room for less than one unit keeps the previous grid and logs an error.
void calculateDefaultUnitWidth(int marginWidth, int minimumUnitWidth, int spacer);
int defaultUnitWidth();
int unitCount();
int unitRemainder();
int marginWidth();
int spacerWidth();

void setCacheMode(int mode);
int cacheMode();
void setViewportUpdateMode(int mode);
int viewportUpdateMode();
void setSwipeChannelMode(const QString &mode);
QString swipeChannelMode();
// A swipe to the left steps to the next channel or clip unless the mode is "RIGHTNEXT".
bool swipeLeftGoesNext();
void setOpenGL(bool on);
bool isOpenGL();
void setNoVideo(bool on);
bool isNoVideo();
void setSmoothRendering(bool on);
bool isSmoothRendering();

// Theme pixels and font sizes are multiplied by the scale factor (1 until set).
qreal scaled(qreal value);
void setScaleFactor(qreal factor);
qreal scaleFactor();
// The scale for pictures drawn from the theme's icons, whose own size is
// that of scale 1: they grow on large screens and keep that size on small
// ones, to be seen.
qreal iconScale();
// Scaled text never goes below this many pixels (0: no floor), nor is it
// raised above the theme's own size: small windows stay readable.
void setMinimumFontPixels(int pixels);
int minimumFontPixels();
// A theme font size in pixels at the current scale, with the floor.
int scaledFontPixels(qreal pixels);
// The factor for a screen `height` lines high: `fixed` when above 0, else
// `at1080` (the theme's factor on a 1080-line screen, 1 when not above 0)
// times height / 1080.
qreal scaleFactorFor(int height, qreal fixed, qreal at1080);
// The same from the theme's texts "scale-factor" and "scale-at-1080-lines"
// and the stored screen height, made the program's factor.
void setScaleFromTheme(const QString &fixed, const QString &at1080);
// A style sheet with every pixel length ("15px", "-6px", "1.5px") multiplied
// by the scale factor; a length other than 0 stays at least one pixel.
QString scaledStyleSheet(const QString &sheet);

// "RRGGBB": opaque colour, or the fallback when a pair does not read.
QColor parseColor(const QString &text, const QColor &fallback);
// "RRGGBBAA": alpha 100 when the alpha pair does not read, transparent black
// when the blue pair does not read.
QColor parseColorWithAlpha(const QString &text);
// "rgba(r,g,b,a)": components not given are 0, a missing alpha 255; a text
// without one readable component is an invalid colour.
QColor parseRgbaColor(const QString &text);
// "family,pixels,bold,italic;" or the default font.
QFont parseFont(const QString &text, bool scale);
// "position,colour,position,colour...": one stop per complete pair.
QLinearGradient parseLinearGradient(const QString &stops);
QRadialGradient parseRadialGradient(const QString &stops);
// Points as fractions of the painted area: "x1,y1,x2,y2" and "cx,cy,r".
void setLinearGradientPoints(const QString &points, QLinearGradient *gradient, qreal width, qreal height);
void setRadialGradientPoints(const QString &points, QRadialGradient *gradient, qreal width, qreal height);

// Restores the initial settings; for tests.
void resetToDefaults();

} // namespace ScreenGeometryUtils
