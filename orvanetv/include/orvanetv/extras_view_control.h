/*
 * Runs the extras screen: it takes one media object, picks the view and page that suit it, and
 * fills a second tab and a bottom strip with related videos. Choices made in the strip and swipes
 * on the related page arrive in the same controller, which keeps the two in step. Requests for
 * recommendations go out by signal and are answered later through a slot, so the screen must cope
 * with answers that come after the item has changed. Views, pages and the current item are shared
 * by nearly all of these paths.
 */
#pragma once

#include "orvanetv/abstract_view_control.h"
#include "orvanetv/social_media_recommendation.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QTimer>

class ExtrMediaInfoPage;
class ExtrRelatedVideosPage;
class ExtrasView;
class FullScreenView;
class MediaList;
class MediaObjectBar;
class NtfSocialMediaStatus;
class NtfStreaming;
class Properties;
class QGraphicsScene;

// The extras screen: information about a programme, scheduling, clip,
// recording or playlist in one of two tabbed views, videos related to it
// in a shared tab with a strip along the bottom, and who recommended it.
class ExtrasViewControl : public AbstractViewControl
{
    Q_OBJECT

public:
    explicit ExtrasViewControl(QObject *parent = nullptr);
    ~ExtrasViewControl() override;

    void setMediaObject(MediaObject *object);

    void init() override;
    // The media groups are ignored, because this screen gets its content one object at a time
    // through setMediaObject.
    void setMediaListGroup(QList<MediaListGroup *> *) override {}
    void configurationUpdated(const QList<BasePluginCfgObject *> &configurations) override;
    void handleAction(Action *action) override;
    void start(QGraphicsView *view, bool playing) override;
    void stop() override;
    void open() override {}
    void reset(bool full) override;
    void setPlaybackWidget(QWidget *) override {}
    bool coversPicture() const override { return true; }
    void showPlayback(MediaObject *, int) override {}
    void resize(int width, int height) override;
    void loadSettings(QSettings *) override {}

    // For tests and screenshots.
    QGraphicsScene *scene() const { return m_scene; }
    ExtrasView *programView() const { return m_programView; }
    ExtrasView *clipView() const { return m_clipView; }
    ExtrasView *currentView() const { return m_currentView; }
    ExtrMediaInfoPage *programPage() const { return m_programPage; }
    ExtrMediaInfoPage *clipPage() const { return m_clipPage; }
    ExtrMediaInfoPage *currentPage() const { return m_currentPage; }
    ExtrRelatedVideosPage *relatedPage() const { return m_relatedPage; }
    MediaObjectBar *relatedBar() const { return m_relatedBar; }
    // The timer is a member held by value, so the pointer is valid only as long as the controller
    // and must not be deleted.
    QTimer *maskTimer() { return &m_maskTimer; }
    bool isMaskMode() const { return m_maskMode; }
    bool isActive() const { return m_active; }
    bool isSocialPresent() const { return m_socialPresent; }

signals:
    void signal_getSocialMediaRecommendationsForProgram(MediaList *list, MediaObject *object);
    // Declared for the social-media plug-ins' dialogs; nothing sends them yet.
    void signal_recommendSocialMedia(void *plugin, MediaList *list, MediaObject *object);
    void signal_startSocialMediaLogin(void *plugin, QString text);
    void signal_finalizeSocialMediaLogin(void *plugin, QString text);
    void signal_getLoadedSocialMediaPlugins();

public slots:
    void slot_closeButtonClicked();
    void slot_recommendationMessageReceived(QString a, QString b, QString c);
    void slot_loginFirstStepCompleted(void *plugin, QString a, QString b, bool done);
    void slot_userLoggedIn(void *plugin, QString a, QString b, QString c);
    void slot_userLoggedOut(void *plugin, QString a, QString b);
    void slot_socialMediaPluginLoaded(void *plugin, QString name, bool available, QString userId, QString userText);
    // The list and object come back with the recommendations, so an answer for the main item can
    // be told from one for a related clip, and a late one from a current one.
    void slot_notifySocialMediaRecommendations(MediaList *list, MediaObject *object,
                                               QList<SocialMediaRecommendation> recommendations);

private slots:
    void slot_relatedContentUpdated();
    void slot_itemSelected(MediaList *list, MediaObject *object);
    void slot_selectedItemClicked(MediaList *list, MediaObject *object);
    void slot_visibilityChanged();
    // The page arrives as a plain QWidget, so it is identified by comparing its address with the
    // pages held here.
    void slot_pageChanged(QWidget *page);
    void slot_selectPrevious();
    void slot_selectNext();

private:
    bool setOverlayVisible(MediaObjectBar *bar, bool show);
    void raiseRelatedBar();
    void playChosenRelatedClip();
    void askRelatedRecommendations();
    void connectSocialNotifier(NtfSocialMediaStatus *notifier);
    void clearPages();

    Properties *m_properties;
    bool m_maskMode = true;
    bool m_active = false;
    QTimer m_maskTimer;
    ExtrasView *m_programView = nullptr;
    ExtrasView *m_clipView = nullptr;
    // Goes with m_currentPage: the two must change together, programme view with programme page or
    // clip view with clip page, or content would land on a page that isn't showing.
    ExtrasView *m_currentView = nullptr;
    ExtrMediaInfoPage *m_programPage = nullptr;
    ExtrMediaInfoPage *m_clipPage = nullptr;
    ExtrMediaInfoPage *m_currentPage = nullptr;
    // One page serves both views, and a widget can have only one parent, so it has to leave one
    // view through removeTab before addTab puts it into the other.
    ExtrRelatedVideosPage *m_relatedPage = nullptr;
    // Kept beside the general view because slot_handleMask exists only on FullScreenView, while
    // start accepts any QGraphicsView. Both pointers turn null if the view is destroyed first.
    QPointer<FullScreenView> m_fullScreenView;
    QPointer<QGraphicsView> m_graphicsView;
    QGraphicsScene *m_scene = nullptr;
    QPointer<NtfStreaming> m_streamingNotifier;
    // Destroyed notifiers leave null entries behind, so a loop over the list must skip those.
    QList<QPointer<NtfSocialMediaStatus>> m_socialNotifiers;
    bool m_broadcastPresent = false;
    MediaObjectBar *m_relatedBar = nullptr;
    // Object and list are guarded separately, so one can turn null while the other is still alive;
    // test both before using them as a pair.
    QPointer<MediaObject> m_currentObject;
    QPointer<MediaList> m_currentList;
    // Not recursive: a thread that locks it twice blocks itself, so code holding it must not call,
    // or emit a directly connected signal into, anything that takes it again.
    QMutex m_mutex;
    bool m_socialPresent = false;
};
