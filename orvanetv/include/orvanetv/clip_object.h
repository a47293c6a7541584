#pragma once

#include "orvanetv/media_object.h"

#include <QImage>
#include <QPixmap>
#include <QString>

class Resource;
class ResourceListener;
class ClipPictureListener;

// The model object of clips, recordings and schedulings. It keeps its own
// picture and default logo, the rating, the uploader and the view count, and
// loads its picture ("image:preview", else the thumbnail) on demand.
class ClipObject : public MediaObject
{
    Q_OBJECT

public:
    explicit ClipObject(QObject *parent = nullptr);
    ~ClipObject() override;

    // Accepts clips, recordings and schedulings; init(nullptr, -1) detaches
    // the object from its item.
    bool init(AvContent *item, int pluginIndex) override;
    void setLogo(QPixmap logo) override;
    void setDefaultLogo(QPixmap logo) override;
    QPixmap getLogo() override;
    QPixmap getDefaultLogo() override;
    // A picture already in the cache goes to the parent list at once;
    // otherwise one download is queued. A picture that failed once is not
    // asked for again: tiles and rows call this at every paint.
    void loadLogo() override;

    double getRating() const { return rating; }
    QString getUploader() const { return uploader; }
    int getViewCount() const { return viewCount; }
    bool isPictureRequested() const { return pictureInFlight; }
    bool hasPictureFailed() const { return pictureFailed; }

    // The listener one download reports to. It lives until its callback
    // (on any thread), reads the file there and hands the picture to this
    // clip on the GUI thread, unless the clip is gone by then.
    ResourceListener *createPictureListener();

private:
    friend class ClipPictureListener;
    void pictureArrived(int requestedId, const QImage &image);
    // True when the answer was already under way.
    bool withdrawPictureRequest();

    QPixmap logo;
    QPixmap defaultLogo;
    double rating = 0;
    QString uploader;
    int viewCount = 0;
    bool pictureInFlight = false;
    bool pictureFailed = false;
    // The download this clip waits for, until its answer arrives.
    Resource *pictureResource = nullptr;
    ClipPictureListener *pictureListener = nullptr;
};

bool startTimeAscending(MediaObject *a, MediaObject *b);
bool startTimeDescending(MediaObject *a, MediaObject *b);
