#pragma once

#include "orvanetv/social_media_recommendation.h"

#include <QImage>
#include <QListWidgetItem>
#include <QObject>
#include <QString>

class QListWidget;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// One person in a recommender list: provider icon until the person's own
// picture has arrived, provider and name as text, the profile to open.
class ScmRecommenderListWidgetItem : public QObject, public QListWidgetItem
{
    Q_OBJECT

public:
    enum { ITEM_TYPE = 1002 };
    // Picture downloads give up after this many milliseconds.
    enum { TRANSFER_TIMEOUT_MS = 10000 };
    // Pictures larger than these, in bytes or on a side, are refused.
    enum { MAX_PICTURE_BYTES = 4 * 1024 * 1024, MAX_PICTURE_SIDE = 4096 };

    ScmRecommenderListWidgetItem(const QString &text, QListWidget *list, int type = ITEM_TYPE);

    const SocialMediaRecommendation &recommendation() const { return m_recommendation; }
    void setRecommendation(const SocialMediaRecommendation &recommendation) { m_recommendation = recommendation; }
    int iconHeight() const { return m_iconHeight; }
    void setIconHeight(int height) { m_iconHeight = height; }

    // A new manager owned by the item; it replaces (and releases) the last one.
    QNetworkAccessManager *createNetworkAccessManager();
    QNetworkAccessManager *networkAccessManager() const { return m_networkAccessManager; }

    // Outside addresses are fetched or opened only as http or https.
    static bool isWebUrl(const QUrl &url);
    // The picture in `device` decoded straight to fit a `side` square;
    // null, with the reason in `error`, when too large or unreadable.
    static QImage readPicture(QIODevice *device, int side, QString *error);

public slots:
    void slot_replyFinished(QNetworkReply *reply);

signals:
    // After every reply, good or bad.
    void signal_pictureFinished(bool replaced);

private:
    SocialMediaRecommendation m_recommendation;
    int m_iconHeight = 32;
    QNetworkAccessManager *m_networkAccessManager = nullptr;
};
