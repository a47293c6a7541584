/*
 * A list row that is also a QObject, so it can own a network manager and receive the reply for its
 * own picture. slot_replyFinished() takes that reply, has readPicture() decode it to the icon size
 * and swaps the row's icon. A network or decoding failure is logged and leaves the current icon in
 * place, and signal_pictureFinished() reports whether the icon was replaced.
 */
#include "orvanetv/scm_recommender_list_widget_item.h"

#include "orvanetv/log.h"

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QUrl>

// The QObject side gets no parent because the list already owns the row; a second owner could
// delete it twice.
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

// The host is required as well as the scheme: "http:picture.png" has a web scheme but no host and
// is refused.
bool ScmRecommenderListWidgetItem::isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QImage ScmRecommenderListWidgetItem::readPicture(QIODevice *device, int side, QString *error)
{
    // The answer comes from outside: its size and its declared picture size
    // are both capped before anything is decoded.
    const QByteArray bytes = device->read(MAX_PICTURE_BYTES + 1);
    // One byte more than the limit was requested, so an answer of exactly the limit passes and a
    // longer one shows itself without being read in full.
    if (bytes.size() > MAX_PICTURE_BYTES) {
        *error = QStringLiteral("more than %1 bytes").arg(MAX_PICTURE_BYTES);
        return QImage();
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is asked for before read(), so an oversized picture is refused without decoding its
    // pixels. A format that cannot tell its size is refused too.
    const QSize size = reader.size();
    const auto readerError = [&reader] {
        return QStringLiteral("error code:%1,%2").arg(static_cast<int>(reader.error())).arg(reader.errorString());
    };
    if (!size.isValid()) {
        *error = readerError();
        return QImage();
    }
    if (size.width() > MAX_PICTURE_SIDE || size.height() > MAX_PICTURE_SIDE) {
        *error = QStringLiteral("%1x%2 pixels").arg(size.width()).arg(size.height());
        return QImage();
    }
    const int box = qMax(1, side);
    // With a box of 32, a 400x200 picture becomes 32x16. A 1000x10 one would round to 32x0, so
    // each side is raised to at least 1.
    reader.setScaledSize(size.scaled(box, box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = reader.read();
    if (image.isNull())
        *error = readerError();
    return image;
}

void ScmRecommenderListWidgetItem::slot_replyFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    bool replaced = false;
    if (reply->error() != QNetworkReply::NoError) {
        ORVANE_ERROR("slot_replyFinished() - network error:%s", qPrintable(reply->errorString()));
    } else {
        QString error;
        const QImage icon = readPicture(reply, m_iconHeight, &error);
        if (icon.isNull()) {
            ORVANE_ERROR("slot_replyFinished() - invalid image, %s", qPrintable(error));
        } else {
            setIcon(QIcon(QPixmap::fromImage(icon)));
            replaced = true;
        }
    }
    reply->deleteLater();
    // A manager that has since been replaced may still report, so the member is reset only if the
    // sender is the current one. Deletion is deferred because the manager is still emitting its
    // signal.
    if (QObject *manager = sender(); manager && manager == m_networkAccessManager) {
        manager->deleteLater();
        m_networkAccessManager = nullptr;
    }
    emit signal_pictureFinished(replaced);
}
