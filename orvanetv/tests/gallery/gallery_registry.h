#pragma once
// Entries of the screenshot gallery: a name and a builder that makes a scene
// or a widget filling a screen of the given size. Register with
// ORVANE_GALLERY_ENTRY in any source file linked into orvane-gallery.

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QGraphicsScene;
class QWidget;

struct GalleryShot
{
    QGraphicsScene *scene = nullptr; // owned by the gallery
    QWidget *widget = nullptr;       // owned by the gallery
    // Runs once the shot is shown (or laid out offscreen), before the wait.
    std::function<void()> afterShow;
};

struct GalleryEntry
{
    QString name;
    QString description;
    std::function<GalleryShot(QSize screen)> build;
};

std::vector<GalleryEntry> &galleryEntries();

struct GalleryRegistration
{
    GalleryRegistration(const char *name, const char *description, std::function<GalleryShot(QSize)> build)
    {
        galleryEntries().push_back({QString::fromLatin1(name), QString::fromLatin1(description), std::move(build)});
    }
};

#define ORVANE_GALLERY_CONCAT2(a, b) a##b
#define ORVANE_GALLERY_CONCAT(a, b) ORVANE_GALLERY_CONCAT2(a, b)
#define ORVANE_GALLERY_ENTRY(name, description, build)                                                                 \
    static GalleryRegistration ORVANE_GALLERY_CONCAT(galleryEntry, __LINE__)(name, description, build)
