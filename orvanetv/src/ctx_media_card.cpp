/*
 * Stacks up to four areas (name, info, centre, bottom) in a one-column grid and hands them the
 * current list and object. Keys travel down to the areas first, and what they leave over may flip
 * the card; clicks and swipes travel up as signals for the card's owner. An area setter fills and
 * wires its area but does not lay it out: the area enters the grid at the next applyTheme(). That
 * call uses the grid unchecked, so buildLayout() has to come first.
 */
#include "orvanetv/ctx_media_card.h"

#include "ctx_media_theme.h"

#include "orvanetv/action.h"
#include "orvanetv/media_list.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/swipe_gesture.h"

#include <QGraphicsGridLayout>

CtxAbstractServiceCard::CtxAbstractServiceCard(QGraphicsWidget *parent)
    : CtxAbstractCard(parent)
{
}

CtxMediaCard::CtxMediaCard(QGraphicsWidget *parent)
    : CtxAbstractServiceCard(parent)
{
    setFocusPolicy(Qt::NoFocus);
    m_margin = CtxMediaTheme::scaledInt("margin-size", 4);
    m_nameHeight = CtxMediaTheme::scaledInt("namewidget-height", 49);
    m_infoHeight = CtxMediaTheme::scaledInt("infowidget-height", 100);
    m_centerHeight = CtxMediaTheme::scaledInt("centerwidget-height", 120);
    m_bottomHeight = CtxMediaTheme::scaledInt("bottomwidget-height", 36);
    setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (parent) {
        // A host made at another scale draws itself scaled; the card, built
        // at the current scale, takes the size the host shows.
        const QSizeF shown = parent->size() * parent->scale();
        // A host 400 wide at scale 1.5 shows 600, so the card is 600 wide; with a margin of 4 its
        // content gets 600 - 8 = 592.
        resize(shown);
        setPreferredSize(shown);
        m_contentWidth = int(shown.width()) - 2 * m_margin;
    } else {
        m_contentWidth = int(geometry().width()) - 2 * m_margin;
    }
    View::hide();
    // These two run this class's own versions even when a subclass overrides them. applyTheme()
    // reads the size and content width, so both are settled above.
    CtxMediaCard::buildLayout();
    CtxMediaCard::applyTheme();
    setCacheMode(static_cast<QGraphicsItem::CacheMode>(ScreenGeometryUtils::cacheMode()), QSize(-1, -1));
    // Calling close() deletes the card, so a pointer to it kept elsewhere must be guarded.
    setAttribute(Qt::WA_DeleteOnClose);
}

CtxMediaCard::~CtxMediaCard()
{
    // The areas go with the card as its children; cut them off first so
    // that nothing they emit while dying reaches a half-destroyed card.
    for (CtxCardMediaWidget *area : {m_nameArea, m_infoArea, m_centerArea, m_bottomArea})
        if (area)
            disconnect(area, nullptr, this, nullptr);
}

void CtxMediaCard::buildLayout()
{
    if (!m_layout)
        m_layout = new QGraphicsGridLayout;
    // Overrides the fixed policy set in the constructor: the width may grow with the host while
    // the height stays put.
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
}

void CtxMediaCard::placeArea(CtxCardMediaWidget *area, int row, int height, Qt::Alignment alignment)
{
    // An area that was not set leaves its row empty.
    if (!area)
        return;
    area->setPreferredHeight(height);
    bool placed = false;
    for (int i = 0; i < m_layout->count(); ++i)
        placed = placed || m_layout->itemAt(i) == area;
    // Adding an item that is already in the grid would move it, not keep it.
    if (!placed)
        m_layout->addItem(area, row, 0);
    m_layout->setAlignment(area, alignment);
}

void CtxMediaCard::applyTheme()
{
    m_layout->setPreferredSize(m_contentWidth, size().height());
    m_layout->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_layout->setContentsMargins(m_margin, m_margin, m_margin, m_margin);
    placeArea(m_nameArea, 0, m_nameHeight, Qt::AlignTop);
    placeArea(m_infoArea, 1, m_infoHeight, Qt::AlignTop);
    placeArea(m_centerArea, 2, m_centerHeight, Qt::AlignCenter);
    placeArea(m_bottomArea, 3, m_bottomHeight, Qt::AlignBottom);
    m_layout->setSpacing(m_margin);
    // setLayout() gives the grid to the card, which deletes it from then on.
    if (layout() != m_layout)
        setLayout(m_layout);
    // Dropping the cached sizes and activating at once places the areas now instead of on a later
    // pass of the event loop.
    m_layout->invalidate();
    m_layout->activate();
    update();
}

// The slot is a reference to one of the four area members, so the swap is seen by the whole card.
// False for null or for the area already there makes the setters stop before they connect its
// signals a second time.
bool CtxMediaCard::replaceArea(CtxCardMediaWidget *&slot, CtxCardMediaWidget *area)
{
    if (!area || area == slot)
        return false;
    if (slot) {
        // Disconnected before deletion for the same reason as in the destructor; the dying area
        // takes itself out of the grid.
        disconnect(slot, nullptr, this, nullptr);
        delete slot;
    }
    slot = area;
    // A late area catches up with the pair the card already shows.
    area->setMediaObject(m_list.data(), m_object.data());
    return true;
}

void CtxMediaCard::setNameArea(CtxCardMediaWidget *area)
{
    if (!replaceArea(m_nameArea, area))
        return;
    area->setPreferredWidth(m_contentWidth);
    area->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    connect(area, &CtxCardMediaWidget::signal_clicked, this, &CtxMediaCard::slot_topClicked);
    connect(area, &CtxCardMediaWidget::signal_triggerSwipe, this, &CtxMediaCard::slot_swipeTriggered);
}

void CtxMediaCard::setInfoArea(CtxCardMediaWidget *area)
{
    if (!replaceArea(m_infoArea, area))
        return;
    area->setPreferredWidth(m_contentWidth);
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    connect(area, &CtxCardMediaWidget::signal_clicked, this, &CtxMediaCard::slot_topClicked);
    connect(area, &CtxCardMediaWidget::signal_triggerSwipe, this, &CtxMediaCard::slot_swipeTriggered);
}

// Clicks are not connected here or for the bottom area, so only the name and info areas ask for a
// flip when clicked.
void CtxMediaCard::setCenterArea(CtxCardMediaWidget *area)
{
    if (!replaceArea(m_centerArea, area))
        return;
    area->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    connect(area, &CtxCardMediaWidget::signal_triggerSwipe, this, &CtxMediaCard::slot_swipeTriggered);
}

void CtxMediaCard::setBottomArea(CtxCardMediaWidget *area)
{
    if (!replaceArea(m_bottomArea, area))
        return;
    area->setPreferredWidth(m_contentWidth);
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    connect(area, &CtxCardMediaWidget::signal_triggerSwipe, this, &CtxMediaCard::slot_swipeTriggered);
}

void CtxMediaCard::setCurrentObject(MediaList *list, MediaObject *object)
{
    m_list = list;
    m_object = object;
    // Null values are passed on as well; that is how an area learns to clear itself.
    for (CtxCardMediaWidget *area : {m_nameArea, m_infoArea, m_centerArea, m_bottomArea})
        if (area)
            area->setMediaObject(list, object);
    if (m_nameArea)
        m_nameArea->setVisible(true);
    update();
}

MediaList *CtxMediaCard::currentList()
{
    return m_list.data();
}

MediaObject *CtxMediaCard::currentObject()
{
    return m_object.data();
}

void CtxMediaCard::updateContent()
{
    // Without a list there is nothing to hand out again, and the areas keep what the last
    // setCurrentObject() gave them.
    if (!m_list)
        return;
    setCurrentObject(m_list.data(), m_object.data());
    m_layout->invalidate();
    m_layout->activate();
}

void CtxMediaCard::handleAction(Action *action)
{
    if (!action || action->origin() == this || !isVisible())
        return;
    // An area may use up the action by setting it to NO_ACTION, as CtxDescriptionArea does with
    // the arrow keys. The type is therefore tested after this loop, not before.
    for (CtxCardMediaWidget *area : {m_nameArea, m_infoArea, m_centerArea, m_bottomArea})
        if (area)
            area->handleAction(action);
    if (action->type() == Action::ENTER || action->type() == Action::INFO) {
        emit signal_requestFlip();
        // Marks the key as used, so that whoever sees the action next does not act on it again.
        action->setType(Action::NO_ACTION);
    }
}

void CtxMediaCard::slot_topClicked()
{
    emit signal_requestFlip();
}

void CtxMediaCard::slot_swipeTriggered(SwipeGesture *gesture)
{
    emit signal_triggerSwipe(gesture);
}
