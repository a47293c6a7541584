#pragma once

#include "orvanetv/ctx_abstract_card.h"

#include <QPointer>

class IndicatorArea;
class MediaList;
class MediaObject;
class QGraphicsGridLayout;
class TextIconButton;
class UITextArea;

// The bottom row of a media card: a recommend button with the number of
// recommendations when the object has any, else the battery and signal
// levels that the card control feeds in.
class CtxRecommendationBottomArea : public CtxCardMediaWidget
{
    Q_OBJECT

public:
    explicit CtxRecommendationBottomArea(QGraphicsWidget *parent = nullptr);

    // Shows the pair of the current state (recommendations or status).
    void buildLayout() override;
    void setMediaObject(MediaList *list, MediaObject *object) override;
    void clearMediaObject() override;
    void handleAction(Action *) override {}

    int recommendationCount() const { return m_recommendationCount; }
    TextIconButton *recommendButton() const { return m_recommendButton; }
    UITextArea *countText() const { return m_countText; }
    IndicatorArea *batteryIndicator() const { return m_battery; }
    IndicatorArea *signalIndicator() const { return m_signal; }
    QGraphicsGridLayout *gridLayout() const { return m_layout; }

public slots:
    void slot_recommendersClicked();
    // A signal of 45 or less without lock shows as no signal.
    void slot_updateIndicators(int signalLevel, int batteryLevel, bool locked);

signals:
    void signal_recommendersClicked(MediaList *list, MediaObject *object);

private:
    void placePair(QGraphicsLayoutItem *left, QGraphicsLayoutItem *right);

    TextIconButton *m_recommendButton = nullptr;
    UITextArea *m_countText = nullptr;
    int m_recommendationCount = 0;
    // Guarded: a click may come after either is gone.
    QPointer<MediaList> m_list;
    QPointer<MediaObject> m_object;
    IndicatorArea *m_battery = nullptr;
    IndicatorArea *m_signal = nullptr;
    QGraphicsGridLayout *m_layout = nullptr;
    int m_margin = 4;
};
