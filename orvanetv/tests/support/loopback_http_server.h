/*
 * Answers HTTP requests inside the test's own process. Each accepted socket fills its own buffer
 * until the blank line that ends the headers has come, then one reply goes out and the connection
 * is closed. Nothing is accepted or answered while the thread's event loop stands still, so a test
 * has to wait by running events. A body has to be registered before the request for it arrives.
 */
#pragma once
// A tiny HTTP/1.0 server on 127.0.0.1 for picture downloads: serves fixed
// bodies by path, 404 for anything else, and remembers the paths asked for.
// Runs on the test's own thread through the event loop.

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace orvane_test {

class LoopbackHttpServer : public QObject
{
public:
    LoopbackHttpServer()
    {
        // Port 0 lets the system choose a free port, which url() reads back from the server.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    void serve(const QString &path, const QByteArray &body) { bodies.insert(path, body); }

    QStringList requested;

private:
    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    }
    void answer(QTcpSocket *socket)
    {
        // A request may arrive in pieces; the reference keeps adding to the same entry until that
        // entry is removed below.
        QByteArray &pending = buffers[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n"))
            return;
        // "GET /a.png HTTP/1.0" gives the path "/a.png"; a line without a space gives an empty
        // path, which is still recorded.
        const QList<QByteArray> words = pending.left(pending.indexOf("\r\n")).split(' ');
        const QString path = words.size() > 1 ? QString::fromLatin1(words.at(1)) : QString();
        requested << path;
        const bool found = bodies.contains(path);
        const QByteArray body = found ? bodies.value(path) : QByteArray("not here");
        QByteArray response = found ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n";
        response += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        socket->write(response);
        socket->disconnectFromHost();
        buffers.remove(socket);
    }

    QTcpServer server;
    QHash<QString, QByteArray> bodies;
    QHash<QTcpSocket *, QByteArray> buffers;
};

} // namespace orvane_test
