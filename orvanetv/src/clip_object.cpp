#include "orvanetv/clip_object.h"

#include "orvanetv/log.h"
#include "orvanetv/media_list.h"

#include <vimbal/clip.h>
#include <vimbal/resource.h>

#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <mutex>

#include <string>

// The resource cache calls back on its loader threads. The request only
// reads the file there; the picture goes to the GUI thread, where the owner
// is looked up again (it may have been deleted or detached meanwhile).
class ClipThumbnailRequest : public ResourceListener
{
public:
    explicit ClipThumbnailRequest(ClipObject *clip) : owner(clip) {}

    void resourceLoaded(int, Resource *resource, bool success) override
    {
        if (!success || !resource)
            return;
        deliver(QImage(QString::fromStdString(resource->getPath())));
    }

    void deliver(const QImage &image)
    {
        if (image.isNull())
            return;
        std::weak_ptr<ClipThumbnailRequest> self = weakSelf;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(app, [self, image]() {
            std::shared_ptr<ClipThumbnailRequest> request = self.lock();
            if (!request)
                return;
            ClipObject *clip = request->takeOwner();
            if (clip)
                clip->applyThumbnail(image);
        }, Qt::QueuedConnection);
    }

    // Called on the GUI thread only.
    ClipObject *takeOwner()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return owner;
    }

    void forget()
    {
        std::lock_guard<std::mutex> hold(mutex);
        owner = nullptr;
    }

    std::weak_ptr<ClipThumbnailRequest> weakSelf;
    Resource *resource = nullptr;

private:
    std::mutex mutex;
    ClipObject *owner;
};

ClipObject::ClipObject(QObject *parent)
    : MediaObject(parent)
{
}

ClipObject::~ClipObject() { cancelThumbnail(); }

bool ClipObject::init(AvContent *content, int index)
{
    if (!content && index == -1) {
        cancelThumbnail();
        detachItem();
        pluginIndex = -1;
        return true;
    }
    if (!content)
        return false;
    const AvContent::AvType type = content->getAvType();
    if (type != AvContent::AV_TYPE_CLIP && type != AvContent::AV_TYPE_RECORDING &&
        type != AvContent::AV_TYPE_SCHEDULING) {
        ORVANE_ERROR("init : wrong content Type Given! ");
        return false;
    }
    cancelThumbnail();
    MediaObject::init(content, index);
    if (auto *clip = dynamic_cast<Clip *>(content)) {
        uploader = QString::fromUtf8(clip->getUploader().c_str());
        viewCount = static_cast<int>(clip->getViewCount());
    }
    return true;
}

void ClipObject::setLogo(QPixmap pixmap) { logo = pixmap; }
void ClipObject::setDefaultLogo(QPixmap pixmap) { defaultLogo = pixmap; }
QPixmap ClipObject::getLogo() { return logo; }
QPixmap ClipObject::getDefaultLogo() { return defaultLogo; }

void ClipObject::loadLogo()
{
    if (!item || thumbnail)
        return;
    // Without an address of its own the clip shows its default logo; the
    // portal's default picture is not fetched once per clip.
    if (item->propertyGet("image:thumbnail", std::string()).empty())
        return;
    Resource *resource = item->getResource(Content::RESOURCE_THUMBNAIL);
    if (!resource)
        return;
    thumbnail = std::make_shared<ClipThumbnailRequest>(this);
    thumbnail->weakSelf = thumbnail;
    if (resource->isLoaded()) {
        thumbnail->deliver(QImage(QString::fromStdString(resource->getPath())));
        return;
    }
    thumbnail->resource = resource;
    if (!resource->load(getId(), thumbnail.get(), 0, std::string("ClipObject"))) {
        // Already on its way for another caller: the listener hears its end.
        if (resource->getDownloadState() != Resource::DOWNLOAD_RUNNING) {
            resource->cancel(thumbnail.get());
            thumbnail.reset();
        }
    }
}

void ClipObject::cancelThumbnail()
{
    if (!thumbnail)
        return;
    thumbnail->forget();
    if (thumbnail->resource)
        thumbnail->resource->cancel(thumbnail.get());
    thumbnail.reset();
}

void ClipObject::applyThumbnail(const QImage &image)
{
    const QPixmap pixmap = QPixmap::fromImage(image);
    if (MediaList *list = getParentList())
        list->setObjectLogo(this, pixmap);
    else
        setLogo(pixmap);
}
