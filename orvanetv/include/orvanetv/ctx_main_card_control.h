#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

class AbstractPluginCfgObject;
class Action;
class ButtonBase;
class CtxBaseCardControl;
class CtxMenuInfoCardCtrl;
class CtxNotificationCardControl;
class CtxRecommendationCardCtrl;
class CtxRelatedContentCardCtrl;
class CtxSettingsCardCtrl;
class MediaList;
class MediaListGroup;
class MediaObject;
class NtfRecorder;
class QGraphicsWidget;

// The one object through which a full-screen view uses cards: owns the card
// controls, files them under card-type keys, stacks them, follows the
// plug-in notifiers and turns card buttons into actions for the view.
class CtxMainCardControl : public QObject
{
    Q_OBJECT

public:
    enum CardType {
        NOTIFICATION_CARD = 1,
        RECOMMENDATION_CARD = 2,
        RELATED_CONTENT_CARD = 3,
        MENU_INFO_CARD = 4,
        SETTINGS_CARD = 6
    };
    enum SettingsKind { AUDIO_LANGUAGES = 1, SUBTITLE_LANGUAGES = 2 };

    CtxMainCardControl();
    ~CtxMainCardControl() override;

    void init(bool animated);
    void configurationUpdated(const QList<AbstractPluginCfgObject *> &configs);
    bool hasRecorder() const { return m_hasRecorder; }
    bool hasSocialMedia() const { return m_hasSocialMedia; }
    bool hasBroadcast() const { return m_hasBroadcast; }
    bool isInitialised() const { return m_initialised; }

    void setMediaListGroup(const QList<MediaList *> &groups);
    void setNavigationGroup(MediaListGroup *group);
    void setCurrentObject(MediaList *list, MediaObject *object);
    void clearCurrentObject();
    void setMenuCard(QGraphicsWidget *card, bool swipe);
    void setInfoCard(QGraphicsWidget *card, bool swipe);
    void setSwipeAxesSwapped(bool swapped);
    void setBackgroundColor(const QColor &colour);
    void setCardPos(qreal x, qreal y);
    // Where a card goes beside a table cell (cell in table coordinates, the
    // table margin-indented in the view): right of the cell when it fits
    // within the view less both margins, else left of it; centred vertically.
    static QPoint cardPosBeside(const QRectF &cell, const QSizeF &card, const QSizeF &view, int margin);
    // Places for a notice shown with the media card so that neither covers
    // the other: above the media card, else above it with the media card
    // moved down, else beside it; false when the screen has no room.
    static bool stackedPlaces(const QRectF &media, const QSizeF &notice, const QSizeF &screen, qreal gap,
                              QPointF *mediaAt, QPointF *noticeAt);
    // Both place the cards for a new screen; when the scale changed, the
    // media cards are asked anew by signal_mediaCardsOutOfScale.
    void updateGeometry();
    // The cards drawn at the current scale where they stand (see CtxBaseCardControl::sizeRatio).
    void followScale();

    // The host view of a card type, to put into the screen's scene; null
    // for a type without a control.
    QGraphicsWidget *cardView(int key) const;
    // Timeouts: 0 the card's fade-out time, -1 its long time, -2 none,
    // above 0 milliseconds.
    void showCard(int key, int timeout);
    void hideCard(int key);
    void hideOtherCards(int key);
    void hideAllCards();
    bool isCardVisible() const;
    bool isCardShown() const;
    void handleAction(Action *action);
    // Offers the action to a notification that asks a question, ahead of
    // everything behind it; true when the question took it.
    bool answerQuestion(Action *action);
    void raiseCards();

    void showNotification(const QString &title, const QString &heading, const QString &text, int timeout,
                          bool showCancel, bool showOk, bool showIcon, const QString &cancelText,
                          const QString &okText);
    void showSettingsCard(int kind);

    // The registry in key order.
    QList<int> cardTypes() const { return m_controls.keys(); }
    CtxBaseCardControl *control(int key) const { return m_controls.value(key); }
    CtxMenuInfoCardCtrl *menuInfoControl() const { return m_menuInfoControl; }
    CtxNotificationCardControl *notificationControl() const { return m_notificationControl; }
    CtxRecommendationCardCtrl *recommendationControl() const { return m_recommendationControl; }
    CtxRelatedContentCardCtrl *relatedContentControl() const { return m_relatedContentControl; }
    CtxSettingsCardCtrl *settingsControl() const { return m_settingsControl; }
    NtfRecorder *recorderNotifier() const;
    MediaList *servicesGroup() const;
    MediaList *playlistGroup() const;
    MediaList *currentList() const;
    MediaObject *currentObject() const;

signals:
    void signal_visibilityChanged();
    void signal_cardVisibilityStateChanged();
    void signal_selectionChanged(MediaList *list, MediaObject *object);
    void signal_extrasButtonPressed(MediaList *list, MediaObject *object);
    void signal_editRecordingButtonPressed(MediaList *list, MediaObject *object);
    void signal_updateIndicators(int signalLevel, int batteryLevel, bool locked);
    void signal_notificationResponse(bool accepted);
    // The receiver owns the action.
    void signal_handleAction(Action *action);
    // The media card pair was built at another scale than the screen's: the
    // view installs a pair built now, which takes the place of the shown one.
    void signal_mediaCardsOutOfScale();

public slots:
    void slot_notify(QString title, QString heading, QString text);
    void slot_buttonClicked(ButtonBase *button, MediaList *list, MediaObject *object);
    void slot_recommendersButtonClicked(MediaList *list, MediaObject *object);
    void slot_statisticsUpdate(quint32 frequency, quint32 bandwidth, bool locked, quint32 quality,
                               quint32 batteryLevel);

protected slots:
    void slot_notificationResponse(bool accepted);
    void slot_visibilityChanged();
    void slot_reminderEvent(MediaObject *object);
    void slot_selectionChanged(MediaList *list, MediaObject *object);
    void slot_recorderError(QString title, QString heading, QString text);

private:
    QList<CtxBaseCardControl *> ownedControls() const;
    // True when the view was asked for a new pair.
    bool remakeMediaCardsOutOfScale();
    void connectBroadcast(AbstractPluginCfgObject *config);
    void recordButtonClicked(MediaList *list, MediaObject *object);
    void emitAction(int type, MediaList *list, MediaObject *object);
    void raiseHost(CtxBaseCardControl *control, qreal z);
    void keepCardsApart();

    CtxRelatedContentCardCtrl *m_relatedContentControl = nullptr;
    CtxMenuInfoCardCtrl *m_menuInfoControl = nullptr;
    CtxNotificationCardControl *m_notificationControl = nullptr;
    CtxRecommendationCardCtrl *m_recommendationControl = nullptr;
    CtxSettingsCardCtrl *m_settingsControl = nullptr;
    QMap<int, CtxBaseCardControl *> m_controls;
    bool m_hasBroadcast = false;
    bool m_hasSocialMedia = false;
    bool m_hasRecorder = false;
    bool m_initialised = false;
    QPointer<NtfRecorder> m_recorderNotifier;
    QPointer<MediaList> m_servicesGroup;
    QPointer<MediaList> m_playlistGroup;
    QPointer<MediaList> m_currentList;
    QPointer<MediaObject> m_currentObject;
};
