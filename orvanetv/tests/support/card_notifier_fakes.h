#pragma once
// Notifier doubles for the card controls: each records what the cards ask
// of it, and tests emit its signals directly.

#include "orvanetv/notifiers.h"
#include "orvanetv/plugin_cfg_object.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <vector>

namespace orvane_test {

class FakeRecorderNtf : public NtfRecorder
{
public:
    bool isRecorderAvailable() override { return true; }
    void requestTimedRecord(QString, ulong, ulong, MediaList *) override {}
    void requestRecord(MediaList *, MediaObject *) override {}
    void requestModifyScheduling(ClipObject *, ulong, ulong, QString) override {}
    void requestTimeShift(MediaObject *) override {}
    void requestRecordStop(MediaList *, MediaObject *) override {}
};

// Answers language requests at once, as the real notifier does.
class FakeSettingsNtf : public NtfSettingsImpl
{
public:
    QString currentAudioLanguage() override { return currentAudio; }
    void requestAudioLanguages() override { emit signal_audioLanguagesReceived(audio); }
    QString currentSubtitleLanguage() override { return currentSubtitle; }
    void requestSubtitleLanguages() override { emit signal_subtitleLanguagesReceived(subtitles); }
    void slot_audioLanguageSelected(QString language) override { audioChoices << language; }
    void slot_subtitleLanguageSelected(QString language) override { subtitleChoices << language; }

    QStringList audio;
    QStringList subtitles;
    QString currentAudio;
    QString currentSubtitle;
    QStringList audioChoices;
    QStringList subtitleChoices;
};

// Configuration objects of one kind with the notifiers given; owns both.
class ConfigSet
{
public:
    AbstractPluginCfgObject *add(int kind, std::initializer_list<AbstractNotifier *> notifiers)
    {
        auto config = std::make_unique<BasePluginCfgObject>();
        config->setType(kind);
        for (AbstractNotifier *notifier : notifiers) {
            config->addNotifier(notifier);
            owned.emplace_back(notifier);
        }
        configs << config.get();
        objects.push_back(std::move(config));
        return configs.last();
    }

    QList<AbstractPluginCfgObject *> configs;

private:
    std::vector<std::unique_ptr<BasePluginCfgObject>> objects;
    std::vector<std::unique_ptr<AbstractNotifier>> owned;
};

} // namespace orvane_test

#include "orvanetv/clip_object.h"
#include "orvanetv/playlist_object.h"

namespace orvane_test {

// A clip with a title of its own (no catalogue item).
class TitledClip : public ClipObject
{
public:
    explicit TitledClip(const QString &name) : title(name) {}
    QString getTitle() override { return title; }
    QString title;
};

// A playlist of the given role that deletes its objects with itself.
class TestPlaylist : public PlaylistObject
{
public:
    explicit TestPlaylist(int playlistRole = ROLE_RELATED) { role = playlistRole; }
    ~TestPlaylist() override { clear(); }
    int getObjectType() override { return TYPE_PLAYLIST; }
    QString getTitle() override { return QStringLiteral("Related"); }
};

// Records searches; answers playlistsByRole from its own list.
class FakeStreamingNtf : public NtfStreaming
{
public:
    void updatePlaylists() override {}
    PlaylistObject *searchClips(MediaList *, MediaObject *object, int role) override
    {
        relatedOf.append({object, role});
        return nullptr;
    }
    PlaylistObject *searchClipsByKeywords(QStringList keywords, int role) override
    {
        searches.append({keywords, role});
        return nullptr;
    }
    QList<PlaylistObject *> playlistsByRole(int role) override
    {
        roles << role;
        return role == PlaylistObject::ROLE_RELATED ? related : QList<PlaylistObject *>();
    }
    void refreshPlaylists() override {}

    QList<QPair<QStringList, int>> searches;
    QList<QPair<MediaObject *, int>> relatedOf;
    QList<int> roles;
    QList<PlaylistObject *> related;
};

} // namespace orvane_test

namespace orvane_test {

// Answers plug-in and recommendation requests at once, as the real
// notifier does, and records what the cards ask of it.
class FakeSocialNtf : public NtfSocialMediaStatus
{
public:
    struct Plugin
    {
        void *id;
        QString name;
        bool loggedIn;
        QString user;
    };

    void answerPlugins() { slot_getLoadedSocialMediaPlugins(); }
    int receiversOfLoginStep() { return receivers(SIGNAL(signal_loginFirstStepCompleted(void *, QString, QString, bool))); }

    QList<Plugin> plugins;
    QList<SocialMediaRecommendation> recommendations;
    QList<void *> recommendedVia;
    QList<QPair<void *, QString>> loginsStarted;
    QList<QPair<void *, QString>> loginsFinished;
    QList<QPair<MediaList *, MediaObject *>> asked;
    // Answer for another pair than the one asked for.
    MediaObject *answerFor = nullptr;

protected:
    void slot_recommendSocialMedia(void *plugin, MediaList *, MediaObject *) override { recommendedVia << plugin; }
    void slot_startSocialMediaLogin(void *plugin, QString text) override { loginsStarted.append({plugin, text}); }
    void slot_finalizeSocialMediaLogin(void *plugin, QString text) override { loginsFinished.append({plugin, text}); }
    void slot_getLoadedSocialMediaPlugins() override
    {
        for (const Plugin &plugin : plugins)
            emit signal_socialMediaPluginLoaded(plugin.id, plugin.name, plugin.loggedIn, plugin.user, QString());
    }
    void slot_getSocialMediaRecommendationsForProgram(MediaList *list, MediaObject *object) override
    {
        asked.append({list, object});
        if (!recommendations.isEmpty())
            emit signal_notifySocialMediaRecommendations(list, answerFor ? answerFor : object, recommendations);
    }
};

} // namespace orvane_test
