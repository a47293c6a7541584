#pragma once

#include "orvanetv/abstract_plugin_handler.h"
#include "orvanetv/notifier_servants.h"

#include <vimbal/social_media_plugin.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class NtfSocialMediaStatusImpl;

// The GUI side of a social-media plug-in: posts recommendations, runs the
// two-step login, counts and lists recommenders, and hands the plug-in's
// reports to its status notifier as values. Reports arrive on the
// plug-in's thread; the authorisation dialog is shown on the GUI thread.
class SocialMediaPluginHandler : public AbstractPluginHandler,
                                 public SocialMediaPluginListener,
                                 public SocialMediaHandlerServant
{
    Q_OBJECT

public:
    SocialMediaPluginHandler(const QByteArray &dataDirectory, const QByteArray &libraryDirectory);
    ~SocialMediaPluginHandler() override;

    void stop() override;
    QList<AbstractNotifier *> *getNotifiers() override { return &m_notifiers; }

    int addSocialMediaPlugin(SocialMediaPlugin *plugin);
    bool initSocialMediaPlugin(int index);
    bool recommendSocialMedia(Plugin *plugin, AvContent *content);
    bool startSocialMediaLogin(Plugin *plugin, const std::string &text);
    bool finalizeSocialMediaLogin(Plugin *plugin, const std::string &code);
    QList<SocialMediaRecommendation> getRecommendations(AvContent *content) override;
    virtual int getRecommendationCount(AvContent *content);
    // The plug-ins served, in the order added.
    virtual std::vector<SocialMediaPlugin *> plugins() const { return m_plugins; }
    bool isActive() const { return m_active; }
    NtfSocialMediaStatusImpl *statusNotifier() const { return m_status; }

    // SocialMediaPluginListener
    void notifyMessagesReceived(Plugin *plugin, std::vector<Message *> messages) override;
    void notifyStatusUpdated(Plugin *plugin, MessagePostStatus *status) override;
    void notifyRecommendationsFetched(Plugin *plugin, std::vector<Recommender *> recommenders) override;
    void notifyLoginFirstStepCompleted(Plugin *plugin, std::string text, bool success) override;
    void notifyUserLoggedIn(Plugin *plugin, std::string first, std::string second) override;
    void notifyUserLoggedOut(Plugin *plugin, std::string text) override;
    std::string obtainUserAuthorization(std::string url) override;

    // SocialMediaHandlerServant: what the status notifier calls.
    void recommendSocialMedia(void *plugin, AvContent *content) override;
    void startSocialMediaLogin(void *plugin, const std::string &text) override;
    void finalizeSocialMediaLogin(void *plugin, const std::string &text) override;
    QList<void *> getSocialMediaPlugins() override;
    std::string pluginName(void *plugin) override;
    bool isAvailable(void *plugin) override;
    std::string userId(void *plugin) override;
    std::string userText(void *plugin) override;
    MediaObject *currentObject(MediaList *list) override;
    MediaObject *listAsObject(MediaList *list) override;
    AvContent *avContent(MediaObject *object) override;

private:
    // A question from a plug-in's thread, answered on the GUI thread.
    struct AuthorizationRequest
    {
        std::string url;
        std::string code;
        bool answered = false;
        std::mutex lock;
        std::condition_variable done;
    };
    Q_INVOKABLE void answerAuthorizations();
    static void answer(AuthorizationRequest &request, const std::string &code);

    SocialMediaPlugin *known(const void *plugin) const;
    SocialMediaRecommendation recommendationOf(Plugin *plugin, const Recommender *recommender) const;
    static QString nameOf(Plugin *plugin);
    std::string askForAuthorization(const std::string &url);

    std::atomic<bool> m_active{false};
    std::vector<SocialMediaPlugin *> m_plugins;
    QByteArray m_dataDirectory;
    QByteArray m_libraryDirectory;
    QString m_iconDirectory;
    const QString m_iconSuffix = QStringLiteral("_icon_32x32.png");
    QList<AbstractNotifier *> m_notifiers;
    NtfSocialMediaStatusImpl *m_status = nullptr;
    std::mutex m_questionsLock;
    std::deque<std::shared_ptr<AuthorizationRequest>> m_questions;
    // Set by stop, under m_questionsLock: later questions get an empty code.
    bool m_questionsClosed = false;
};
