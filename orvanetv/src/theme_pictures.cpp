/*
 * Keeps decoded theme pictures and their stretched copies in memory, so that repeated painting
 * needs neither decoding nor scaling. picture() checks the file's size and time on each call and
 * decodes again after a change; stretched() finds its copies by the source pixmap's cache key and
 * the wanted size. Both share one unlocked cache, so calls belong on a single thread.
 */
#include "orvanetv/theme_pictures.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QList>

#include <algorithm>

namespace {

// A theme has a handful of backgrounds; screens share one screen size.
const int kPictureLimit = 4;
const int kStretchedLimit = 2;

struct FileStamp {
    // A size of -1 marks a path that is not a file; an empty file has size 0 and still counts as
    // present.
    qint64 size = -1;
    QDateTime modified;

    bool operator==(const FileStamp &other) const { return size == other.size && modified == other.modified; }
};

struct Picture {
    FileStamp stamp;
    QPixmap pixmap;
    quint64 lastUse = 0;
};

struct Stretched {
    qint64 sourceKey = 0;
    QSize size;
    QPixmap pixmap;
};

struct Cache {
    QHash<QString, Picture> pictures;
    QList<Stretched> stretched; // most recent first
    quint64 useCounter = 0;
    int decodes = 0;
};

// Never destroyed, as the theme's icons: no pixmap outlives the application.
Cache &cache()
{
    static Cache *kept = new Cache;
    return *kept;
}

FileStamp stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return {info.size(), info.lastModified()};
}

void dropLeastRecentPicture(QHash<QString, Picture> &pictures)
{
    // With lastUse values 7, 3 and 9 the entry with 3 goes.
    const auto oldest = std::min_element(pictures.begin(), pictures.end(),
                                         [](const Picture &a, const Picture &b) { return a.lastUse < b.lastUse; });
    if (oldest != pictures.end())
        pictures.erase(oldest);
}

} // namespace

namespace ThemePictures {

QPixmap picture(const QString &path)
{
    Cache &kept = cache();
    QHash<QString, Picture> &pictures = kept.pictures;
    const FileStamp stamp = stampOf(path);
    if (stamp.size < 0) {
        pictures.remove(path);
        return QPixmap();
    }
    auto known = pictures.find(path);
    if (known == pictures.end() || !(known->stamp == stamp)) {
        // Room is needed for a new path but not for a changed file, whose insert() replaces the
        // old entry.
        if (known == pictures.end() && pictures.size() >= kPictureLimit)
            dropLeastRecentPicture(pictures);
        ++kept.decodes;
        Picture decoded;
        decoded.stamp = stamp;
        // A file that fails to decode is cached as a null pixmap too, so it is not tried again
        // until its stamp changes.
        decoded.pixmap = QPixmap(path);
        known = pictures.insert(path, decoded);
    }
    known->lastUse = ++kept.useCounter;
    return known->pixmap;
}

QPixmap stretched(const QPixmap &picture, const QSize &size)
{
    if (picture.isNull() || size.isEmpty())
        return QPixmap();
    if (picture.size() == size)
        return picture;
    QList<Stretched> &stretchedPictures = cache().stretched;
    for (int i = 0; i < stretchedPictures.size(); ++i) {
        // Taken as a copy, so the result does not depend on what move() does to the list's slots.
        const Stretched kept = stretchedPictures.at(i);
        if (kept.sourceKey == picture.cacheKey() && kept.size == size) {
            stretchedPictures.move(i, 0);
            return kept.pixmap;
        }
    }
    const QPixmap scaled = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Copies of a pixmap share its cache key, while a fresh decode gets a new one. Stretched
    // copies of an outdated picture thus stop matching and drop off the end: with B and A held,
    // adding C leaves C and B.
    const Stretched made{picture.cacheKey(), size, scaled};
    stretchedPictures.prepend(made);
    while (stretchedPictures.size() > kStretchedLimit)
        stretchedPictures.removeLast();
    return made.pixmap;
}

int decodeCount() { return cache().decodes; }

void forget()
{
    Cache &kept = cache();
    kept.pictures.clear();
    kept.stretched.clear();
    kept.decodes = 0;
}

} // namespace ThemePictures
