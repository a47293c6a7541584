/*
 * Stands between the recordings table and the controller. The view's signals for playing, showing
 * or hiding a card and timed recording have slots with matching arguments here, and emitAction
 * turns a type and an optional object into a request to the controller. Cards are built by kind
 * through a virtual method, so a subclass can supply others. Groups and the graphics view are held
 * by QPointer and read as null once destroyed.
 */
#pragma once

#include "orvanetv/abstract_view_control.h"
#include "orvanetv/media_list_group.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRectF>

class CtxMainCardControl;
class MediaList;
class Properties;
class QGraphicsScene;
class QGraphicsWidget;
class RecView;
class RecordTimedView;
class SwipeGestureRecognizer;

// The recordings and timers screen: the table view, the card pair of a
// chosen entry and the timed-recording dialog in one scene. Requests of
// the view and the cards reach the controller as new actions.
class RecViewControl : public AbstractViewControl
{
    Q_OBJECT

public:
    RecViewControl();
    ~RecViewControl() override;

    // Being separate from the constructor matters for createCard: C++ does not dispatch a virtual
    // call to a subclass while the base is being constructed, so cards built there would bypass an
    // override.
    void init() override;
    // The class has no field for the list itself, only guarded pointers for single groups.
    void setMediaListGroup(QList<MediaListGroup *> *groups) override;
    void configurationUpdated(const QList<BasePluginCfgObject *> &configurations) override;
    void handleAction(Action *action) override;
    void start(QGraphicsView *view, bool playing) override;
    void stop() override;
    void open() override {}
    void reset(bool drop) override;
    void setPlaybackWidget(QWidget *) override {}
    bool coversPicture() const override { return true; }
    void showPlayback(MediaObject *, int) override {}
    void resize(int width, int height) override;
    void loadSettings(QSettings *) override {}
    virtual void showSchedulings(bool schedulings);

    // The kinds of card the screen builds.
    enum CardKind { RecordingMenu, ActiveRecordingMenu, SchedulingMenu, RecordingInfo, SchedulingInfo };

    // For the controller's tests and screenshots.
    RecView *recView() const { return m_view; }
    RecordTimedView *timedRecordView() const { return m_timedView; }
    QGraphicsScene *scene() const { return m_scene; }
    CtxMainCardControl *cardControl() const { return m_cards; }
    MediaListGroup *servicesGroup() const { return m_servicesGroup; }
    bool isCompositing() const { return m_compositing; }
    QGraphicsWidget *shownMenuCard() const { return m_shownMenu; }
    QGraphicsWidget *shownInfoCard() const { return m_shownInfo; }

public slots:
    void slot_backButtonClicked();
    void slot_searchButtonClicked();
    void slot_play(MediaObject *object);
    void slot_showProgramInfoCard(MediaList *list, MediaObject *object, QRectF cell);
    void slot_hideProgramInfoCard();
    void slot_actionReceived(Action *action);
    void slot_controlCardVisibilityStateChanged();
    void slot_showTimedRecord();
    void slot_menucard_extras_btn_pressed(MediaList *list, MediaObject *object);
    void slot_closeTimedRecView();
    void slot_editRecordingButtonPressed(MediaList *list, MediaObject *object);

protected:
    // One card from the card factory on the menu-and-information host; the
    // timers' menu card also carries the edit button.
    virtual QGraphicsWidget *createCard(CardKind kind);

private:
    // The default null serves requests that concern no entry, such as going back.
    void emitAction(int type, MediaObject *object = nullptr);
    void setCardPair(MediaObject *object);
    void logButtonCentres(QGraphicsWidget *host, const QPoint &at) const;
    bool anyCardHostVisible() const;

    CtxMainCardControl *m_cards = nullptr;
    Properties *m_properties = nullptr;
    RecView *m_view = nullptr;
    QPointer<QGraphicsView> m_graphicsView;
    QGraphicsScene *m_scene = nullptr;
    QPointer<MediaListGroup> m_recordingsGroup;
    QPointer<MediaListGroup> m_schedulingsGroup;
    QPointer<MediaListGroup> m_servicesGroup;
    QGraphicsWidget *m_recordingMenu = nullptr;
    QGraphicsWidget *m_activeRecordingMenu = nullptr;
    QGraphicsWidget *m_recordingInfo = nullptr;
    QGraphicsWidget *m_schedulingMenu = nullptr;
    QGraphicsWidget *m_schedulingInfo = nullptr;
    // A card deleted elsewhere turns its entry null but does not remove it: with three entries and
    // one card gone the size is still 3, so loops have to skip nulls.
    QList<QPointer<QGraphicsWidget>> m_unusedCards;
    QGraphicsWidget *m_shownMenu = nullptr;
    QGraphicsWidget *m_shownInfo = nullptr;
    RecordTimedView *m_timedView = nullptr;
    bool m_compositing = false;
    SwipeGestureRecognizer *m_swipe = nullptr;
};
