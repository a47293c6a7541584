#pragma once

#include <QIcon>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <memory>
#include <string>

class LogoDatabase;
class QSvgRenderer;

// Renders elements of the theme's SVG files into icons and pixmaps, keeps one
// parsed renderer per file and caches what it rendered or loaded. Icons,
// pixmaps and images are for the GUI thread only.
class SvgTool : public QObject
{
    Q_OBJECT

public:
    static SvgTool *instance();

    // Never null; a missing or broken file gives a renderer that draws nothing.
    QSvgRenderer *getRenderer(const QString &svgPath);
    // The element drawn at its own size from the top-left of a w x h icon.
    QIcon getIcon(const QString &svgPath, const QString &elementId, int width, int height);
    QPixmap getPixmap(const QString &svgPath, const QString &elementId, const QSize &size);
    // The element at its own size times scale; not cached.
    QPixmap renderElement(const QString &svgPath, const QString &elementId, qreal scale = 1.0);
    bool elementExists(const QString &svgPath, const QString &elementId);
    QImage getImage(const QString &path);

    QPixmap getLogoByName(const std::string &name, unsigned int networkId, int width, int height);
    QPixmap getDefaultLogo(int kind, int width, int height);
    QPixmap getDefaultServiceLogo(int kind, int width, int height);

    void clearCaches();
    // Logos installed by the logo update, looked in before the theme's
    // (<folder>/<network id>/<name>.png); empty for none.
    void setUpdatedLogoFolder(const QString &folder);
    // Logo files changed on disk: pictures and lookups are read anew.
    void forgetLogos();

    // Number of cached icons; for tests.
    int iconCacheSize() const { return m_iconCache.size(); }
    // Logo scaling: w x 0 keeps the aspect by width, 0 x h by height, w x h is exact.
    static QPixmap scaleLogo(const QPixmap &logo, int width, int height);

private:
    SvgTool() = default;
    ~SvgTool() override;
    QPixmap logoFromFile(const std::string &file, int width, int height);
    QPixmap defaultLogo(const char *elementId, int width, int height);
    QString iconsFile() const;

    QMap<QString, QSvgRenderer *> m_rendererCache;
    QMap<QString, QIcon> m_iconCache;
    QMap<QString, QImage> m_imageCache;
    std::unique_ptr<LogoDatabase> m_updatedLogos;
    QMutex m_mutex;
};
