#pragma once

#include "orvanetv/social_media_recommendation.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>

class AbstractPluginCfgObject;
class BasePluginCfgObject;
class OvServices;
class Toast;

// Shows the recommendations social-media plug-ins report, one toast after
// another, while its view is on screen. Every outside text is escaped
// before it goes into the toast's HTML.
class ToastCtrl : public QObject
{
    Q_OBJECT

public:
    explicit ToastCtrl(QObject *parent = nullptr);
    ~ToastCtrl() override;

    void start();
    void stop();
    void setRoundedCorners(bool rounded);
    void setServices(OvServices *services);
    void connectNotifiers(const QList<BasePluginCfgObject *> *configurations);

    Toast *toast() const { return m_toast; }
    bool isRunning() const { return m_running; }
    bool isTimerActive() const { return m_timer.isActive(); }
    int queueSize() const { return m_queue.size(); }
    int toastTime() const { return m_toastTime; }

    // The two HTML texts of the recommendation at a place of a queue.
    static QString headingText(const SocialMediaRecommendation &recommendation, int index, int size);
    // Empty when the recommendation names neither channel nor clip.
    static QString bodyText(const SocialMediaRecommendation &recommendation);

signals:
    void signal_visibilityChanged();

protected slots:
    void slot_notifySocialMediaRecommendations(void *plugin, QList<SocialMediaRecommendation> recommendations);
    void slot_timeout();
    void slot_clicked();
    void slot_hideFinished();
    void slot_visibilityChanged();

private:
    // The scene the view control puts it in may delete it first.
    QPointer<Toast> m_toast;
    OvServices *m_services = nullptr;
    QList<SocialMediaRecommendation> m_queue;
    QTimer m_timer;
    QMutex m_mutex;
    int m_toastTime = 4000;
    int m_index = 0;
    bool m_running = false;
    bool m_enabled = true;
};
