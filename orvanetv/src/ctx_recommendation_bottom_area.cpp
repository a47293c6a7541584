/*
 * Draws the strip at the foot of a media card, which shows either a recommend button with a count
 * or the battery and signal indicators, never both pairs at once. buildLayout() makes that choice
 * from the recommendation count, and placePair() puts the chosen pair into the single grid they
 * share. setMediaObject() runs it again for a new object, while slot_updateIndicators() feeds the
 * two indicators without touching the layout. A click on the button goes out as a signal with the
 * current list and object.
 */
#include "orvanetv/ctx_recommendation_bottom_area.h"

#include "ctx_media_theme.h"

#include "orvanetv/button_base.h"
#include "orvanetv/media_list.h"
#include "orvanetv/progress_indicators.h"
#include "orvanetv/text_widgets.h"

#include <QFontMetricsF>
#include <QGraphicsGridLayout>
#include <QToolButton>

namespace {

// Signal levels at or below this, while the tuner has no lock, are noise.
const int kNoSignalLevel = 45;

} // namespace

CtxRecommendationBottomArea::CtxRecommendationBottomArea(QGraphicsWidget *parent)
    : CtxCardMediaWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    m_margin = CtxMediaTheme::scaledInt("margin-size", 4);
    const int buttonHeight = CtxMediaTheme::scaledInt("bottomwidget-height", 32);
    const int icon = int(ScreenGeometryUtils::scaled(32));
    const QFont font = CtxMediaTheme::font("button-text-font", "Arial,13,0,0");
    const QColor colour = CtxMediaTheme::colour("button-text-font-color", "FFFFFF");

    m_recommendButton = new TextIconButton(QStringLiteral("icon_recommend"), CtxMediaTheme::iconsFile(),
                                           QSize(icon, icon), QSize(icon, buttonHeight), this);
    m_recommendButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_recommendButton->setFocusPolicy(Qt::NoFocus);
    m_recommendButton->toolButton()->setFocusPolicy(Qt::NoFocus);
    m_recommendButton->setContentsMargins(0, 0, 0, 0);
    m_recommendButton->setMinimumSize(icon, buttonHeight);
    m_recommendButton->setPreferredSize(icon, buttonHeight);
    m_recommendButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_countText = new UITextArea(this);
    m_countText->setFontAndColor(font, colour);
    m_countText->setContentsMargins(0, 0, 0, 0);
    m_countText->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    m_countText->setPreferredHeight(QFontMetricsF(font).lineSpacing());

    m_battery = new IndicatorArea(QStringLiteral("icon_battery"), CtxMediaTheme::iconsFile(), this);
    m_signal = new IndicatorArea(QStringLiteral("icon_atenna"), CtxMediaTheme::iconsFile(), this);
    // Both indicators start at 100 and keep that until slot_updateIndicators() brings other
    // levels.
    for (IndicatorArea *indicator : {m_battery, m_signal}) {
        indicator->setValue(100);
        indicator->setPreferredHeight(icon);
    }
    m_signal->setNoSignalText(tr("error.info.nosignal"));
    connect(m_recommendButton, &ButtonBase::clicked, this, &CtxRecommendationBottomArea::slot_recommendersClicked);
    m_layout = new QGraphicsGridLayout;
    // The child widgets and m_layout must exist by now, since buildLayout() uses them without null
    // tests.
    CtxRecommendationBottomArea::buildLayout();
}

void CtxRecommendationBottomArea::placePair(QGraphicsLayoutItem *left, QGraphicsLayoutItem *right)
{
    // count() is tested first because itemAt() prints a warning for a cell outside the grid. If
    // the pair is already in place, the grid is left alone.
    if (m_layout->count() == 2 && m_layout->itemAt(0, 0) == left && m_layout->itemAt(0, 1) == right)
        return;
    // removeAt() takes an item out without deleting it, so the pair that leaves is still a child
    // of this widget and can come back later. The index stays 0 because the remaining items move
    // down.
    while (m_layout->count() > 0)
        m_layout->removeAt(0);
    m_layout->addItem(left, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_layout->addItem(right, 0, 1, Qt::AlignCenter);
}

void CtxRecommendationBottomArea::buildLayout()
{
    if (m_object)
        m_recommendationCount = m_object->getRecommendationsCount();
    const bool recommended = m_recommendationCount > 0;
    m_battery->setVisible(!recommended);
    m_signal->setVisible(!recommended);
    m_recommendButton->setVisible(recommended);
    m_countText->setVisible(recommended);
    if (recommended) {
        const QString count = tr("recommendation.info.count%n", "", m_recommendationCount);
        if (count != m_countText->text())
            m_countText->setText(count);
        placePair(m_recommendButton, m_countText);
    } else {
        placePair(m_battery, m_signal);
    }
    m_layout->setContentsMargins(m_margin, 0, 0, 0);
    setContentsMargins(m_margin, 0, 0, m_margin);
    if (layout() != m_layout)
        setLayout(m_layout);
    m_layout->invalidate();
    m_layout->activate();
    update();
}

void CtxRecommendationBottomArea::setMediaObject(MediaList *list, MediaObject *object)
{
    m_list = list;
    m_object = object;
    buildLayout();
}

void CtxRecommendationBottomArea::clearMediaObject()
{
    m_countText->setText(tr("recommendation.info.count%n", "", m_recommendationCount));
}

void CtxRecommendationBottomArea::slot_recommendersClicked()
{
    emit signal_recommendersClicked(m_list.data(), m_object.data());
}

void CtxRecommendationBottomArea::slot_updateIndicators(int signalLevel, int batteryLevel, bool locked)
{
    // Repeated levels repaint nothing: the card may lie under another screen.
    if (m_battery->setValue(batteryLevel) && isVisible())
        m_battery->update();
    // Without a lock, levels up to 45 become -1: unlocked 45 gives -1, unlocked 46 stays 46 and
    // locked 30 stays 30. The value is stored even while the widget is hidden; only the repaint
    // depends on isVisible().
    if (m_signal->setValue(!locked && signalLevel <= kNoSignalLevel ? -1 : signalLevel) && isVisible())
        m_signal->update();
}
