#pragma once

#include "orvanetv/ctx_abstract_card.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QMutex>
#include <QPointer>
#include <QTimer>

class MediaList;
class MediaObject;
class OvProgram;
class ProgressInfoArea;
class QGraphicsGridLayout;
class SwipeGestureRecognizer;
class UITextArea;

// What a programme card says about its programme: the name in up to two
// lines, "start - end (duration)" and a progress line (a bar while on air,
// a starts-in badge before). A one-second timer keeps a programme's progress
// current while the area is visible; otherwise the timer stands still. A
// swipe on the area is the card's swipe; a tap flips the card.
class CtxProgramInfoArea : public CtxCardMediaWidget
{
    Q_OBJECT

public:
    // A title too wide for one line: the first line ends after a whole word
    // or hyphen, the rest is elided to one line.
    struct FittedTitle
    {
        QString first;
        QString rest;
    };

    explicit CtxProgramInfoArea(QGraphicsWidget *parent = nullptr);
    ~CtxProgramInfoArea() override;

    void buildLayout() override;
    void setMediaObject(MediaList *list, MediaObject *object) override;
    void clearMediaObject() override;
    void handleAction(Action *) override {}

    void updateProgress(OvProgram *program);
    void updateTimeText(OvProgram *program);

    static FittedTitle fitTitle(const QString &title, const QFontMetricsF &metrics, int textWidth);

    UITextArea *nameText() const { return m_name; }
    UITextArea *timeText() const { return m_time; }
    ProgressInfoArea *progressArea() const { return m_progress; }
    QTimer *timer() { return &m_timer; }
    int textWidth() const { return m_textWidth; }
    QString timeFormat() const { return m_timeFormat; }
    // The last values handed to the progress line; -2 before the first.
    int progressSeconds() const { return m_progressSeconds; }
    int progressPercent() const { return m_progressPercent; }
    // Whether the progress label has the on-air look (else the starts-in).
    bool progressOnAir() const { return m_progressOnAir; }

public slots:
    void slot_timeout();
    void slot_swipeEvent(SwipeGesture *gesture, QObject *watched);
    void slot_changePageClicked(bool checked);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *) override {}
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setProgress(int seconds, int percent, bool onAir);
    void followTimer();
    void followTimer(bool shown);
    static OvProgram *asProgram(MediaObject *object);

    UITextArea *m_name = nullptr;
    UITextArea *m_time = nullptr;
    ProgressInfoArea *m_progress = nullptr;
    QGraphicsGridLayout *m_layout = nullptr;
    QGraphicsGridLayout *m_inner = nullptr;
    SwipeGestureRecognizer *m_recognizer = nullptr;
    QFontMetricsF m_nameMetrics;
    QFont m_nameFont, m_timeFont, m_currentFont, m_untilFont;
    QColor m_nameColour, m_timeColour, m_currentColour, m_untilColour;
    int m_textWidth = 0;
    QString m_timeFormat;
    QPointer<MediaList> m_list;
    QPointer<MediaObject> m_object;
    QTimer m_timer;
    QMutex m_mutex;
    int m_infoHeight = 70;
    int m_progressHeight = 26;
    int m_componentMargin = 4;
    int m_nameHeight = 50;
    int m_margin = 4;
    int m_progressSeconds = -2;
    int m_progressPercent = -2;
    bool m_progressOnAir = true;
};

// What a clip or recording card says about its object: name, uploader (for
// recordings and timers their service and start), view count (not for
// recordings and timers) and duration.
class CtxClipInfoArea : public CtxCardMediaWidget
{
    Q_OBJECT

public:
    explicit CtxClipInfoArea(QGraphicsWidget *parent = nullptr);
    ~CtxClipInfoArea() override;

    void buildLayout() override;
    void setMediaObject(MediaList *list, MediaObject *object) override;
    void clearMediaObject() override;
    void handleAction(Action *) override {}

    UITextArea *nameText() const { return m_name; }
    UITextArea *uploaderText() const { return m_uploader; }
    UITextArea *viewCountText() const { return m_viewCount; }
    UITextArea *durationText() const { return m_duration; }
    int viewCount() const { return m_viewCountValue; }
    QString duration() const { return m_durationValue; }
    int textWidth() const { return m_textWidth; }

    // "Service, Mon 10 Jun 20:15": where and when a recording or timer is.
    static QString serviceAndStartText(MediaObject *object, const QString &timeFormat);

public slots:
    void slot_swipeEvent(SwipeGesture *gesture, QObject *watched);
    void slot_changePageClicked(bool checked);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *) override {}
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    void showDuration(const QString &duration);
    void showViewCount();

    UITextArea *m_name = nullptr;
    UITextArea *m_uploader = nullptr;
    UITextArea *m_viewCount = nullptr;
    UITextArea *m_duration = nullptr;
    QGraphicsGridLayout *m_layout = nullptr;
    QGraphicsGridLayout *m_inner = nullptr;
    SwipeGestureRecognizer *m_recognizer = nullptr;
    QFontMetricsF m_nameMetrics;
    QFont m_nameFont, m_timeFont;
    QColor m_nameColour, m_timeColour;
    QString m_durationValue = QStringLiteral("00:00:00");
    QString m_timeFormat;
    int m_viewCountValue = 0;
    int m_textWidth = 0;
    int m_infoHeight = 70;
    int m_progressInfoHeight = 26;
    int m_componentMargin = 4;
    int m_margin = 4;
};
