/*
 * Arranges buttons in a grid with separators, keeps their labels in step with a media object and
 * turns key actions into clicks or focus moves. The position in m_buttons ties it together: it is
 * the mapper's id, the number behind ACTION1 to ACTION4 and the index for focus moves. Clicks run
 * through the mapper to slot_buttonClicked(), which handles the favourite button itself and then
 * reports every valid click outside. setButtonsPerRow() has to come before setButtons(), and
 * setButtons() before setMediaObject(), since each uses what the former has set.
 */
#include "orvanetv/ctx_button_area.h"

#include "ctx_media_theme.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/media_list.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/separator.h"

#include <QGraphicsGridLayout>
#include <QSignalMapper>

namespace {

// Draws nothing and only takes up room in the layout: the fixed one sits above the buttons, the
// growing one below them.
QGraphicsWidget *spacer(QGraphicsWidget *parent, QSizePolicy::Policy policy)
{
    auto *widget = new QGraphicsWidget(parent);
    widget->setFlag(QGraphicsItem::ItemHasNoContents);
    widget->setPreferredSize(1, 1);
    widget->setSizePolicy(policy, policy);
    return widget;
}

// The playlist of favourites: a recording playing from it keeps no
// favourite button.
const int kFavoritesRole = 4;

// The next shown button from index in the direction of step, or -1. A
// hidden button (remove-recording for a playing recording) cannot take the
// focus, so it is passed over.
int shownNeighbour(const QList<ButtonBase *> &buttons, const QGraphicsItem *area, int index, int step)
{
    // The start index is never tested itself, so -1 with step 1 finds the first shown button and
    // the list size with step -1 the last. Visibility is asked relative to the area, so a hidden
    // area does not make every button count as hidden.
    for (int i = index + step; i >= 0 && i < buttons.size(); i += step)
        if (buttons.at(i)->isVisibleTo(area))
            return i;
    return -1;
}

} // namespace

CtxButtonArea::CtxButtonArea(QGraphicsWidget *parent)
    : CtxCardMediaWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    m_layout = new QGraphicsGridLayout;
    m_mapper = new QSignalMapper(this);
    m_topSpacer = spacer(this, QSizePolicy::Fixed);
    m_bottomSpacer = spacer(this, QSizePolicy::MinimumExpanding);
    m_centerAreaHeight = CtxMediaTheme::scaledInt("center-area-height", 120);
    m_separatorLineWidth = CtxMediaTheme::scaledInt("separator-linewidth", 2);
    m_separatorWidth = CtxMediaTheme::scaledInt("separator-width", 5);
    connect(m_mapper, &QSignalMapper::mappedInt, this, &CtxButtonArea::slot_buttonClicked);
    m_columns = 3;
    setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    setPreferredHeight(m_centerAreaHeight);
}

// An installed layout is deleted by QGraphicsWidget itself; deleting it here as well would free it
// twice.
CtxButtonArea::~CtxButtonArea()
{
    disconnect(m_mapper, nullptr, this, nullptr);
    // Never installed when no buttons came.
    if (layout() != m_layout)
        delete m_layout;
}

// A separator stretches along its length and stays fixed across it. It is noted in m_separators so
// that the next setButtons() can delete it.
Separator *CtxButtonArea::makeSeparator(bool horizontal)
{
    auto *separator = new Separator(horizontal, Qt::darkGray, Qt::SolidLine, m_separatorLineWidth, this);
    if (horizontal)
        separator->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    else
        separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    separator->setPreferredSize(m_separatorWidth, m_separatorWidth);
    m_separators << separator;
    return separator;
}

// Replaces the whole set. The previous buttons are unwired but not deleted here, and they must
// still be alive at the call, since each is accessed once more.
void CtxButtonArea::setButtons(const QList<ButtonBase *> &buttons)
{
    for (ButtonBase *old : qAsConst(m_buttons)) {
        disconnect(old, nullptr, m_mapper, nullptr);
        m_mapper->removeMappings(old);
    }
    // Removing an item from the layout does not delete it, which lets the two spacers be added
    // again below.
    while (m_layout->count() > 0)
        m_layout->removeAt(0);
    m_buttons = buttons;
    m_favoriteButton = nullptr;
    m_recordButton = nullptr;
    m_removeRecordingButton = nullptr;
    // At least four cells are laid out, so with two buttons per row the grid keeps two rows even
    // when fewer buttons come.
    const int cells = qMax(int(m_buttons.size()), 4);
    qDeleteAll(m_separators);
    m_separators.clear();

    m_layout->addItem(m_topSpacer, 0, 0, 1, m_columns, Qt::AlignCenter);
    // Row 0 holds the top spacer. With 3 columns and 4 buttons, the first two go to row 1 at
    // columns 0 and 2, a line across fills row 2, the other two go to row 3, and the bottom spacer
    // lands in row 5.
    int row = 1;
    int col = 0;
    for (int i = 0; i < cells; ++i) {
        if (i < m_buttons.size()) {
            ButtonBase *button = m_buttons.at(i);
            button->setFocusPolicy(Qt::TabFocus);
            button->setParentItem(this);
            if (button->buttonId == FAVORITE_BUTTON)
                m_favoriteButton = button;
            else if (button->buttonId == RECORD_BUTTON)
                m_recordButton = button;
            else if (button->buttonId == REMOVE_RECORDING_BUTTON)
                m_removeRecordingButton = button;
            m_mapper->setMapping(button, i);
            // map() is overloaded; the cast picks the form without arguments, which finds the
            // button through sender().
            connect(button, &ButtonBase::clicked, m_mapper, static_cast<void (QSignalMapper::*)()>(&QSignalMapper::map));
            m_layout->addItem(button, row, col, Qt::AlignCenter);
            button->setVisible(true);
        }
        ++col;
        if (col < m_columns) {
            m_layout->addItem(makeSeparator(false), row, col, Qt::AlignCenter);
            ++col;
        } else {
            ++row;
            col = 0;
            if (i != cells - 1) {
                m_layout->addItem(makeSeparator(true), row, 0, 1, m_columns, Qt::AlignCenter);
                ++row;
            }
        }
    }
    m_layout->addItem(m_bottomSpacer, row + 1, 0, 1, m_columns, Qt::AlignCenter);
    m_layout->setPreferredSize(size());
    m_layout->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    if (layout() != m_layout)
        setLayout(m_layout);
    relayout();
}

void CtxButtonArea::setButtonsPerRow(int count)
{
    // Between n buttons stand n - 1 separators: 2 per row need 3 columns, 3 need 5.
    m_columns = 2 * count - 1;
}

// Drops the cached size hints and lays out at once instead of waiting for the next layout event.
void CtxButtonArea::relayout()
{
    m_layout->invalidate();
    m_layout->activate();
}

// The labels are first set to their neutral texts, so without an object no label of the previous
// one remains.
void CtxButtonArea::setMediaObject(MediaList *list, MediaObject *object)
{
    m_list = list;
    m_object = object;
    if (m_recordButton)
        m_recordButton->setText(tr("button.record.start"));
    if (m_favoriteButton)
        m_favoriteButton->setText(tr("button.favorite.add"));
    if (!object)
        return;
    if (m_favoriteButton) {
        m_favoriteButton->setText(object->isFavorite() ? tr("button.favorite.remove") : tr("button.favorite.add"));
        // Gives null for a list that is no playlist, and for no list at all; the favourite button
        // is then shown.
        auto *playlist = qobject_cast<PlaylistObject *>(list);
        const bool playingFavoriteRecording =
            playlist && playlist->role == kFavoritesRole && object->isRecording() && object->isPlaying();
        // The card is reused while the user steps: the button comes back for
        // the next object.
        m_favoriteButton->setVisible(!playingFavoriteRecording);
    }
    if (m_recordButton) {
        // A running recording is asked for first, so its stop label wins if the object counts as
        // recorded too.
        if (object->isActiveRecording())
            m_recordButton->setText(tr("button.record.stop"));
        else if (object->isRecorded())
            m_recordButton->setText(tr("button.scheduling.remove"));
        else
            m_recordButton->setText(tr("button.record.start"));
    }
    if (m_removeRecordingButton) {
        m_removeRecordingButton->setVisible(object->getObjectType() == MediaObject::TYPE_CLIP && list &&
                                            object->isRecording() && !object->isPlaying());
    }
}

// The favourite button is forgotten as well, until setButtons() finds it again.
void CtxButtonArea::clearMediaObject()
{
    m_list.clear();
    m_object.clear();
    m_favoriteButton = nullptr;
}

// The number keys click a button without asking whether it is shown, so a hidden favourite button
// has to be turned down here.
void CtxButtonArea::handleOwnButton(ButtonBase *button, MediaList *list, MediaObject *object)
{
    if (button && button->buttonId == FAVORITE_BUTTON && button->isVisibleTo(this))
        toggleFavorite(button, list, object);
}

// Without a list or an object nothing is changed and only the error notice goes out. After a
// change the layout is renewed, as the new label may need a different width.
void CtxButtonArea::toggleFavorite(ButtonBase *button, MediaList *list, MediaObject *object)
{
    if (!list || !object) {
        emit signal_notify(tr("favoritecard.title.error"), tr("favoritecard.heading.error"),
                           tr("favoritecard.text.error"));
        return;
    }
    // The list's own favourite setter without its signals: the base one,
    // whatever the list adds to it.
    if (object->isFavorite()) {
        emit signal_notify(tr("favoritecard.title.removed"), object->getTitle(), tr("favoritecard.text.removed"));
        button->setText(tr("button.favorite.add"));
        update();
        relayout();
        list->MediaList::setFavorite(object, false, false);
    } else {
        list->MediaList::setFavorite(object, true, false);
        emit signal_notify(tr("favoritecard.title.added"), object->getTitle(), tr("favoritecard.text.added"));
        button->setText(tr("button.favorite.remove"));
        update();
        relayout();
    }
}

// Receivers of the signal must accept null: the list or the object may have gone while the
// favourite was handled.
void CtxButtonArea::slot_buttonClicked(int index)
{
    if (index < 0 || index >= m_buttons.size())
        return;
    ButtonBase *button = m_buttons.at(index);
    // Guarded: a notice may lead to either going away.
    QPointer<MediaList> list = m_list;
    QPointer<MediaObject> object = m_object;
    handleOwnButton(button, list.data(), object.data());
    emit signal_buttonClicked(button, list.data(), object.data());
}

int CtxButtonArea::focusedButton() const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons.at(i)->hasFocus())
            return i;
    return -1;
}

// The index must be valid, as at() does no checking in release builds; moveFocus() filters out
// only the negative result of a failed search.
void CtxButtonArea::focusButton(int index)
{
    m_buttons.at(index)->setButtonFocus(Qt::ShortcutFocusReason);
}

bool CtxButtonArea::moveFocus(int index)
{
    if (index < 0)
        return false;
    focusButton(index);
    return true;
}

// Keys that lead nowhere keep their type, so whoever comes next can use them. An action that
// started in this area is ignored, which keeps it from being handled by its own sender.
void CtxButtonArea::handleAction(Action *action)
{
    if (!action || action->origin() == this)
        return;
    const int type = action->type();
    const int focused = focusedButton();
    bool consumed = false;
    switch (type) {
    case Action::ACTION1:
    case Action::ACTION2:
    case Action::ACTION3:
    case Action::ACTION4:
        // Relies on ACTION1 to ACTION4 having the values 1 to 4: ACTION3 needs at least three
        // buttons and clicks the one at index 2.
        if (m_buttons.size() >= type) {
            m_buttons.at(type - 1)->click();
            consumed = true;
        }
        break;
    case Action::BACK:
        // The focus is dropped but the action is not consumed, so BACK still has its effect
        // elsewhere.
        clearButtonFocus();
        break;
    case Action::LEFT:
    case Action::RIGHT:
        if (isVisible() && focused >= 0)
            consumed = moveFocus(shownNeighbour(m_buttons, this, focused, type == Action::LEFT ? -1 : 1));
        break;
    case Action::ENTER:
    case Action::PAUSE:
        if (focused >= 0) {
            m_buttons.at(focused)->click();
            consumed = true;
        }
        break;
    case Action::FOCUS_NEXT:
        if (!isVisible())
            break;
        // From the last shown button the focus leaves the area and the action stays open for the
        // next one. Without a focused button, the area is entered at its first shown button.
        if (focused >= 0) {
            consumed = moveFocus(shownNeighbour(m_buttons, this, focused, 1));
            if (!consumed)
                clearButtonFocus();
        } else {
            consumed = moveFocus(shownNeighbour(m_buttons, this, -1, 1));
        }
        break;
    case Action::FOCUS_PREVIOUS:
        if (!isVisible())
            break;
        // The mirror case: leaving happens before the first shown button, and entering starts from
        // the end of the list.
        if (focused >= 0) {
            consumed = moveFocus(shownNeighbour(m_buttons, this, focused, -1));
            if (!consumed)
                clearButtonFocus();
        } else {
            clearButtonFocus();
            consumed = moveFocus(shownNeighbour(m_buttons, this, int(m_buttons.size()), -1));
        }
        break;
    default:
        break;
    }
    if (consumed)
        action->setType(Action::NO_ACTION);
}

void CtxButtonArea::clearButtonFocus()
{
    for (ButtonBase *button : qAsConst(m_buttons)) {
        // The selected mark is kept apart from the Qt focus, so both have to be taken back.
        button->setSelected(false);
        button->clearFocus();
    }
}

// Only answers whether a shown neighbour exists and moves nothing; the moves are made in
// handleAction().
bool CtxButtonArea::focusNextPrevChild(bool next)
{
    const int focused = focusedButton();
    return focused >= 0 && shownNeighbour(m_buttons, this, focused, next ? 1 : -1) >= 0;
}

// Each showing starts without a focused button, so the next FOCUS_NEXT enters at the first one.
void CtxButtonArea::showEvent(QShowEvent *event)
{
    clearButtonFocus();
    CtxCardMediaWidget::showEvent(event);
}
