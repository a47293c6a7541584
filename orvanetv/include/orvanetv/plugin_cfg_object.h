#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

// A narrow typed channel from the catalogue bridge to the screens, found by
// type id. Made without a parent; owned by whoever made it.
class AbstractNotifier : public QObject
{
    Q_OBJECT

public:
    // Registers the types the notifiers' signals carry.
    AbstractNotifier();

    virtual QString name() const = 0;
    virtual int typeId() const = 0;

protected:
    // Runs f on the notifier's own (GUI) thread: at once when already there,
    // else queued; a notifier deleted meanwhile drops the call. The calls
    // wait in a list under a mutex of ours, so that the hand-over between
    // threads is visible to race checkers, not only inside Qt.
    template <typename F>
    void onOwnThread(F &&f)
    {
        if (QThread::currentThread() == thread()) {
            f();
            return;
        }
        {
            std::lock_guard<std::mutex> hold(m_pendingLock);
            m_pending.emplace_back(std::forward<F>(f));
        }
        QMetaObject::invokeMethod(this, "runPending", Qt::QueuedConnection);
    }

private:
    Q_INVOKABLE void runPending();

    std::mutex m_pendingLock;
    std::deque<std::function<void()>> m_pending;
};

// The notifiers of one catalogue plug-in or of one catalogue service.
class AbstractPluginCfgObject : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString getName() const = 0;
    virtual void setName(const QString &name) = 0;
    virtual QString getTitle() const = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual QList<AbstractNotifier *> *getNotifiers() = 0;
    virtual AbstractNotifier *getNotifier(int typeId) = 0;
    virtual void addNotifier(AbstractNotifier *notifier) = 0;
    virtual bool removeNotifier(AbstractNotifier *notifier) = 0;
    virtual int getType() const = 0;
    virtual void setType(int type) = 0;
};

class BasePluginCfgObject : public AbstractPluginCfgObject
{
    Q_OBJECT

public:
    BasePluginCfgObject();

    QString getName() const override { return m_name; }
    void setName(const QString &name) override { m_name = name; }
    QString getTitle() const override { return m_title; }
    void setTitle(const QString &title) override { m_title = title; }
    QList<AbstractNotifier *> *getNotifiers() override { return &m_notifiers; }
    // The first notifier of that id, asked afresh on every call.
    AbstractNotifier *getNotifier(int typeId) override;
    void addNotifier(AbstractNotifier *notifier) override { m_notifiers.append(notifier); }
    bool removeNotifier(AbstractNotifier *notifier) override;
    int getType() const override { return m_type; }
    void setType(int type) override { m_type = type; }

private:
    QString m_name;
    QString m_title;
    QList<AbstractNotifier *> m_notifiers;
    int m_type = 0;
};

// Finder helper of consumers: the first notifier of the id in configuration
// objects of the kind, cast to its interface, or null.
template <typename Interface>
Interface *findNotifier(const QList<BasePluginCfgObject *> &configurations, int kind, int typeId)
{
    for (BasePluginCfgObject *configuration : configurations) {
        if (!configuration || configuration->getType() != kind)
            continue;
        if (auto *found = qobject_cast<Interface *>(configuration->getNotifier(typeId)))
            return found;
    }
    return nullptr;
}

