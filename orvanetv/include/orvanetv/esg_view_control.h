/*
 * Holds the state of a full-screen programme guide and turns what happens on it into actions. Play
 * requests, searches, card changes and time choices arrive through slots, and some must wait, so a
 * wanted service, the matches found and counts of unanswered searches are kept between calls. A
 * search text goes out by signal, and its matches come back separately through slot_programsFound,
 * together with the text they belong to. Stepping then moves among those stored matches.
 */
#pragma once

#include "orvanetv/abstract_view_control.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>

class CtxMainCardControl;
class ESGView;
class QGraphicsItem;
class MediaList;
class NtfBroadcastFind;
class OvProgram;
class OvService;
class OvServices;
class Properties;
class QGraphicsScene;
class SwipeGestureRecognizer;
class TimeSelectorView;

// The programme guide's screen: its view, the cards beside a programme, the
// time selector, the programme search and the actions for the controller.
class ESGViewControl : public AbstractViewControl
{
    Q_OBJECT

public:
    explicit ESGViewControl(QObject *parent = nullptr);
    ~ESGViewControl() override;

    void init() override;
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
    bool hasAllowActionChecker() override { return true; }
    // The checker is present but refuses nothing: both arguments are ignored, so a restriction on
    // actions for this screen would have to start here.
    bool allowAction(Action *, bool) override { return true; }

    // For tests and the controller.
    ESGView *view() const { return guideView; }
    CtxMainCardControl *cards() const { return cardControl; }
    QGraphicsScene *guideScene() const { return scene; }
    TimeSelectorView *timeSelectorView() const { return timeSelector; }
    // Read from a guarded pointer, so the result is null once the notifier has been destroyed.
    NtfBroadcastFind *findNotifierInUse() const { return findNotifier; }
    int pendingFindCount() const { return pendingFinds; }
    int currentMatchIndex() const { return matchIndex; }
    // Counts entries, not living programmes: if five matches were stored and two have since been
    // freed, this still returns 5.
    int findResultCount() const { return findResults.size(); }
    bool isReturningFromExtras() const { return returningFromExtras; }

signals:
    void signal_newProgramsFind(QString text);

public slots:
    void slot_play(OvService *service);
    void slot_backButtonClicked();
    void slot_esgCardControlHideTimeOut();
    void slot_timeSelected(bool accepted);
    void slot_showProgramInfoCard(OvService *service, OvProgram *program, QRectF rect);
    void slot_hideProgramInfoCard();
    void slot_showTimeSelector();
    void slot_newFind(QString text);
    void slot_previousFind();
    void slot_nextFind();
    void slot_closeFind();
    void slot_actionReceived(Action *action);
    void slot_programsFound(QList<OvProgram *> programs, QString text);
    void slot_controlCardVisibilityStateChanged();
    void slot_primeTimeDateChanged();
    void slot_menucard_extras_btn_pressed(MediaList *list, MediaObject *object);

private:
    void setupCards();
    void setFindNotifier(NtfBroadcastFind *notifier);
    // Leaving out the object passes null, for action types that concern no media object.
    void emitAction(int type, MediaObject *object = nullptr);
    bool handleOwnAction(Action *action);
    bool stepFind(bool forward);
    // The result holds plain pointers without the guard that findResults gives, so use it at once
    // and don't keep it across guide updates.
    QList<OvProgram *> liveFindResults() const;
    void applyBlur();
    bool cardVisible() const;
    bool cardShown() const;
    void hideAllCards();
    QGraphicsItem *cardHost(int key) const;

    ESGView *guideView = nullptr;
    QGraphicsScene *scene = nullptr;
    CtxMainCardControl *cardControl = nullptr;
    TimeSelectorView *timeSelector = nullptr;
    SwipeGestureRecognizer *swipeRecognizer = nullptr;
    Properties *guideProperties = nullptr;
    bool compositeRendering = false;
    OvServices *services = nullptr;
    QGraphicsView *fullScreenView = nullptr;
    // Guide updates may free services and programmes while a play request
    // or the matches wait.
    QPointer<OvService> pendingService;
    // A freed programme turns its entry null but the entry stays, so positions don't shift: with
    // three matches and the middle one freed, entry 1 reads null and the last is still entry 2.
    // Check an entry for null before using it.
    QList<QPointer<OvProgram>> findResults;
    int matchIndex = 0;
    // Starts at -1, which no list position can have, so 0 remains free to mean the first match.
    int firstFailedIndex = -1;
    // A count and not a flag, so that several searches can be outstanding at once.
    int pendingFinds = 0;
    // Answers to finds asked before find was closed: dropped on arrival.
    int staleFinds = 0;
    QPointer<NtfBroadcastFind> findNotifier;
    bool returningFromExtras = false;
    bool streamingAvailable = false;
};
