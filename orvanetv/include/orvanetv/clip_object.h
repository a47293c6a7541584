#pragma once

#include "orvanetv/media_object.h"

#include <QPixmap>
#include <QString>

#include <memory>

class ClipThumbnailRequest;

// The model object of clips, recordings and schedulings. It keeps its own
// thumbnail and default logo, the uploader and the view count.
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
    // Fetches the thumbnail through the catalogue's resource cache; the
    // picture reaches the parent list's setObjectLogo on the GUI thread.
    void loadLogo() override;

    QString getUploader() const { return uploader; }
    int getViewCount() const { return viewCount; }

private:
    friend class ClipThumbnailRequest;
    void cancelThumbnail();
    void applyThumbnail(const QImage &image);

    QPixmap logo;
    QPixmap defaultLogo;
    QString uploader;
    int viewCount = 0;
    std::shared_ptr<ClipThumbnailRequest> thumbnail;
};
