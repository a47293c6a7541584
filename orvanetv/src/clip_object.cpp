#include "orvanetv/clip_object.h"

#include "orvanetv/log.h"
#include "orvanetv/media_list.h"
#include "orvanetv/thread_hand_over.h"

#include <vimbal/clip.h>
#include <vimbal/resource.h>

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <memory>
#include <string>

namespace {

// Pictures are fetched through the catalogue's loader of this number.
const int kPictureLoader = 2;

QImage readPicture(Resource *resource)
{
    if (!resource)
        return QImage();
    return QImage(QString::fromUtf8(resource->getPath().c_str()));
}

} // namespace

// Called on a loader thread, it touches nothing but the file and its own
// fields; the clip is reached on the GUI thread through a guarded pointer.
class ClipPictureListener : public ResourceListener
{
public:
    ClipPictureListener(ClipObject *clip, int id) : owner(clip), requestedId(id) {}

    void resourceLoaded(int, Resource *resource, bool success) override
    {
        called = true;
        const QImage image = success ? readPicture(resource) : QImage();
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) {
            delete this;
            return;
        }
        // Shared by the call: one dropped unrun (the application ending
        // first) still frees the listener.
        std::shared_ptr<ClipPictureListener> self(this);
        callLaterOnThreadOf(app, [self, image] {
            if (ClipObject *clip = self->owner.data())
                clip->pictureArrived(self->requestedId, image);
        });
    }

    // Set once the loader has handed the listener its answer; from then on
    // the queued delivery owns it.
    std::atomic<bool> called{false};

private:
    QPointer<ClipObject> owner;
    int requestedId;
};

ClipObject::ClipObject(QObject *parent)
    : MediaObject(parent)
{
}

ClipObject::~ClipObject() { withdrawPictureRequest(); }

// A download still running when the clip goes or shows another item would
// keep its listener in the loader until the engine closes, and the closing
// loader drops listeners unanswered: take it back and free it here.
bool ClipObject::withdrawPictureRequest()
{
    ClipPictureListener *listener = pictureListener;
    Resource *resource = pictureResource;
    pictureListener = nullptr;
    pictureResource = nullptr;
    pictureInFlight = false;
    if (!listener || !resource)
        return false;
    // The loader calls listeners under its lock: after the cancel the flag
    // says whether the answer, and with it the listener, is under way.
    resource->cancel(listener);
    if (listener->called)
        return true;
    delete listener;
    return false;
}

bool ClipObject::init(AvContent *content, int index)
{
    if (!content && index == -1) {
        withdrawPictureRequest();
        detachItem();
        pluginIndex = -1;
        pictureFailed = false;
        return true;
    }
    if (!content) {
        MediaObject::init(nullptr, index);
        return false;
    }
    const AvContent::AvType type = content->getAvType();
    if (type != AvContent::AV_TYPE_CLIP && type != AvContent::AV_TYPE_RECORDING &&
        type != AvContent::AV_TYPE_SCHEDULING) {
        ORVANE_ERROR("ERROR: the clip initialization type isn't clip, recording or scheduling. The type is :%d",
                     static_cast<int>(type));
        return false;
    }
    MediaObject::init(content, index);
    // A new item starts clean: nothing of the previous one may stick.
    rating = 0;
    viewCount = 0;
    uploader.clear();
    withdrawPictureRequest();
    pictureFailed = false;
    if (auto *clip = dynamic_cast<Clip *>(content)) {
        rating = clip->getRating();
        viewCount = static_cast<int>(clip->getViewCount());
        const std::string name = clip->getUploader();
        if (!name.empty())
            uploader = QString::fromUtf8(name.c_str());
    }
    return true;
}

void ClipObject::setLogo(QPixmap pixmap) { logo = pixmap; }
void ClipObject::setDefaultLogo(QPixmap pixmap) { defaultLogo = pixmap; }
QPixmap ClipObject::getLogo() { return logo; }
QPixmap ClipObject::getDefaultLogo() { return defaultLogo; }

ResourceListener *ClipObject::createPictureListener()
{
    pictureInFlight = true;
    return new ClipPictureListener(this, getId());
}

void ClipObject::loadLogo()
{
    auto *clip = dynamic_cast<Clip *>(item);
    if (!clip || pictureInFlight || pictureFailed)
        return;
    // Only addresses of the clip's own: the portal's default picture is not
    // fetched once per clip.
    int kind;
    if (!clip->propertyGet("image:preview", std::string()).empty())
        kind = Content::RESOURCE_PREVIEW;
    else if (!clip->propertyGet("image:thumbnail", std::string()).empty())
        kind = Content::RESOURCE_THUMBNAIL;
    else
        return;
    Resource *resource = clip->getResource(kind);
    if (!resource)
        return;
    if (resource->isLoaded()) {
        pictureArrived(getId(), readPicture(resource));
        return;
    }
    auto *listener = static_cast<ClipPictureListener *>(createPictureListener());
    pictureListener = listener;
    pictureResource = resource;
    if (resource->load(clip->getObjectId(), listener, kPictureLoader, clip->getTitle()))
        return;
    // False joins a download already running, whose end the listener hears
    // too, or ends at once.
    if (resource->getDownloadState() == Resource::DOWNLOAD_RUNNING)
        return;
    if (withdrawPictureRequest())
        pictureInFlight = true;
    else
        pictureFailed = true;
}

void ClipObject::pictureArrived(int requestedId, const QImage &image)
{
    // An answer for the item this object showed before is stale.
    if (requestedId != getId())
        return;
    pictureInFlight = false;
    pictureListener = nullptr;
    pictureResource = nullptr;
    if (image.isNull()) {
        pictureFailed = true;
        return;
    }
    const QPixmap pixmap = QPixmap::fromImage(image);
    if (MediaList *list = getParentList())
        list->setObjectLogo(this, pixmap);
    else
        setLogo(pixmap);
}

bool startTimeAscending(MediaObject *a, MediaObject *b) { return a->getStartTime() < b->getStartTime(); }

bool startTimeDescending(MediaObject *a, MediaObject *b) { return b->getStartTime() < a->getStartTime(); }
