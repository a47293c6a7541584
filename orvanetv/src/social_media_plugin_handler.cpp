/*
 * Passes requests from the application to the registered social media plug-ins and turns their
 * reports into notifier signals. A plug-in is added first and initialised by its index; reports
 * that arrive while the handler is not active are freed without being shown. Plug-ins are handed
 * out as untyped tokens, and a token or pointer coming back is looked up among the registered
 * plug-ins before use. Authorization questions from other threads go through a locked queue to the
 * handler's own thread while the asking thread waits.
 */
#include "orvanetv/social_media_plugin_handler.h"

#include "orvanetv/log.h"
#include "orvanetv/media_list.h"
#include "orvanetv/media_object.h"
#include "orvanetv/message_card.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/variable_handler.h"

#include <vimbal/message.h>
#include <vimbal/recommender.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// Has to match the context given to QT_TRANSLATE_NOOP below, which only marks the keys for
// extraction; with another context the lookup in translated() finds nothing and the raw key is
// shown.
const char *const kContext = "SocialMediaPluginHandler";
const char *const kNotInitialized = QT_TRANSLATE_NOOP("SocialMediaPluginHandler", "recommend.pluginnotinitialized");
const char *const kContentEmpty = QT_TRANSLATE_NOOP("SocialMediaPluginHandler", "recommend.contentempty");
const char *const kRecommended = QT_TRANSLATE_NOOP("SocialMediaPluginHandler", "recommend.hasbeenrecommended");
const char *const kFailed = QT_TRANSLATE_NOOP("SocialMediaPluginHandler", "recommend.failed");
const char *const kNeedsAccess = QT_TRANSLATE_NOOP("SocialMediaPluginHandler", "recommend.info.needsaccess%1");
const char *const kPinEntry = QT_TRANSLATE_NOOP("SocialMediaPluginHandler", "recommend.info.pinentry");

QString translated(const char *key) { return QCoreApplication::translate(kContext, key); }

// The size is passed along, so text holding a zero byte is not cut short there.
QString utf8(const std::string &text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

} // namespace

SocialMediaPluginHandler::SocialMediaPluginHandler(const QByteArray &dataDirectory, const QByteArray &libraryDirectory)
    : SocialMediaPluginListener(AvContent::AV_TYPE_NONE)
    , m_dataDirectory(dataDirectory)
    , m_libraryDirectory(libraryDirectory)
{
    m_status = new NtfSocialMediaStatusImpl(this);
    m_notifiers << m_status;
}

SocialMediaPluginHandler::~SocialMediaPluginHandler()
{
    // The plug-ins must be detached before the notifier goes, since their reports are sent through
    // m_status.
    stop();
    delete m_status;
}

// No plug-in may call a handler that has stopped. A removal waits for a
// call in flight, so a plug-in waiting for an answer gets its empty one first.
void SocialMediaPluginHandler::stop()
{
    m_active = false;
    std::deque<std::shared_ptr<AuthorizationRequest>> unanswered;
    {
        // Closing and emptying under one lock leaves no gap: a request is either in the queue
        // before the swap and answered below, or it sees the closed flag in
        // obtainUserAuthorization and returns at once.
        std::lock_guard<std::mutex> hold(m_questionsLock);
        m_questionsClosed = true;
        unanswered.swap(m_questions);
    }
    for (const std::shared_ptr<AuthorizationRequest> &request : unanswered)
        answer(*request, std::string());
    for (SocialMediaPlugin *plugin : m_plugins)
        plugin->removeSocialMediaPluginListener(this);
}

int SocialMediaPluginHandler::addSocialMediaPlugin(SocialMediaPlugin *plugin)
{
    m_iconDirectory =
        VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
        QStringLiteral("/images/icons/");
    if (!plugin)
        return -1;
    {
        // The queue is opened again before the listener is registered, so a plug-in that asks
        // right after registration is not turned away by an earlier stop().
        std::lock_guard<std::mutex> hold(m_questionsLock);
        m_questionsClosed = false;
    }
    // Stored before registration, so known() already finds the plug-in if it calls back straight
    // away. The returned index is the one initSocialMediaPlugin expects: 0 for the first plug-in,
    // 1 for the second, and -1 for a null one.
    m_plugins.push_back(plugin);
    plugin->addSocialMediaPluginListener(this);
    return static_cast<int>(m_plugins.size()) - 1;
}

bool SocialMediaPluginHandler::initSocialMediaPlugin(int index)
{
    if (index < 0 || index >= static_cast<int>(m_plugins.size()))
        return false;
    m_active = m_plugins[index]->init(m_dataDirectory.constData(), m_libraryDirectory.constData());
    return m_active;
}

// Compares addresses only and never follows the pointer passed in, so a foreign token just gives
// null. The cast to Plugin comes before the one to void because a base part may lie at another
// address than the whole object; getSocialMediaPlugins builds its tokens the same way, and the two
// must stay alike.
SocialMediaPlugin *SocialMediaPluginHandler::known(const void *plugin) const
{
    for (SocialMediaPlugin *own : m_plugins)
        if (plugin && static_cast<const void *>(static_cast<Plugin *>(own)) == plugin)
            return own;
    return nullptr;
}

QString SocialMediaPluginHandler::nameOf(Plugin *plugin)
{
    return plugin ? QString::fromStdString(plugin->getName()) : QString();
}

// Returns true only when the plug-in took the recommendation, and then reports nothing itself. A
// null plug-in, null content or a refused send gives an "Error" status and false. A plug-in that
// is not registered gives false without a report, unless the content is null too, as that is
// tested first.
bool SocialMediaPluginHandler::recommendSocialMedia(Plugin *plugin, AvContent *content)
{
    std::unique_ptr<MessagePostStatus> status = std::make_unique<MessagePostStatus>();
    status->setAvContent(content);
    SocialMediaPlugin *target = nullptr;
    if (!plugin) {
        status->setMessage("Error");
        status->setResponse(translated(kNotInitialized).toStdString());
    } else {
        target = known(plugin);
        if (!content) {
            status->setMessage("Error");
            status->setResponse(translated(kContentEmpty).toStdString());
        } else if (!target) {
            return false;
        } else if (target->sendRecommendation(content, "Check this out:")) {
            return true;
        } else {
            status->setMessage("Error");
            // On a refused send the content's name is the response, so the user sees which item
            // failed beside the translated failure text.
            status->setResponse(content->getName());
        }
    }
    // The listener call takes the status, as a plug-in's own report would.
    notifyStatusUpdated(target, status.release());
    return false;
}

bool SocialMediaPluginHandler::startSocialMediaLogin(Plugin *plugin, const std::string &text)
{
    SocialMediaPlugin *target = known(plugin);
    return target && target->startLogin(text);
}

bool SocialMediaPluginHandler::finalizeSocialMediaLogin(Plugin *plugin, const std::string &code)
{
    SocialMediaPlugin *target = known(plugin);
    return target && target->finalizeLogin(code);
}

// The recommender must not be null. Its texts are copied into the result, so the caller may delete
// it afterwards. With a theme path of "/t" and a plug-in named "abc", the icon path is
// "/t/images/icons/abc" followed by the suffix.
SocialMediaRecommendation SocialMediaPluginHandler::recommendationOf(Plugin *plugin,
                                                                     const Recommender *recommender) const
{
    SocialMediaRecommendation recommendation;
    const QString provider = nameOf(plugin);
    recommendation.name = utf8(recommender->name);
    recommendation.pictureUrl = utf8(recommender->pictureUrl);
    recommendation.linkUrl = utf8(recommender->profileUrl);
    recommendation.pluginName = provider;
    recommendation.channelName = utf8(recommender->serviceName);
    recommendation.programTitle = utf8(recommender->programTitle);
    recommendation.clipTitle = utf8(recommender->clipTitle);
    recommendation.iconPath = m_iconDirectory + provider + m_iconSuffix;
    return recommendation;
}

QList<SocialMediaRecommendation> SocialMediaPluginHandler::getRecommendations(AvContent *content)
{
    QList<SocialMediaRecommendation> list;
    for (SocialMediaPlugin *plugin : m_plugins) {
        if (!plugin->isAvailable())
            continue;
        // The recommenders returned belong to the caller, so each one is deleted once its texts
        // are copied; deleting a null entry does nothing.
        for (Recommender *recommender : plugin->getRecommenders(content, 0, "")) {
            if (recommender)
                list.append(recommendationOf(plugin, recommender));
            delete recommender;
        }
    }
    return list;
}

int SocialMediaPluginHandler::getRecommendationCount(AvContent *content)
{
    if (!m_active || !content)
        return 0;
    int sum = 0;
    for (SocialMediaPlugin *plugin : m_plugins)
        sum += plugin->countRecommendations(content, 0, "");
    return sum;
}

// Takes ownership of the messages and deletes them even when the handler is not active. The flag
// is read once, so a batch is shown or dropped as a whole.
void SocialMediaPluginHandler::notifyMessagesReceived(Plugin *plugin, std::vector<Message *> messages)
{
    const bool active = m_active;
    for (Message *message : messages) {
        if (message && active)
            m_status->notifyRecommendationMessageReceived(nameOf(plugin), utf8(message->getMessage()),
                                                          utf8(message->getResponse()));
        delete message;
    }
}

void SocialMediaPluginHandler::notifyStatusUpdated(Plugin *plugin, MessagePostStatus *status)
{
    // Takes ownership before the first test, so the early return frees the status too.
    std::unique_ptr<MessagePostStatus> owned(status);
    if (!m_active || !status)
        return;
    const QString response = utf8(status->getResponse());
    // Any text other than exactly "Success" counts as a failure. The two texts swap places: on
    // success the response comes first and the translated note second, on failure the translated
    // note comes first.
    if (status->getMessage() == "Success")
        m_status->notifyRecommendationMessageReceived(nameOf(plugin), response, translated(kRecommended));
    else
        m_status->notifyRecommendationMessageReceived(nameOf(plugin), translated(kFailed), response);
}

void SocialMediaPluginHandler::notifyRecommendationsFetched(Plugin *plugin, std::vector<Recommender *> recommenders)
{
    if (!m_active || !plugin) {
        for (Recommender *recommender : recommenders)
            delete recommender;
        return;
    }
    // The user's own entry is left out by comparing each name with the plug-in's user id. For an
    // unregistered plug-in the id is empty, so only nameless entries drop out. The list is sent
    // even when nothing remains in it.
    SocialMediaPlugin *own = known(plugin);
    const std::string user = own ? own->getUserId() : std::string();
    QList<SocialMediaRecommendation> list;
    for (Recommender *recommender : recommenders) {
        if (recommender && recommender->name != user)
            list.append(recommendationOf(plugin, recommender));
        delete recommender;
    }
    m_status->notifySocialMediaRecommendations(plugin, list);
}

void SocialMediaPluginHandler::notifyLoginFirstStepCompleted(Plugin *plugin, std::string text, bool success)
{
    if (m_active)
        m_status->notifyLoginFirstStepCompleted(plugin, nameOf(plugin), utf8(text), success);
}

void SocialMediaPluginHandler::notifyUserLoggedIn(Plugin *plugin, std::string first, std::string second)
{
    if (m_active)
        m_status->notifyUserLoggedIn(plugin, nameOf(plugin), utf8(first), utf8(second));
}

void SocialMediaPluginHandler::notifyUserLoggedOut(Plugin *plugin, std::string text)
{
    if (m_active)
        m_status->notifyUserLoggedOut(plugin, nameOf(plugin), utf8(text));
}

// Asked on a plug-in's thread, the question runs on the GUI thread while
// the plug-in waits. The request goes through a queue under our own lock,
// so the hand-over is visible to the thread checker; should the handler go
// first, the plug-in gets an empty code.
std::string SocialMediaPluginHandler::obtainUserAuthorization(std::string url)
{
    // On the handler's own thread the question is asked directly; waiting for a queued call here
    // would block the very thread that has to run it.
    if (QThread::currentThread() == thread())
        return askForAuthorization(url);
    // Shared between the queue and the waiting thread, so the request lives until both are done
    // with it.
    auto request = std::make_shared<AuthorizationRequest>();
    request->url = std::move(url);
    {
        std::lock_guard<std::mutex> hold(m_questionsLock);
        if (m_questionsClosed)
            return std::string();
        m_questions.push_back(request);
    }
    QMetaObject::invokeMethod(this, "answerAuthorizations", Qt::QueuedConnection);
    std::unique_lock<std::mutex> wait(request->lock);
    // The condition covers an answer given before the wait begins, which would otherwise be
    // missed, and also spurious wake-ups.
    request->done.wait(wait, [&] { return request->answered; });
    return request->code;
}

// Empties the whole queue in one call. Each request also posts its own call, so a later one may
// find nothing left and simply returns.
void SocialMediaPluginHandler::answerAuthorizations()
{
    for (;;) {
        std::shared_ptr<AuthorizationRequest> request;
        {
            // The lock is held only while taking a request out. Asking the user can take long, and
            // other plug-in threads and stop() need the same lock meanwhile.
            std::lock_guard<std::mutex> hold(m_questionsLock);
            if (m_questions.empty())
                return;
            request = m_questions.front();
            m_questions.pop_front();
        }
        answer(*request, askForAuthorization(request->url));
    }
}

// Code and flag are set under the request's lock, so the woken thread sees both together.
void SocialMediaPluginHandler::answer(AuthorizationRequest &request, const std::string &code)
{
    std::lock_guard<std::mutex> hold(request.lock);
    request.code = code;
    request.answered = true;
    request.done.notify_all();
}

// Opens the address in the user's browser, then asks for the code shown there. An empty result
// stands for both a cancelled card and a blank entry.
std::string SocialMediaPluginHandler::askForAuthorization(const std::string &url)
{
    QDesktopServices::openUrl(QUrl(utf8(url)));
    bool accepted = false;
    const QString code = MessageCard::askForText(QApplication::activeWindow(), translated(kNeedsAccess).arg(QString()),
                                                 translated(kPinEntry), &accepted);
    if (!accepted || code.isEmpty())
        return std::string();
    return code.toUtf8().toStdString();
}

// An unknown token becomes null here, so the Plugin overload reports it as not initialised instead
// of returning silently.
void SocialMediaPluginHandler::recommendSocialMedia(void *plugin, AvContent *content)
{
    recommendSocialMedia(static_cast<Plugin *>(known(plugin)), content);
}

void SocialMediaPluginHandler::startSocialMediaLogin(void *plugin, const std::string &text)
{
    startSocialMediaLogin(static_cast<Plugin *>(known(plugin)), text);
}

void SocialMediaPluginHandler::finalizeSocialMediaLogin(void *plugin, const std::string &text)
{
    finalizeSocialMediaLogin(static_cast<Plugin *>(known(plugin)), text);
}

QList<void *> SocialMediaPluginHandler::getSocialMediaPlugins()
{
    QList<void *> tokens;
    for (SocialMediaPlugin *plugin : m_plugins)
        tokens << static_cast<void *>(static_cast<Plugin *>(plugin));
    return tokens;
}

// Like the other token queries below, gives an empty text, or false, for a null or unknown token.
std::string SocialMediaPluginHandler::pluginName(void *plugin)
{
    SocialMediaPlugin *own = known(plugin);
    return own ? own->getName() : std::string();
}

bool SocialMediaPluginHandler::isAvailable(void *plugin)
{
    SocialMediaPlugin *own = known(plugin);
    return own && own->isAvailable();
}

std::string SocialMediaPluginHandler::userId(void *plugin)
{
    SocialMediaPlugin *own = known(plugin);
    return own ? own->getUserId() : std::string();
}

std::string SocialMediaPluginHandler::userText(void *plugin)
{
    SocialMediaPlugin *own = known(plugin);
    return own ? own->getUserName() : std::string();
}

MediaObject *SocialMediaPluginHandler::currentObject(MediaList *list) { return list ? list->getCurrentObject() : nullptr; }

// A list is itself a media object, so this is a plain conversion to the base type; null stays
// null.
MediaObject *SocialMediaPluginHandler::listAsObject(MediaList *list) { return list; }

AvContent *SocialMediaPluginHandler::avContent(MediaObject *object) { return object ? object->getAvContent() : nullptr; }
