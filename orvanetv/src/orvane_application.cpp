#include "orvanetv/orvane_application.h"

#include "orvanetv/log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

namespace {

// A message is a 4-byte big-endian length and UTF-8 text; larger ones are refused.
const quint32 kMaxMessageBytes = 64 * 1024;

QByteArray frame(const QString &message)
{
    const QByteArray text = message.toUtf8();
    QByteArray bytes(4, '\0');
    const quint32 n = quint32(text.size());
    bytes[0] = char(n >> 24);
    bytes[1] = char(n >> 16);
    bytes[2] = char(n >> 8);
    bytes[3] = char(n);
    return bytes + text;
}

} // namespace

OrvaneApplication::OrvaneApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

OrvaneApplication::~OrvaneApplication()
{
    if (m_server)
        m_server->close();
}

QString OrvaneApplication::socketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray hash =
        QCryptographicHash::hash(applicationFilePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return folder + QStringLiteral("/orvanetv-") + QString::fromLatin1(hash);
}

bool OrvaneApplication::sendMessage(const QString &message, int timeoutMs)
{
    if (!m_lock) {
        m_lock.reset(new QLockFile(socketPath() + QStringLiteral(".lock")));
        // A lock left by a killed instance is stale at once.
        m_lock->setStaleLockTime(0);
    }
    if (m_lock->tryLock(0)) {
        listen();
        return false;
    }
    if (deliver(message, timeoutMs))
        return true;
    ORVANE_ERROR("no running instance took the message; starting alone");
    return false;
}

bool OrvaneApplication::deliver(const QString &message, int timeoutMs)
{
    // The first instance may still be starting: retry until the time-out.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(frame(message));
            if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
                return false;
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(int(qMax<qint64>(1, deadline.remainingTime())));
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

void OrvaneApplication::listen()
{
    const QString path = socketPath();
    QLocalServer::removeServer(path); // left by an instance that was killed
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        ORVANE_ERROR("cannot listen on %s: %s", qPrintable(path), qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, &OrvaneApplication::readClient);
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                readClient();
                socket->deleteLater();
            });
        }
    });
}

void OrvaneApplication::readClient()
{
    // Receivers may run a nested event loop, in which sockets go away: the
    // messages leave only after every socket has been read.
    QStringList messages;
    for (QLocalSocket *socket : m_server->findChildren<QLocalSocket *>()) {
        while (socket->bytesAvailable() >= 4) {
            const QByteArray head = socket->peek(4);
            const quint32 n = (quint32(quint8(head[0])) << 24) | (quint32(quint8(head[1])) << 16) |
                              (quint32(quint8(head[2])) << 8) | quint32(quint8(head[3]));
            if (n > kMaxMessageBytes) {
                ORVANE_ERROR("message of %u bytes refused", n);
                socket->abort();
                break;
            }
            if (socket->bytesAvailable() < qint64(4 + n))
                break;
            socket->read(4);
            const QString message = QString::fromUtf8(socket->read(n));
            ORVANE_DEBUG("message received: %s", qPrintable(message));
            messages << message;
        }
    }
    // Queued: a receiver that runs events (a window mode switch) must not
    // do so inside the socket's own signal, whose socket it may delete.
    for (const QString &message : qAsConst(messages))
        QMetaObject::invokeMethod(
            this, [this, message] { emit messageReceived(message); }, Qt::QueuedConnection);
}
