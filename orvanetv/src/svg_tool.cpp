/*
 * Draws theme icons from SVG files and loads logos, both sized for the caller. getPixmap() relies
 * on getIcon(), which scales one SVG element onto a transparent pixmap and caches the icon, while
 * renderElement() draws at the element's own size and caches no pixmap. A logo's name is looked up
 * in the updated folder first and then in the theme; the file found is read through an image cache
 * and scaled. Parsed renderers are shared per file, and the mutex covers their cache alone.
 */
#include "orvanetv/svg_tool.h"

#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <vimbal/logo_database.h>

#include <QFile>
#include <QGraphicsSvgItem>
#include <QMutexLocker>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QSvgRenderer>

namespace {

// The file path is part of the key and every field is delimited, so equal
// ids in two files, or 4x40 and 44x0, are different icons.
QString iconKey(const QString &svgPath, const QString &elementId, int width, int height)
{
    // The scale factor is in the key because it changes the drawing. The length of the id keeps
    // "a:b" with "c" apart from "a" with "b:c". The last arg() fills both texts in one pass, so a
    // percent sign in the id isn't read as a placeholder.
    return QStringLiteral("%1x%2@%3:%4:%5:%6")
        .arg(width)
        .arg(height)
        .arg(ScreenGeometryUtils::scaleFactor())
        .arg(elementId.size())
        .arg(elementId, svgPath);
}

// An icon grows with the screen like the text beside it, but never beyond
// the pixmap it is drawn on: it shrinks to fit rather than being cut off.
qreal iconScale(const QGraphicsSvgItem &item, const QSize &target)
{
    // A 40x20 element with a factor of 2 on a 60x60 pixmap gets min(2, 60/40, 60/20) = 1.5. An
    // empty side is skipped, which avoids dividing by zero.
    const QRectF bounds = item.boundingRect();
    qreal scale = ScreenGeometryUtils::scaleFactor();
    if (bounds.width() > 0.0)
        scale = qMin(scale, target.width() / bounds.width());
    if (bounds.height() > 0.0)
        scale = qMin(scale, target.height() / bounds.height());
    return scale;
}

void paintItem(QGraphicsSvgItem &item, QPixmap &target, qreal scale = 1.0)
{
    QPainter painter(&target);
    // Scaling the painter makes the SVG draw its shapes at the final size, which stays sharper
    // than enlarging a finished bitmap.
    painter.scale(scale, scale);
    QStyleOptionGraphicsItem option;
    item.paint(&painter, &option, nullptr);
}

} // namespace

SvgTool *SvgTool::instance()
{
    // Held by pointer, so no static destructor releases pixmaps at exit, when the application
    // object may already be gone.
    static SvgTool *tool = new SvgTool();
    return tool;
}

SvgTool::~SvgTool()
{
    clearCaches();
}

QSvgRenderer *SvgTool::getRenderer(const QString &svgPath)
{
    QMutexLocker lock(&m_mutex);
    // A reference to the cache slot: the first request for a path inserts null, and the new
    // renderer is stored in place. A file that fails to load keeps its slot too and isn't read
    // again until clearCaches().
    QSvgRenderer *&renderer = m_rendererCache[svgPath];
    if (!renderer)
        renderer = new QSvgRenderer(svgPath);
    return renderer;
}

QIcon SvgTool::getIcon(const QString &svgPath, const QString &elementId, int width, int height)
{
    if (svgPath.isEmpty() || elementId.isEmpty())
        return QIcon();
    const QString key = iconKey(svgPath, elementId, width, height);
    auto cached = m_iconCache.constFind(key);
    if (cached != m_iconCache.constEnd())
        return cached.value();

    // A negative side becomes 0, which gives a null pixmap. Drawing is then skipped, as a painter
    // can't open such a pixmap, and the blank icon is cached like others.
    QPixmap pixmap(qMax(width, 0), qMax(height, 0));
    pixmap.fill(Qt::transparent);
    if (!pixmap.isNull()) {
        QGraphicsSvgItem item;
        item.setSharedRenderer(getRenderer(svgPath));
        item.setElementId(elementId);
        paintItem(item, pixmap, iconScale(item, pixmap.size()));
    }
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    m_iconCache.insert(key, icon);
    return icon;
}

QPixmap SvgTool::getPixmap(const QString &svgPath, const QString &elementId, const QSize &size)
{
    return getIcon(svgPath, elementId, size.width(), size.height()).pixmap(size, QIcon::Normal, QIcon::Off);
}

QPixmap SvgTool::renderElement(const QString &svgPath, const QString &elementId, qreal scale)
{
    QSvgRenderer *renderer = getRenderer(svgPath);
    if (elementId.isEmpty() || !renderer->elementExists(elementId))
        return QPixmap();
    QGraphicsSvgItem item;
    item.setSharedRenderer(renderer);
    item.setElementId(elementId);
    const QRectF bounds = item.boundingRect();
    // The size is cut to whole pixels: 24.5 at scale 1 gives 24. Below one pixel the pixmap is
    // null and is returned as it is.
    QPixmap pixmap(static_cast<int>(bounds.width() * scale), static_cast<int>(bounds.height() * scale));
    if (pixmap.isNull())
        return pixmap;
    pixmap.fill(Qt::transparent);
    paintItem(item, pixmap, scale);
    return pixmap;
}

bool SvgTool::elementExists(const QString &svgPath, const QString &elementId)
{
    return !elementId.isEmpty() && getRenderer(svgPath)->elementExists(elementId);
}

QImage SvgTool::getImage(const QString &path)
{
    auto cached = m_imageCache.constFind(path);
    if (cached != m_imageCache.constEnd())
        return cached.value();
    // A missing file isn't cached, so it is found once it appears. A file that exists but can't be
    // decoded is cached as a null image.
    if (path.isEmpty() || !QFile::exists(path))
        return QImage();
    QImage image(path);
    m_imageCache.insert(path, image);
    return image;
}

// A side of 0 follows from the other: a 100x50 logo with width 40 and height 0 becomes 40x20. With
// both sides given the logo is stretched to fit, and with neither it comes back unchanged.
QPixmap SvgTool::scaleLogo(const QPixmap &logo, int width, int height)
{
    if (logo.isNull())
        return logo;
    if (width >= 1 && height == 0)
        return logo.scaledToWidth(width, Qt::FastTransformation);
    if (width >= 1 && height >= 1)
        return logo.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (width == 0 && height >= 1)
        return logo.scaledToHeight(height, Qt::FastTransformation);
    return logo;
}

QPixmap SvgTool::logoFromFile(const std::string &file, int width, int height)
{
    if (file.empty())
        return QPixmap();
    QPixmap logo = QPixmap::fromImage(getImage(QString::fromUtf8(file.c_str())));
    return scaleLogo(logo, width, height);
}

QPixmap SvgTool::getLogoByName(const std::string &name, unsigned int networkId, int width, int height)
{
    if (name.empty())
        return QPixmap();
    ThemeHandler *theme = ThemeHandler::instance();
    const std::string folder =
        theme->getProperties(QStringLiteral("channelbar.properties"))->getString("channel_icons_path", "channelicons");
    if (m_updatedLogos) {
        const std::string updated = m_updatedLogos->getFilename(name, networkId);
        // A hit in the updated folder is final: the theme isn't asked, even if that file gives no
        // picture.
        if (!updated.empty())
            return logoFromFile(updated, width, height);
    }
    LogoDatabase *logos = theme->getLogoDatabase(QString::fromUtf8(folder.c_str()));
    return logoFromFile(logos->getFilename(name, networkId), width, height);
}

void SvgTool::setUpdatedLogoFolder(const QString &folder)
{
    if (folder.isEmpty()) {
        m_updatedLogos.reset();
        return;
    }
    // A new database for each folder, so no state of the previous one carries over.
    m_updatedLogos = std::make_unique<LogoDatabase>();
    // Its misses are the theme's to report.
    m_updatedLogos->setReportingActive(false);
    m_updatedLogos->setPath(QFile::encodeName(folder).toStdString());
}

void SvgTool::forgetLogos()
{
    // Both caches must go: with the images kept, a fresh lookup that gives the same path would
    // still return the old picture.
    m_imageCache.clear();
    LogoDatabase::clearCache();
}

QString SvgTool::iconsFile() const
{
    return ThemeHandler::instance()->themeDirectory() + QStringLiteral("icons/icons.svg");
}

QPixmap SvgTool::defaultLogo(const char *elementId, int width, int height)
{
    // Rendered at the element's own size, then scaled as a bitmap by the rules of scaleLogo(). An
    // unknown element gives a null pixmap.
    return scaleLogo(renderElement(iconsFile(), QLatin1String(elementId)), width, height);
}

QPixmap SvgTool::getDefaultLogo(int kind, int width, int height)
{
    switch (kind) {
    case 2:
        return defaultLogo("icon_default_video", width, height);
    case 5:
        return defaultLogo("icon_mmg", width, height);
    default:
        return QPixmap();
    }
}

// The kinds are numbered differently from getDefaultLogo(): 2 means the audio icon here and the
// video icon there.
QPixmap SvgTool::getDefaultServiceLogo(int kind, int width, int height)
{
    switch (kind) {
    case 1:
        return defaultLogo("icon_default_video", width, height);
    case 2:
        return defaultLogo("icon_default_audio", width, height);
    default:
        return QPixmap();
    }
}

void SvgTool::clearCaches()
{
    m_imageCache.clear();
    m_iconCache.clear();
    QMutexLocker lock(&m_mutex);
    // Pointers obtained from getRenderer() become invalid here, so none may be kept across this
    // call.
    qDeleteAll(m_rendererCache);
    m_rendererCache.clear();
}
