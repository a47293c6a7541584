/*
 * Stands between the search view and the streaming side, and turns what each reports into slot
 * calls. The view's signals for back, new text and play have slots of matching signatures here;
 * further slots take playlist and contained-list updates. Notifier and group each have their own
 * connect and disconnect step, so one can be exchanged without touching the other.
 */
#pragma once

#include "orvanetv/abstract_view_control.h"

#include <QMutex>
#include <QPointer>
#include <QStringList>

class ClipObject;
class MediaList;
class NtfStreaming;
class PlaylistGroup;
class PlaylistObject;
class QGraphicsScene;
class SearchView;

// The catalogue search screen: a new text becomes one query of the
// streaming plug-in, whose result playlist the view lists; a chosen clip
// reaches the controller as a play action.
class SearchViewControl : public AbstractViewControl
{
    Q_OBJECT

public:
    explicit SearchViewControl(QObject *parent = nullptr);
    ~SearchViewControl() override;

    void init() override {}
    void setMediaListGroup(QList<MediaListGroup *> *groups) override;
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
    SearchView *searchView() const { return m_view; }
    QGraphicsScene *scene() const { return m_scene; }
    NtfStreaming *streamingNotifier() const;
    PlaylistGroup *playlistGroup() const;
    bool isActive() const { return m_active; }

public slots:
    void slot_backButtonClicked();
    void slot_newSearch(QString text);
    void slot_searchResultsUpdated();
    void slot_previewImageLoaded(PlaylistObject *playlist, ClipObject *clip);
    // Overloaded like the view's signal_play, so a connect by member pointer must name the
    // argument type to pick one.
    void slot_play(PlaylistObject *playlist);
    void slot_play(ClipObject *clip);
    void slot_streamingPlaylistUpdated(MediaList *list);
    void slot_containedListUpdated(MediaListGroup *group, MediaList *list);

private:
    void connectNotifier();
    void disconnectNotifier();
    void connectGroup();
    void disconnectGroup();
    void emitPlay(MediaObject *object);

    SearchView *m_view = nullptr;
    QGraphicsScene *m_scene = nullptr;
    // These three become null by themselves when their object is destroyed, so test them before
    // use; the plain view and scene pointers above give no such sign.
    QPointer<QGraphicsView> m_graphicsView;
    QPointer<NtfStreaming> m_notifier;
    QPointer<PlaylistGroup> m_group;
    QStringList m_keywords;
    bool m_active = false;
    // Not recursive: a method that holds it must not call another that locks it, or the thread
    // blocks itself.
    QMutex m_mutex;
};
