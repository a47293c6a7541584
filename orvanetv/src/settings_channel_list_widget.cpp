/*
 * Lets the viewer choose which channels are visible and in what order, using two tables with
 * buttons that move rows between them or up and down. The tables are a working copy: setOption()
 * must build them before setServices() can fill them, and the buttons then change just the rows,
 * m_reordered and m_pendingRemovals. applyValue() writes the result to the services, while
 * resetValue() refills the tables and so discards it. Rows hold a channel id rather than a
 * pointer, so a service is looked up each time it is needed.
 */
#include "orvanetv/settings_channel_list_widget.h"

#include "orvanetv/action.h"
#include "orvanetv/catalogue_items.h"
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/page_area_fit.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_option.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>

#include <algorithm>

namespace {

// The tables' height with room to spare; on a short screen they fit the page.
const int kTallestTable = 600;
const int kShortestTable = 176;

// A theme without this properties file gives a null pointer, and the fallback is then used
// directly.
QString themeString(const Properties *properties, const char *key, const char *fallback)
{
    return properties ? QString::fromStdString(properties->getString(key, fallback)) : QString::fromLatin1(fallback);
}

int channelNumberOf(MediaObject *service) { return CatalogueItems::channelNumber(service); }

} // namespace

SettingsChannelListWidget::SettingsChannelListWidget(QWidget *parent)
    : SettingsBasicWidget(parent)
{
}

void SettingsChannelListWidget::setOption(UIOption *option)
{
    // A null option leaves the stored one in place and still builds the widgets on the first call.
    if (option)
        storeOption(option);
    setFocusPolicy(Qt::NoFocus);
    if (m_container)
        return;
    // buildControl() creates m_container, which buildLayout() needs, so the order is fixed.
    buildControl();
    buildLayout(m_container);
}

OvTableWidget *SettingsChannelListWidget::createTable()
{
    auto *table = new OvTableWidget(this);
    table->setObjectName(QStringLiteral("SettingsChannelsList"));
    table->verticalScrollBar()->setObjectName(QStringLiteral("SettingsListWidget-ListWidget-VScroll"));
    table->horizontalScrollBar()->setObjectName(QStringLiteral("SettingsListWidget-ListWidget-HScroll"));
    table->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    table->horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::MultiSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setContextMenuPolicy(Qt::NoContextMenu);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setAutoScroll(false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setColumnCount(2);
    table->setColumnWidth(0, 30);
    // The title column takes what the 30 pixels of the number column leave. The header does this
    // sizing even though it is hidden.
    table->horizontalHeader()->setStretchLastSection(true);
    auto *scroller = new KineticScroller(table);
    scroller->setScrollArea(table);
    return table;
}

void SettingsChannelListWidget::buildControl()
{
    const Properties *properties = ThemeHandler::instance()->getProperties(QStringLiteral("settings.properties"));
    m_visible = createTable();
    m_hidden = createTable();
    connect(m_visible, &OvTableWidget::signal_mouseReleased, this,
            &SettingsChannelListWidget::slot_mouseReleasedOnSelected);
    connect(m_hidden, &OvTableWidget::signal_mouseReleased, this, &SettingsChannelListWidget::slot_mouseReleasedOnAll);

    m_container = new QWidget(this);
    const QFont infoFont = ScreenGeometryUtils::parseFont(themeString(properties, "info-font", "Arial,15,1,0"), true);
    const QColor infoColour =
        ScreenGeometryUtils::parseColor(themeString(properties, "info-font-color", "FFFFFF"), Qt::white);
    m_itemFont = ScreenGeometryUtils::parseFont(themeString(properties, "list-item-font", "Arial,18,0,0"), true);
    QLabel *visibleCaption = ExtrWidgetFactory::createLabel(tr("channelsettings.label.visible"), infoFont, infoColour);
    QLabel *hiddenCaption = ExtrWidgetFactory::createLabel(tr("channelsettings.label.hidden"), infoFont, infoColour);
    m_error = ExtrWidgetFactory::createLabel(QString(), infoFont, infoColour);
    m_error->setObjectName(QStringLiteral("SettingsChannelListWidget-ErrorLabel"));
    m_error->setWordWrap(true);
    m_error->hide();

    auto *middle = new QWidget(m_container);
    m_remove = ExtrWidgetFactory::createPushButton(QStringLiteral("-->"), properties, middle);
    m_add = ExtrWidgetFactory::createPushButton(QStringLiteral("<--"), properties, middle);
    connect(m_add, &QPushButton::clicked, this, &SettingsChannelListWidget::slot_addButtonClicked);
    connect(m_remove, &QPushButton::clicked, this, &SettingsChannelListWidget::slot_removeButtonClicked);
    // Makes a check box with its label. The box is handed out through the pointer because its
    // member is needed later by selectByKind(), whereas the label is returned just to be placed in
    // the grid.
    auto checkRow = [&](const QString &text, QCheckBox **box) {
        *box = ExtrWidgetFactory::createCheckBox(properties, middle);
        auto *label = new QLabel(text, middle);
        label->setObjectName(QStringLiteral("SettingsChannelsList"));
        label->setFont(m_itemFont);
        return label;
    };
    QLabel *radioLabel = checkRow(tr("channelsettings.checkbox.radio"), &m_radio);
    QLabel *tvLabel = checkRow(tr("channelsettings.checkbox.tv"), &m_tv);
    QLabel *protectedLabel = checkRow(tr("channelsettings.checkbox.protected"), &m_protected);
    connect(m_radio, &QCheckBox::stateChanged, this, &SettingsChannelListWidget::slot_radioStateChanged);
    connect(m_tv, &QCheckBox::stateChanged, this, &SettingsChannelListWidget::slot_tvStateChanged);
    connect(m_protected, &QCheckBox::stateChanged, this, &SettingsChannelListWidget::slot_protectedStateChanged);
    QLabel *separator = ExtrWidgetFactory::createSeparator(middle);
    separator->setFixedWidth(250);
    auto *middleGrid = new QGridLayout(middle);
    middleGrid->addWidget(m_remove, 0, 0, 1, 2, Qt::AlignBottom | Qt::AlignHCenter);
    middleGrid->addWidget(m_add, 1, 0, 1, 2, Qt::AlignTop | Qt::AlignHCenter);
    middleGrid->addWidget(separator, 2, 0, 1, 2, Qt::AlignCenter);
    middleGrid->addWidget(m_radio, 3, 0, Qt::AlignCenter);
    middleGrid->addWidget(radioLabel, 3, 1, Qt::AlignLeft | Qt::AlignVCenter);
    middleGrid->addWidget(m_tv, 4, 0, Qt::AlignCenter);
    middleGrid->addWidget(tvLabel, 4, 1, Qt::AlignLeft | Qt::AlignVCenter);
    middleGrid->addWidget(m_protected, 5, 0, Qt::AlignCenter);
    middleGrid->addWidget(protectedLabel, 5, 1, Qt::AlignLeft | Qt::AlignVCenter);

    auto *left = new QWidget(m_container);
    m_up = ExtrWidgetFactory::createPushButton(tr("channelsettings.button.up"), properties, left);
    m_down = ExtrWidgetFactory::createPushButton(tr("channelsettings.button.down"), properties, left);
    connect(m_up, &QPushButton::clicked, this, &SettingsChannelListWidget::slot_upClicked);
    connect(m_down, &QPushButton::clicked, this, &SettingsChannelListWidget::slot_downClicked);
    auto *leftGrid = new QGridLayout(left);
    leftGrid->addWidget(m_up, 0, 0, Qt::AlignBottom | Qt::AlignHCenter);
    leftGrid->addWidget(m_down, 1, 0, Qt::AlignTop | Qt::AlignHCenter);

    auto *grid = new QGridLayout(m_container);
    grid->addWidget(visibleCaption, 0, 1);
    grid->addWidget(hiddenCaption, 0, 3);
    grid->addWidget(left, 1, 0);
    grid->addWidget(m_visible, 1, 1);
    grid->addWidget(middle, 1, 2);
    grid->addWidget(m_hidden, 1, 3);
    grid->addWidget(m_error, 2, 1, 1, 3);
    for (OvTableWidget *table : {m_visible, m_hidden})
        new PageAreaFit(table, this, kTallestTable, kShortestTable);

    // Each call links one pair and must begin with the widget the previous call ended on, or the
    // chain breaks.
    setTabOrder(m_up, m_down);
    setTabOrder(m_down, m_visible);
    setTabOrder(m_visible, m_add);
    setTabOrder(m_add, m_radio);
    setTabOrder(m_radio, m_tv);
    setTabOrder(m_tv, m_protected);
    setTabOrder(m_protected, m_remove);
    setTabOrder(m_remove, m_hidden);
}

// Null without a notifier, so the result has to be tested, as findInAll() and fillTables() do.
OvServices *SettingsChannelListWidget::allServices() const { return m_notifier ? m_notifier->allServices() : nullptr; }

MediaObject *SettingsChannelListWidget::findInAll(int id) const
{
    OvServices *all = allServices();
    return all ? all->findById(id) : nullptr;
}

MediaObject *SettingsChannelListWidget::findInActive(int id) const { return m_active ? m_active->findById(id) : nullptr; }

// The id is kept in the title cell, not the number cell, so it travels with the title when
// moveSelected() swaps rows. A row without a title cell gives -1.
int SettingsChannelListWidget::rowId(QTableWidget *table, int row)
{
    QTableWidgetItem *item = table->item(row, 1);
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

void SettingsChannelListWidget::insertRow(QTableWidget *table, int row, int number, const QString &title, int id)
{
    table->insertRow(row);
    auto *numberItem = new QTableWidgetItem;
    // Stored as an integer so that sorting compares values and puts 9 before 10; as text, 10 would
    // come first.
    numberItem->setData(Qt::DisplayRole, number);
    numberItem->setFont(m_itemFont);
    auto *titleItem = new QTableWidgetItem(title);
    titleItem->setData(Qt::UserRole, id);
    titleItem->setFont(m_itemFont);
    table->setItem(row, 0, numberItem);
    table->setItem(row, 1, titleItem);
}

void SettingsChannelListWidget::appendRow(QTableWidget *table, int number, MediaObject *service)
{
    insertRow(table, table->rowCount(), number, service->getTitle(), service->getId());
}

void SettingsChannelListWidget::setServices(MediaList *activeServices)
{
    // Without tables there is nothing to fill, and the list is not kept either. Hence m_active is
    // set only when the tables exist.
    if (!activeServices || !m_visible)
        return;
    m_active = activeServices;
    fillTables();
}

void SettingsChannelListWidget::fillTables()
{
    m_visible->setRowCount(0);
    m_hidden->setRowCount(0);
    m_error->hide();
    if (!m_active)
        return;
    // The rows are about to come from the services again, so moves and removals not yet applied no
    // longer match them.
    m_reordered = false;
    m_pendingRemovals.clear();
    // Visible rows follow the order of the active list; the hidden ones are sorted by number at
    // the end.
    for (MediaObject *service : m_active->snapshot())
        appendRow(m_visible, channelNumberOf(service), service);
    if (OvServices *all = allServices()) {
        for (MediaObject *service : all->snapshot()) {
            // Services without content are left out, since the add and remove slots refuse to move
            // them.
            if (service->getAvContent() && !CatalogueItems::isActive(service))
                appendRow(m_hidden, channelNumberOf(service), service);
        }
    }
    m_hidden->sortItems(0, Qt::AscendingOrder);
}

void SettingsChannelListWidget::clearLists()
{
    // Both tables are created together in buildControl(), so one test covers the two.
    if (m_visible) {
        m_visible->setRowCount(0);
        m_hidden->setRowCount(0);
    }
    m_pendingRemovals.clear();
    m_active = nullptr;
}

QList<int> SettingsChannelListWidget::selectedRows(QTableWidget *table)
{
    // A selected row yields an index for each of its columns, and the set folds these into one
    // entry: rows 4 and 1 come out as 1, 4. Callers depend on the ascending order.
    QSet<int> rows;
    for (const QModelIndex &index : table->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    QList<int> sorted = rows.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

void SettingsChannelListWidget::setRowSelected(QTableWidget *table, int row, bool selected)
{
    const QModelIndex index = table->model()->index(row, 0);
    // Adds or removes the whole row and leaves the rest of the selection alone. The row also
    // becomes the current one, from which stepCurrentRow() carries on.
    table->selectionModel()->setCurrentIndex(
        index, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

// A visible row shows the number OK will store for it: its own until the
// viewer moves channels, then its place in the list.
void SettingsChannelListWidget::renumber()
{
    // The flag in the loop condition means that no visible number is touched before a first move.
    for (int row = 0; m_reordered && row < m_visible->rowCount(); ++row) {
        if (QTableWidgetItem *number = m_visible->item(row, 0))
            number->setData(Qt::DisplayRole, row + 1);
    }
    // Removed channels are appended at the end of this table, so it has to be sorted again.
    m_hidden->sortItems(0, Qt::AscendingOrder);
}

void SettingsChannelListWidget::showMissing(const QStringList &titles)
{
    // An empty list also clears the message left by an earlier press.
    if (titles.isEmpty()) {
        m_error->hide();
        return;
    }
    m_error->setText(tr("channelsettings.error.missing").arg(titles.join(QStringLiteral(", "))));
    m_error->show();
}

void SettingsChannelListWidget::slot_addButtonClicked()
{
    if (!m_visible)
        return;
    const QList<int> rows = selectedRows(m_hidden);
    QList<int> moved;
    QStringList missing;
    for (int row : rows) {
        MediaObject *service = findInAll(rowId(m_hidden, row));
        AvContent *content = service ? service->getAvContent() : nullptr;
        if (!content) {
            // Kept where it is: taking it out would lose the row for good.
            missing << (m_hidden->item(row, 1) ? m_hidden->item(row, 1)->text() : QString());
            continue;
        }
        // Takes back a removal made since the last apply; otherwise applyValue() would drop the
        // channel that was just added.
        m_pendingRemovals.remove(service->getId());
        const int number = channelNumberOf(service);
        // After a move the visible numbers are places, so the channel goes to the place its own
        // number names: number 5 gives row 4, and number 90 in a list of 12 gives row 12, the end.
        // Before a move it is slotted in by number.
        const int at = m_reordered ? std::clamp(number - 1, 0, m_visible->rowCount()) : rowForNumber(number);
        insertRow(m_visible, at, number, service->getTitle(), service->getId());
        setRowSelected(m_visible, at, true);
        // Removal waits until the loop is over, so the row numbers collected at the start stay
        // valid.
        moved << row;
    }
    // Taken out from the bottom up: with rows 2 and 5, removing 5 leaves 2 where it is, while
    // removing 2 first would turn 5 into 4.
    std::sort(moved.begin(), moved.end(), std::greater<int>());
    for (int row : moved)
        m_hidden->removeRow(row);
    renumber();
    showMissing(missing);
}

// The first visible row with a higher number: the list stays in number order.
int SettingsChannelListWidget::rowForNumber(int number) const
{
    // With 1, 3 and 7 visible, number 5 goes to row 2. An equal number goes behind the one already
    // there, so a second 7 lands at row 3.
    for (int row = 0; row < m_visible->rowCount(); ++row) {
        QTableWidgetItem *item = m_visible->item(row, 0);
        if (item && item->data(Qt::DisplayRole).toInt() > number)
            return row;
    }
    return m_visible->rowCount();
}

void SettingsChannelListWidget::slot_removeButtonClicked()
{
    if (!m_visible)
        return;
    QList<int> rows = selectedRows(m_visible);
    // From the bottom up, each row can be removed at once, because the rows still to come lie
    // above it and do not shift.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    QStringList missing;
    for (int row : rows) {
        const int id = rowId(m_visible, row);
        // A channel added since the last apply is not in the active list yet, so the full list is
        // asked next.
        MediaObject *service = findInActive(id);
        if (!service)
            service = findInAll(id);
        AvContent *content = service ? service->getAvContent() : nullptr;
        if (!content) {
            missing << (m_visible->item(row, 1) ? m_visible->item(row, 1)->text() : QString());
            continue;
        }
        // The id may belong to a channel that was added but never applied. applyValue() does not
        // find it in the active list and skips it.
        m_pendingRemovals.insert(id);
        appendRow(m_hidden, channelNumberOf(service), service);
        // Moved rows arrive selected, so the opposite button can take them straight back.
        setRowSelected(m_hidden, m_hidden->rowCount() - 1, true);
        m_visible->removeRow(row);
    }
    renumber();
    showMissing(missing);
}

void SettingsChannelListWidget::moveSelected(bool up)
{
    if (!m_visible)
        return;
    QList<int> rows = selectedRows(m_visible);
    // The row nearest the target edge must go first. Moving rows 2 and 3 down in ascending order
    // would swap row 2 into row 3 and then carry the same title on to row 4.
    if (!up)
        std::reverse(rows.begin(), rows.end());
    // A selected block already at the edge stays; the rows behind it move.
    int edge = up ? 0 : m_visible->rowCount() - 1;
    const int step = up ? -1 : 1;
    for (int row : rows) {
        // Moving rows 0, 1 and 3 up: row 0 is at the edge and stays, which shifts the edge to 1;
        // row 1 stays too, and the edge becomes 2; row 3 then moves to row 2.
        if (row == edge) {
            edge -= step;
            continue;
        }
        const int target = row + step;
        // Only the title cells change places; the numbers stay put until renumber() writes them as
        // places. takeItem() hands over ownership and setItem() returns it to the table, so every
        // cell taken must be set again.
        QTableWidgetItem *moving = m_visible->takeItem(row, 1);
        QTableWidgetItem *other = m_visible->takeItem(target, 1);
        m_visible->setItem(target, 1, moving);
        m_visible->setItem(row, 1, other);
        setRowSelected(m_visible, row, false);
        setRowSelected(m_visible, target, true);
        m_visible->scrollToItem(moving);
        // Set only when a row really moved, so pressing Up on a block already at the top does not
        // turn the channels' own numbers into places.
        m_reordered = true;
    }
    renumber();
}

void SettingsChannelListWidget::slot_upClicked() { moveSelected(true); }

void SettingsChannelListWidget::slot_downClicked() { moveSelected(false); }

void SettingsChannelListWidget::selectByKind()
{
    // Applies the three check boxes to both tables. Rows that do not match are deselected, which
    // also overrides rows picked by hand; rows whose service is not found or has no content keep
    // their state.
    if (!m_visible)
        return;
    const bool tv = m_tv->isChecked();
    const bool radio = m_radio->isChecked();
    const bool protectedOnes = m_protected->isChecked();
    auto wanted = [&](MediaObject *service) {
        // Protection goes before kind: a protected TV channel follows the protected box alone,
        // whatever the TV box says.
        if (CatalogueItems::isProtected(service))
            return protectedOnes;
        const int kind = CatalogueItems::streamKind(service);
        return (tv && kind == CatalogueItems::STREAM_TV) || (radio && kind == CatalogueItems::STREAM_RADIO);
    };
    for (int row = 0; row < m_hidden->rowCount(); ++row) {
        MediaObject *service = findInAll(rowId(m_hidden, row));
        if (service && service->getAvContent())
            setRowSelected(m_hidden, row, wanted(service));
    }
    if (!m_active)
        return;
    for (int row = 0; row < m_visible->rowCount(); ++row) {
        const int id = rowId(m_visible, row);
        MediaObject *service = findInActive(id);
        if (!service)
            service = findInAll(id);
        if (service && service->getAvContent())
            setRowSelected(m_visible, row, wanted(service));
    }
}

void SettingsChannelListWidget::slot_radioStateChanged(int) { selectByKind(); }

void SettingsChannelListWidget::slot_protectedStateChanged(int) { selectByKind(); }

void SettingsChannelListWidget::slot_tvStateChanged(int) { selectByKind(); }

void SettingsChannelListWidget::toggleRowAt(QTableWidget *table, QMouseEvent *event)
{
    if (!event)
        return;
    // Below the last row this gives -1, so a click on empty space does nothing, and a right click
    // there does not clear the selection either.
    const int row = table->rowAt(event->pos().y());
    if (row < 0)
        return;
    if (event->button() == Qt::RightButton) {
        table->clearSelection();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const bool selected = table->selectionModel()->isRowSelected(row, QModelIndex());
    setRowSelected(table, row, !selected);
}

void SettingsChannelListWidget::slot_mouseReleasedOnSelected(QMouseEvent *event)
{
    if (m_visible)
        toggleRowAt(m_visible, event);
}

void SettingsChannelListWidget::slot_mouseReleasedOnAll(QMouseEvent *event)
{
    if (m_hidden)
        toggleRowAt(m_hidden, event);
}

void SettingsChannelListWidget::stepCurrentRow(QTableWidget *table, Action *action)
{
    const int step = action->type() == Action::UP ? -1 : 1;
    // With no current row, currentRow() is -1: a step down then reaches row 0, while a step up
    // gives -2 and is refused.
    const int target = table->currentRow() + step;
    if (target >= 0 && target < table->rowCount()) {
        // NoUpdate moves the current row without changing the selection, so the keys can travel
        // over selected rows.
        table->selectionModel()->setCurrentIndex(table->model()->index(target, 0), QItemSelectionModel::NoUpdate);
        table->scrollTo(table->model()->index(target, 0));
        ORVANE_DEBUG("channel list %s row %d", table == m_visible ? "visible" : "hidden", target);
    }
    // The action is used up even when the step is refused at either end of the table.
    action->setType(Action::NO_ACTION);
}

void SettingsChannelListWidget::handleAction(Action *action)
{
    if (!action || !m_visible)
        return;
    if (action->type() != Action::UP && action->type() != Action::DOWN)
        return;
    // If neither table has the focus, the action is left unchanged.
    if (m_visible->hasFocus())
        stepCurrentRow(m_visible, action);
    else if (m_hidden->hasFocus())
        stepCurrentRow(m_hidden, action);
}

void SettingsChannelListWidget::applyValue()
{
    // Without an active list, or with one that is not an OvServices, nothing is written and the
    // pending removals are kept. A successful cast also means the tables exist, because
    // setServices() sets m_active only then.
    auto *active = qobject_cast<OvServices *>(m_active);
    if (!active)
        return;
    for (int row = 0; row < m_visible->rowCount(); ++row) {
        const int id = rowId(m_visible, row);
        MediaObject *service = active->findById(id);
        // Not being in the active list marks a channel added in the tables: it is looked up in the
        // full list, flagged active and entered through applyServiceSettings().
        if (!service) {
            service = findInAll(id);
            AvContent *content = service ? service->getAvContent() : nullptr;
            if (!content)
                continue;
            CatalogueItems::setActive(service, true);
            active->applyServiceSettings(content, service->getPluginIndex(), false);
        }
        // Without a move the channels keep their own numbers. After one, each gets its place, as
        // renumber() showed it: row 0 stores 1 and row 4 stores 5.
        if (!m_reordered)
            continue;
        CatalogueItems::setViewerNumber(service, static_cast<unsigned int>(row + 1));
    }
    for (int id : qAsConst(m_pendingRemovals)) {
        MediaObject *service = active->findById(id);
        if (!service)
            continue;
        // fillTables() goes by this flag, so clearing it is what makes the channel appear among
        // the hidden ones next time.
        CatalogueItems::setActive(service, false);
        active->dropService(service);
    }
    m_pendingRemovals.clear();
    // The numbers are the user's now, for radio services too.
    for (MediaObject *service : active->snapshot()) {
        auto *ovService = qobject_cast<OvService *>(service);
        if (ovService && (m_reordered || OvServices::isViewerNumbered(ovService->getAvContent())))
            ovService->setDefaultOrder(false);
    }
    // Cleared only now, because both loops over the channels above still read it.
    m_reordered = false;
    // Sorting has to follow the new numbers, or the list would keep its old order.
    active->sortByChannelNumber();
    if (UIOption *bound = option()) {
        bool flag = false;
        bound->getBoolValue(&flag);
        // The flag is inverted on every apply and says nothing about on or off: false becomes
        // true, and the next apply makes it false again.
        bound->setBoolValue(!flag);
    }
}

// Moves are kept in the tables until OK: a reset only refills them.
void SettingsChannelListWidget::resetValue()
{
    if (m_visible)
        fillTables();
}
