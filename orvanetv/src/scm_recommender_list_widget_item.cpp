#include "orvanetv/scm_recommender_list_widget_item.h"

#include "orvanetv/log.h"

#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QUrl>

ScmRecommenderListWidgetItem::ScmRecommenderListWidgetItem(const QString &text, QListWidget *list, int type)
    : QObject(nullptr)
    , QListWidgetItem(text, list, type)
{
}

QNetworkAccessManager *ScmRecommenderListWidgetItem::createNetworkAccessManager()
{
    // A reply still on its way belongs to the old manager and goes with it.
    if (m_networkAccessManager)
        m_networkAccessManager->deleteLater();
    m_networkAccessManager = new QNetworkAccessManager(this);
    m_networkAccessManager->setTransferTimeout(TRANSFER_TIMEOUT_MS);
    return m_networkAccessManager;
}

bool ScmRecommenderListWidgetItem::isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void ScmRecommenderListWidgetItem::slot_replyFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    bool replaced = false;
    if (reply->error() != QNetworkReply::NoError) {
        ORVANE_ERROR("slot_replyFinished() - network error:%s", qPrintable(reply->errorString()));
    } else {
        QImageReader reader(reply);
        const QImage image = reader.read();
        if (image.isNull()) {
            ORVANE_ERROR("slot_replyFinished() - invalid image, error code:%d,%s", static_cast<int>(reader.error()),
                         qPrintable(reader.errorString()));
        } else {
            const QImage icon =
                image.scaled(m_iconHeight, m_iconHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            setIcon(QIcon(QPixmap::fromImage(icon)));
            replaced = true;
        }
    }
    reply->deleteLater();
    if (QObject *manager = sender(); manager && manager == m_networkAccessManager) {
        manager->deleteLater();
        m_networkAccessManager = nullptr;
    }
    emit signal_pictureFinished(replaced);
}
