/*
 * Shows the possible values of a setting as rows and keeps apart what is stored and what the user
 * picked. showStoredValue selects the stored value and clears m_chosen; a mouse press, a key press
 * or an arrow step sets it. valueToApply reads that flag, so merely showing a list never alters a
 * setting. Each row carries its text for display and its value under Qt::UserRole.
 */
#include "orvanetv/settings_value_list.h"

#include "orvanetv/action.h"
#include "orvanetv/settings_page.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollBar>

#include <algorithm>

SettingsValueList::SettingsValueList(QWidget *parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("SettingsListWidget-ListWidget"));
    verticalScrollBar()->setObjectName(QStringLiteral("SettingsListWidget-ListWidget-VScroll"));
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    horizontalScrollBar()->setObjectName(QStringLiteral("SettingsListWidget-ListWidget-HScroll"));
    horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view then does not follow the current entry by itself, which is why showStoredValue and
    // showCurrentIn scroll explicitly.
    setAutoScroll(false);
    setViewMode(QListView::ListMode);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void SettingsValueList::addEntry(const QString &text, const QString &value, const QFont &font)
{
    auto *entry = new QListWidgetItem(text, this);
    // A list 600 px wide and a text of 100 px give max(575, 140) = 575; the row is wider than the
    // list only for a long text.
    entry->setData(Qt::UserRole, value);
    // Before the first layout the list's width says nothing: the text decides.
    entry->setSizeHint(QSize(std::max(width() - 25, entryWidth(text, font)), entryHeight(font)));
    entry->setFont(font);
}

int SettingsValueList::entryWidth(const QString &text, const QFont &font)
{
    return QFontMetrics(font).horizontalAdvance(text) + 40;
}

// Rows of 44 px, taller where the text is (a 4K screen's).
int SettingsValueList::entryHeight(const QFont &font)
{
    // A font 20 px high gives 32, so the row stays at 44; one 40 px high gives 64.
    return std::max(44, QFontMetrics(font).height() * 8 / 5);
}

QSize SettingsValueList::sizeHint() const
{
    QSize hint = QListWidget::sizeHint();
    int widest = 0;
    // Measured from the texts, not from the rows' size hints, which may already have been
    // stretched to the list's own width.
    for (int row = 0; row < count(); ++row)
        widest = std::max(widest, entryWidth(item(row)->text(), item(row)->font()));
    if (widest > 0)
        hint.setWidth(widest + verticalScrollBar()->sizeHint().width() + 2 * frameWidth());
    return hint;
}

int SettingsValueList::heightForEntries(int entries) const
{
    // The style sheet's border counts only once the list is polished.
    ensurePolished();
    // The first row stands for all of them; an empty list is measured with its own font.
    const int entry = count() > 0 ? item(0)->sizeHint().height() : entryHeight(font());
    return entries * entry + 2 * frameWidth();
}

bool SettingsValueList::hasEntryText(const QString &text) const
{
    for (int row = 0; row < count(); ++row)
        if (item(row)->text() == text)
            return true;
    return false;
}

void SettingsValueList::showStoredValue(const QString &value, QLabel *label, const QString &text)
{
    m_chosen = false;
    QListWidgetItem *match = nullptr;
    for (int row = 0; row < count() && !match; ++row)
        if (item(row)->data(Qt::UserRole).toString() == value)
            match = item(row);
    // A second code of one language ("ger" beside "deu") shows its entry.
    for (int row = 0; row < count() && !match && !text.isEmpty(); ++row)
        if (item(row)->text() == text)
            match = item(row);
    // Keeps currentRowChanged from firing, so showing a value is not taken for a choice.
    const QSignalBlocker quiet(this);
    if (match) {
        setCurrentItem(match);
        scrollToItem(match, QAbstractItemView::PositionAtCenter);
    } else {
        setCurrentItem(nullptr);
        clearSelection();
    }
    if (label)
        label->setText(match ? match->text() : value);
}

QString SettingsValueList::valueToApply(const QString &stored) const
{
    const QListWidgetItem *entry = currentItem();
    // If "ger" is stored and the "deu" entry is shown for it, applying without a choice keeps
    // "ger".
    if (!m_chosen || !entry)
        return stored;
    return entry->data(Qt::UserRole).toString();
}

void SettingsValueList::stepRow(int delta)
{
    if (count() == 0)
        return;
    const int row = currentRow();
    // With no current row a step down goes to row 0 and a step up stays at -1, which ends the
    // call. With five rows, a step down from row 4 gives 5 and ends it too.
    int next = row < 0 ? (delta > 0 ? 0 : -1) : row + delta;
    if (next < 0 || next >= count())
        return;
    // Set before the row changes, because setCurrentRow emits currentRowChanged at once and a slot
    // may ask for the value.
    m_chosen = true;
    setCurrentRow(next);
}

void SettingsValueList::handleUpDown(Action *action)
{
    if (!action || !SettingsPage::holdsFocus(this))
        return;
    if (action->type() == Action::UP) {
        stepRow(-1);
        // Marked as used even when the row is at an end and does not move, so the arrow does not
        // also carry the focus out of the list.
        action->setType(Action::NO_ACTION);
    } else if (action->type() == Action::DOWN) {
        stepRow(1);
        action->setType(Action::NO_ACTION);
    }
}

void SettingsValueList::showCurrentIn(QLabel *label)
{
    QListWidgetItem *entry = currentItem();
    if (!entry)
        return;
    label->setText(entry->text());
    scrollToItem(entry, QAbstractItemView::EnsureVisible);
}

void SettingsValueList::focusInEvent(QFocusEvent *event)
{
    // The item view makes its first entry current on focus; a stored value
    // without an entry must stay unselected until the user chooses.
    if (!currentIndex().isValid()) {
        // Goes past the item view's own handler, so the focus repaint has to be asked for by hand.
        QAbstractScrollArea::focusInEvent(event);
        viewport()->update();
        return;
    }
    QListWidget::focusInEvent(event);
}

void SettingsValueList::mousePressEvent(QMouseEvent *event)
{
    // Set before the base class moves the current entry and emits its signals. A press on the
    // entry already shown counts as a choice as well.
    m_chosen = true;
    QListWidget::mousePressEvent(event);
}

void SettingsValueList::keyPressEvent(QKeyEvent *event)
{
    m_chosen = true;
    QListWidget::keyPressEvent(event);
}
