#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "wait_scale.h"

#include <sched.h>

#include <cstdlib>

namespace orvane_test {

inline QString themeDir() { return QStringLiteral(ORVANE_TEST_THEME_DIR); }

using zemta_test::waitScale;

// A PNG picture of one colour, as a server or a file would hold it.
inline QByteArray solidPng(QSize size, QColor colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(size, format);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A left-button press, move or release at a scene point; a release leaves no button down.
inline void sendLeftMouse(QGraphicsScene *scene, QEvent::Type type, QPointF at)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(at);
    event.setPos(at);
    event.setScreenPos(at.toPoint());
    event.setButton(Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    event.setButtonDownScenePos(Qt::LeftButton, at);
    event.setButtonDownScreenPos(Qt::LeftButton, at.toPoint());
    event.setAccepted(false);
    QCoreApplication::sendEvent(scene, &event);
}

// Press at one point, release at another.
inline void dragLeftMouse(QGraphicsScene *scene, QPointF from, QPointF to)
{
    sendLeftMouse(scene, QEvent::GraphicsSceneMousePress, from);
    sendLeftMouse(scene, QEvent::GraphicsSceneMouseRelease, to);
}

inline void clickLeftMouse(QGraphicsScene *scene, QPointF at) { dragLeftMouse(scene, at, at); }

// A scratch folder under the build tree's tmp, removed with the object.
class ScratchFolder
{
public:
    ScratchFolder()
        : m_dir(base() + QStringLiteral("/orvane-XXXXXX"))
    {
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // Writes bytes to a file, making its folders.
    bool write(const QString &name, const QByteArray &bytes) const
    {
        const QString full = file(name);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

private:
    static QString base()
    {
        QString root = qEnvironmentVariable("ZEMTA_TEST_TMP", QDir::tempPath());
        QDir().mkpath(root);
        return root;
    }
    QTemporaryDir m_dir;
};

// Collects the Qt messages of its lifetime.
class MessageCapture
{
public:
    MessageCapture()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList errors;
    QStringList warnings;

private:
    static MessageCapture *&current()
    {
        static MessageCapture *capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (!current())
            return;
        if (type == QtCriticalMsg || type == QtFatalMsg)
            current()->errors << text;
        else if (type == QtWarningMsg)
            current()->warnings << text;
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace orvane_test
