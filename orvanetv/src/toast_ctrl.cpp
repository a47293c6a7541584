/*
 * Queues social media recommendations and shows them one after another in a single Toast. The
 * repeating timer drives it: each timeout hides the toast, and the hideFinished signal that
 * follows shows the entry at m_index and advances it. The first entry takes the same route, so it
 * appears one interval after it arrives, once the still invisible toast has been "hidden". When
 * the index passes the end, the queue is emptied and the timer stops; a click does the same at
 * once.
 */
#include "orvanetv/toast_ctrl.h"

#include "orvanetv/log.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/properties.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/toast.h"

#include <QCoreApplication>

namespace {

// Must equal the context named in the QT_TRANSLATE_NOOP lines below. Those only mark the texts for
// extraction; the lookup happens in translated() at each call.
const char *const kContext = "ToastCtrl";
const char *const kHead = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/></head>";

const char *const kNumbering = QT_TRANSLATE_NOOP("ToastCtrl", "Recommendation %1/%2");
// The blanks at both ends separate the name from the title in bodyText(), so a translation has to
// keep them.
const char *const kRecommends = QT_TRANSLATE_NOOP("ToastCtrl", " recommends ");
const char *const kFromChannel = QT_TRANSLATE_NOOP("ToastCtrl", " from channel %1");
const char *const kClip = QT_TRANSLATE_NOOP("ToastCtrl", "Clip %1");

QString translated(const char *text) { return QCoreApplication::translate(kContext, text); }

} // namespace

ToastCtrl::ToastCtrl(QObject *parent)
    : QObject(parent)
{
    m_toast = new Toast;
    connect(m_toast, &Toast::signal_clicked, this, &ToastCtrl::slot_clicked);
    connect(m_toast, &Toast::signal_hideFinished, this, &ToastCtrl::slot_hideFinished);
    connect(m_toast, &Toast::signal_visibilityChanged, this, &ToastCtrl::slot_visibilityChanged);
    const Properties *theme = ThemeHandler::instance()->getProperties(QStringLiteral("toast.properties"));
    // The theme gives seconds and the timer takes milliseconds: 4 becomes 4000.
    m_toastTime = theme->getInt("toast_timeout", 4) * 1000;
    m_enabled = theme->getBool("toast-enabled", true);
    m_timer.setInterval(m_toastTime);
    connect(&m_timer, &QTimer::timeout, this, &ToastCtrl::slot_timeout);
}

ToastCtrl::~ToastCtrl()
{
    // A toast already in a scene goes with the scene.
    if (m_toast && !m_toast->scene())
        delete m_toast.data();
}

void ToastCtrl::start()
{
    m_running = true;
    if (!m_queue.isEmpty() && m_enabled)
        m_timer.start();
}

// The queue and m_index stay as they are, so start() goes on with the next entry. Recommendations
// that arrive while stopped are dropped.
void ToastCtrl::stop()
{
    m_running = false;
    m_timer.stop();
}

void ToastCtrl::setRoundedCorners(bool rounded)
{
    if (!m_toast)
        return;
    m_toast->relayout();
    m_toast->setRoundedCorners(rounded);
}

void ToastCtrl::setServices(OvServices *services)
{
    if (services)
        m_services = services;
}

void ToastCtrl::connectNotifiers(const QList<BasePluginCfgObject *> *configurations)
{
    if (!configurations)
        return;
    for (BasePluginCfgObject *configuration : *configurations) {
        if (!configuration || configuration->getType() != 3)
            continue;
        for (AbstractNotifier *notifier : *configuration->getNotifiers()) {
            if (!notifier || notifier->typeId() != NtfSocialMediaStatus::TYPE_ID)
                continue;
            // The typeId() test above is what makes this static cast valid.
            auto *status = static_cast<NtfSocialMediaStatus *>(notifier);
            const auto signal = QOverload<void *, QList<SocialMediaRecommendation>>::of(
                &NtfSocialMediaStatus::signal_notifySocialMediaRecommendations);
            // Configurations can be handed in repeatedly; disconnecting first keeps one connection
            // per notifier, so no batch is queued twice.
            disconnect(status, signal, this, &ToastCtrl::slot_notifySocialMediaRecommendations);
            connect(status, signal, this, &ToastCtrl::slot_notifySocialMediaRecommendations);
        }
    }
}

void ToastCtrl::slot_visibilityChanged() { emit signal_visibilityChanged(); }

void ToastCtrl::slot_notifySocialMediaRecommendations(void *, QList<SocialMediaRecommendation> recommendations)
{
    if (!m_enabled || !m_running)
        return;
    m_queue.append(recommendations);
    // A running timer is left alone: restarting it would keep the present toast up longer. The new
    // entries wait behind the old ones.
    if (!m_timer.isActive()) {
        m_timer.setInterval(m_toastTime);
        m_timer.start();
    }
}

void ToastCtrl::slot_timeout()
{
    ORVANE_DEBUG("slot_timeout");
    if (m_toast)
        m_toast->hide();
}

// The index counts from 0 and the text from 1, so index 0 of 5 reads "Recommendation 1/5". The
// path is escaped because it ends up inside HTML attributes.
QString ToastCtrl::headingText(const SocialMediaRecommendation &recommendation, int index, int size)
{
    QString text = QLatin1String(kHead) + QStringLiteral(" <p><body style=\"color:white\">");
    if (!recommendation.iconPath.isEmpty()) {
        const QString path = recommendation.iconPath.toHtmlEscaped();
        text += QStringLiteral("<img src=\"%1\" alt=\"%1\" height=\"20\"/>").arg(path);
    }
    text += translated(kNumbering).arg(index + 1).arg(size).toHtmlEscaped();
    return text + QStringLiteral("</p></body></html>");
}

// A channel name selects the programme form, "X recommends News from channel One"; otherwise a
// clip title gives "X recommends Clip Y". With neither the result is empty, which
// slot_hideFinished() takes as an entry to pass over.
QString ToastCtrl::bodyText(const SocialMediaRecommendation &recommendation)
{
    QString what;
    if (!recommendation.channelName.isEmpty())
        what = recommendation.programTitle.toHtmlEscaped() +
               translated(kFromChannel).arg(recommendation.channelName).toHtmlEscaped();
    else if (!recommendation.clipTitle.isEmpty())
        what = translated(kClip).arg(recommendation.clipTitle).toHtmlEscaped();
    else
        return QString();
    return QLatin1String(kHead) + QStringLiteral("<body style=\"color:white\"><p>") +
           recommendation.name.toHtmlEscaped() + translated(kRecommends).toHtmlEscaped() + what +
           QStringLiteral("</p></body></html>");
}

void ToastCtrl::slot_hideFinished()
{
    if (!m_running || !m_enabled || !m_toast)
        return;
    QMutexLocker hold(&m_mutex);
    ORVANE_DEBUG("slot_hideFinished: recommendations size: %d index :%d", int(m_queue.size()), m_index);
    if (m_index >= m_queue.size()) {
        m_queue.clear();
        m_index = 0;
        m_timer.stop();
        return;
    }
    const SocialMediaRecommendation recommendation = m_queue.at(m_index);
    const QString body = bodyText(recommendation);
    if (!body.isEmpty()) {
        ORVANE_DEBUG("recommendationOk");
        // The total is the queue's present size. If two entries join a queue of three while the
        // second is shown, the heading goes from 2/3 to 3/5.
        m_toast->setTexts(headingText(recommendation, m_index, m_queue.size()), body);
        m_toast->show();
    }
    // Advances for a skipped entry too; nothing is shown then until the next timeout.
    ++m_index;
}

void ToastCtrl::slot_clicked()
{
    QMutexLocker hold(&m_mutex);
    m_queue.clear();
    m_index = 0;
    m_timer.stop();
}
