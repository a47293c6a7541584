/*
 * Shows the page on which the user picks the country or region to scan, as a grid of flags with
 * names. fillLocationTable builds the grid from the scan notifier's map and stores everything the
 * delegate needs as item roles; the delegate then paints flag, name and separating lines from
 * those roles alone. Keys reach the page through handleAction and move the selection, while the
 * frame's buttons close the page or emit the start of a scan. The chosen name is kept in the scan
 * option, when there is one, so that a refill finds it again.
 */
#include "orvanetv/location_view.h"

#include "orvanetv/action.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/log.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_option.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>

namespace {

const QString kFullScan = QStringLiteral("Full Scan");
const int kColumnWidth = 165;
const int kRowHeight = 84;
const int kTextToTableSpacing = 50;

int textToTableSpacing() { return qRound(ScreenGeometryUtils::scaled(kTextToTableSpacing)); }

// The fallback serves twice: inside the theme for a missing key, and alone when there is no theme
// file.
QString themeString(const Properties *properties, const char *key, const char *fallback)
{
    return properties ? QString::fromStdString(properties->getString(key, fallback)) : QString::fromLatin1(fallback);
}

int themeInt(const Properties *properties, const char *key, int fallback)
{
    return properties ? properties->getInt(key, fallback) : fallback;
}

// A cell size from the theme, scaled; themes spell the keys "country-" or,
// as older themes do, "coutry-".
int cellSide(const Properties *properties, const char *side, int fallback)
{
    const std::string right = std::string("country-") + side;
    const std::string old = std::string("coutry-") + side;
    int value = fallback;
    if (properties)
        value = properties->getInt(right, properties->getInt(old, fallback));
    // At least 1, because fillLocationTable divides the page width by the cell width.
    return qMax(1, qRound(ScreenGeometryUtils::scaled(value)));
}

// The plug-in names a location's icon ("fi", "fullscan"); the tile is
// "<folder>/<icon>.png". A value with its own separator or suffix is kept.
QString flagFile(const QString &folder, const QString &icon)
{
    // For the folder ".../flags/48", "fi" becomes "/fi", then "/fi.png", and the result is
    // ".../flags/48/fi.png". "/fi.svg" passes both tests unchanged.
    QString file = icon;
    if (!file.startsWith(QLatin1Char('/')))
        file.prepend(QLatin1Char('/'));
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".png");
    return folder + file;
}

} // namespace

LocationItemDelegate::LocationItemDelegate() = default;

void LocationItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    painter->save();
    // The base class paints background and selection first. It finds no display text, since the
    // name is stored under NameRole, so the name is not drawn twice.
    QStyledItemDelegate::paint(painter, option, index);
    const QRect cell = option.rect;
    const QString name = index.data(NameRole).toString();
    const QPixmap flag = index.data(FlagRole).value<QPixmap>();
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    const int textFlags = Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap | Qt::TextWrapAnywhere;

    if (!flag.isNull()) {
        painter->setFont(font);
        // Measured with the same font and flags as the later drawText; a different set would make
        // the flag overlap a wrapped name.
        const int textHeight = name.isEmpty() ? 0 : painter->boundingRect(cell, textFlags, name).height();
        // The flag at the screen's scale, shrunk to leave its name the cell's foot.
        const QSize room(cell.width(), qMax(1, cell.height() - textHeight - 2));
        QSize size(qRound(ScreenGeometryUtils::scaled(flag.width())), qRound(ScreenGeometryUtils::scaled(flag.height())));
        if (size.width() > room.width() || size.height() > room.height())
            size.scale(room, Qt::KeepAspectRatio);
        // Centres flag and name as one block. In a cell 84 high, a flag of 48 and a text of 20
        // give y = 42 - 34 = 8, so the flag ends at 56 and the text at the foot begins at 64.
        int y = cell.top() + cell.height() / 2 - (size.height() + textHeight) / 2;
        // A name that wraps to more than the cell's height would push the flag above the cell.
        if (y < cell.top())
            y = cell.top();
        const int x = cell.left() + (cell.width() - size.width()) / 2;
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(QRect(QPoint(x, y), size), flag);
    }
    if (!name.isEmpty()) {
        const QBrush brush = index.data(Qt::ForegroundRole).value<QBrush>();
        painter->setBrush(brush);
        painter->setPen(QPen(brush, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setFont(font);
        painter->drawText(cell, textFlags, name);
    }
    const int width = index.data(LineWidthRole).toInt();
    const QColor colour = index.data(LineColorRole).value<QColor>();
    painter->setPen(QPen(colour, width, Qt::SolidLine));
    // A cell draws its upper and right edge, so neighbours share one line and nothing is drawn
    // twice. Leaving out the first row and the last column keeps the outer border open.
    if (!index.data(FirstRowRole).toBool()) {
        // A pen is centred on its line; moving the line down by width - 1 keeps a thick one from
        // spilling into the cell above.
        const int y = cell.top() + width - 1;
        painter->drawLine(cell.left(), y, cell.right(), y);
    }
    if (!index.data(LastColumnRole).toBool())
        painter->drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
    painter->restore();
}

LocationView::LocationView(NtfScan *scanNotifier, bool receiverReady, UIOption *scanOption)
    : m_scanNotifier(scanNotifier),
      m_layout(new QGridLayout),
      m_delegate(new LocationItemDelegate),
      m_label(new QLabel(this)),
      m_scroller(new KineticScroller(this)),
      m_table(new QTableWidget(this)),
      m_receiverReady(receiverReady),
      m_scanOption(scanOption)
{
    m_properties = ThemeHandler::instance()->getProperties(QStringLiteral("intro.properties"));
    setObjectName(QStringLiteral("LocationView"));
    setPageType(3);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setObjectName(QStringLiteral("LocationView-VersionLabel"));
    m_table->setObjectName(QStringLiteral("LocationView-LocationTable"));
    setTitle(tr("intro.title.location"));
    setLeftButtonText(tr("intro.button.cancel"));
    setRightButtonText(tr("intro.button.about.instructions.continue"));
    setFocusPolicy(Qt::NoFocus);

    m_label->setFont(
        ScreenGeometryUtils::parseFont(themeString(m_properties, "location-text-font", "Arial, 96, 0, 0;"), true));
    // Room for the scroll bar is left free, so that its appearance does not cover the text.
    m_label->setFixedWidth(contentTotalWidth() - scrollBarWidth());
    // A narrow window wraps the description instead of cutting it off.
    m_label->setWordWrap(true);
    m_label->setFocusPolicy(Qt::NoFocus);
    m_label->setText(m_receiverReady ? readyText() : tr("receiver.searching.info"));

    // Filled before the layout is activated, because filling sets the table's fixed height.
    fillLocationTable();

    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_label, 0, 0);
    m_layout->setVerticalSpacing(textToTableSpacing());
    m_layout->addWidget(m_table, 1, 0);
    setLayout(m_layout);
    m_layout->activate();
}

LocationView::~LocationView()
{
    // A view does not take ownership of its delegate, so it is deleted here, while the table
    // itself goes later as a child widget.
    m_table->clear();
    delete m_delegate;
}

QString LocationView::readyText() const
{
    return tr("intro.location.line1") + QLatin1Char('\n') + tr("intro.location.line2");
}

// The argument is not read: any call marks the receiver as ready, switches the text and rebuilds
// the table. Keys start to move the selection from then on.
void LocationView::setReceiverReady(int)
{
    m_receiverReady = true;
    m_label->setText(readyText());
    fillLocationTable();
    m_layout->activate();
    update();
    // Computed after the refill, since the number of rows and with it the table's height may have
    // changed.
    setMinimumHeight(m_label->height() + m_table->height() + textToTableSpacing());
}

int LocationView::cellWidth() const { return cellSide(m_properties, "width", kColumnWidth); }
int LocationView::cellHeight() const { return cellSide(m_properties, "height", kRowHeight); }

// Sizes belong to whole rows and columns in Qt, so each item repeats the same two values for its
// row and column.
void LocationView::setCellSize(int row, int column)
{
    m_table->setRowHeight(row, cellHeight());
    m_table->setColumnWidth(column, cellWidth());
}

// Rebuilds the grid from scratch and restores the selection. It runs from the constructor and
// again from setReceiverReady, so every counter it uses starts anew.
void LocationView::fillLocationTable()
{
    m_fillerCount = 0;
    // Whole cells only: a width of 1000 with cells of 165 gives 6 columns.
    const int columns = contentTotalWidth() / cellWidth();
    const QFont font =
        ScreenGeometryUtils::parseFont(themeString(m_properties, "location-text-font", "Arial, 96, 0, 0;"), true);
    const QColor textColour =
        ScreenGeometryUtils::parseColor(themeString(m_properties, "location-text-color", "FF0000"), Qt::red);
    const QColor lineColour =
        ScreenGeometryUtils::parseColor(themeString(m_properties, "location-line-color", "FF0000"), Qt::red);
    const int lineWidth = themeInt(m_properties, "location-line-width", 40);
    QString flagFolder = ThemeHandler::instance()->themeDirectory();
    if (!flagFolder.endsWith(QLatin1Char('/')))
        flagFolder += QLatin1Char('/');
    flagFolder += QStringLiteral("flags/48");

    QMap<QString, QString> locations;
    if (!m_scanNotifier) {
        ORVANE_ERROR("Error _scanNotifier == NULL");
    } else {
        locations = m_scanNotifier->countriesAndFlags();
        ORVANE_DEBUG("amount of countries = %d", locations.size());
    }
    // Rounds up to full rows: 14 locations in 6 columns give (14 + 5) / 6 = 3 rows, that is 18
    // cells, of which 4 are fillers. Zero columns would divide by zero.
    const int rows = columns == 0 ? 1 : (locations.size() + columns - 1) / columns;

    m_table->clear();
    m_table->setColumnCount(columns);
    m_table->setRowCount(rows);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setAutoScroll(false);
    m_table->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_table->setGridStyle(Qt::NoPen);
    m_table->setShowGrid(false);
    m_table->setLineWidth(0);
    m_table->setMidLineWidth(0);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->setContentsMargins(0, 0, 0, 0);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setCurrentCell(0, 0);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setAutoScrollMargin(0);
    m_table->setAutoFillBackground(false);
    m_table->setItemDelegate(m_delegate);
    // High enough for all rows, so any vertical scrolling is left to what surrounds the table.
    m_table->setFixedHeight(rows * cellHeight());
    m_scroller->setScrollArea(m_table);

    int row = 0;
    // "Full Scan" has a fixed place at the top left. When the map contains it, the others start
    // one column further on.
    int column = locations.contains(kFullScan) ? 1 : 0;
    bool firstRow = true;
    QString selected = m_scanOption ? m_scanOption->getStringValue() : QString();
    // With nothing stored the choice becomes "Full Scan" and is written back, so the option and
    // the highlighted cell agree.
    if (selected.isEmpty()) {
        selected = kFullScan;
        if (m_scanOption)
            m_scanOption->setStringValue(selected);
    }

    auto it = locations.constBegin();
    // The map is sorted by name, so "Full Scan" turns up in the middle. With Denmark, Finland,
    // Full Scan and Sweden in 3 columns: Denmark goes to (0,1), Finland to (0,2), Full Scan to
    // (0,0), Sweden to (1,0), and two fillers complete row 1.
    for (int cell = 0; cell < rows * columns; ++cell) {
        auto *item = new QTableWidgetItem;
        item->setData(LocationItemDelegate::FirstRowRole, firstRow);
        item->setData(LocationItemDelegate::LastColumnRole, column == columns - 1);
        item->setData(LocationItemDelegate::LineColorRole, lineColour);
        item->setData(LocationItemDelegate::LineWidthRole, lineWidth);
        item->setData(Qt::FontRole, font);
        item->setData(Qt::ForegroundRole, QBrush(textColour, Qt::SolidPattern));
        // Fillers draw the grid lines of the last row but cannot be selected. moveSelection
        // recognises them by their missing flags and uses their number to find the last real
        // column. They complete the final row, so no wrap to a next row is needed.
        if (it == locations.constEnd()) {
            item->setFlags(Qt::NoItemFlags);
            m_table->setItem(row, column, item);
            setCellSize(row, column);
            ++m_fillerCount;
            ++column;
            continue;
        }
        const QString name = it.key();
        item->setData(LocationItemDelegate::NameRole, name);
        item->setData(LocationItemDelegate::FlagRole, QPixmap(flagFile(flagFolder, it.value())));
        ++it;
        if (name == selected) {
            m_selectedRow = row;
            m_selectedColumn = column;
        }
        // Also covers a map without "Full Scan": the first cell is then highlighted.
        if (selected == kFullScan) {
            m_selectedRow = 0;
            m_selectedColumn = 0;
        }
        if (name == kFullScan) {
            // The roles set above describe the running position, not the top left cell, where this
            // item really goes. The position is not advanced, because the cell was reserved
            // beforehand.
            item->setData(LocationItemDelegate::FirstRowRole, true);
            item->setData(LocationItemDelegate::LastColumnRole, columns == 1);
            m_table->setItem(0, 0, item);
            setCellSize(0, 0);
            continue;
        }
        m_table->setItem(row, column, item);
        setCellSize(row, column);
        ++column;
        if (column == columns) {
            ++row;
            column = 0;
            firstRow = false;
        }
    }
    m_table->setCurrentCell(m_selectedRow, m_selectedColumn);
}

// Reading the selection also stores it in the scan option. Nothing selected, or an item without a
// name, gives an empty string and leaves the option alone.
QString LocationView::selectedLocation()
{
    const QList<QTableWidgetItem *> items = m_table->selectedItems();
    if (items.isEmpty())
        return QString();
    const QString name = items.first()->data(LocationItemDelegate::NameRole).toString();
    if (!name.isEmpty() && m_scanOption)
        m_scanOption->setStringValue(name);
    return name;
}

void LocationView::leftButtonClicked() { emit signal_close_view(); }

void LocationView::rightButtonClicked()
{
    const QString location = selectedLocation();
    // Without a chosen place Continue does nothing and the page stays open.
    if (location.isEmpty())
        return;
    if (m_scanOption)
        m_scanOption->setStringValue(location);
    emit signal_start_scan(location);
}

// An arrow key is used up by turning the action into NO_ACTION, so that whoever handles the same
// object next does not act on it again. Other types keep their meaning.
void LocationView::handleAction(Action *action)
{
    if (!action)
        return;
    switch (action->type()) {
    case Action::UP:
        moveSelection(-1, 0);
        action->setType(Action::NO_ACTION);
        break;
    case Action::DOWN:
        moveSelection(1, 0);
        action->setType(Action::NO_ACTION);
        break;
    case Action::LEFT:
        moveSelection(0, -1);
        action->setType(Action::NO_ACTION);
        break;
    case Action::RIGHT:
        moveSelection(0, 1);
        action->setType(Action::NO_ACTION);
        break;
    case Action::ENTER:
        // Return on the chosen country continues as the frame's Continue.
        if (m_tableActive)
            action->setType(Action::NEXT_CHANNEL);
        break;
    case Action::FOCUS_NEXT:
    case Action::FOCUS_PREVIOUS:
        // Moves the attention between the table and the buttons; Enter is rewritten only while the
        // table has it. The action keeps its type.
        m_tableActive = !m_tableActive;
        break;
    default:
        break;
    }
}

void LocationView::moveSelection(int rowStep, int columnStep)
{
    // An arrow key activates the table even while the receiver is still being searched, though the
    // selection does not move yet.
    m_tableActive = true;
    if (!m_receiverReady)
        return;
    const int rows = m_table->rowCount();
    const int columns = m_table->columnCount();
    if (rows == 0 || columns == 0)
        return;
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    // Without a selection the move starts from the cell remembered at the last fill or move.
    int row = selected.isEmpty() ? m_selectedRow : selected.first()->row();
    int column = selected.isEmpty() ? m_selectedColumn : selected.first()->column();
    row += rowStep;
    column += columnStep;
    // Both directions wrap around: right from the last column goes to column 0 of the same row, up
    // from row 0 to the last row.
    if (column >= columns)
        column = 0;
    else if (column < 0)
        column = columns - 1;
    if (row >= rows)
        row = 0;
    else if (row < 0)
        row = rows - 1;

    const QTableWidgetItem *item = m_table->item(row, column);
    // The wrapped target may be a filler. With 3 rows, 6 columns and 4 fillers the last row has
    // names in columns 0 and 1: left from column 0 lands on 5 and is corrected to 6 - 4 - 1 = 1;
    // up from (0,4) lands on row 2 and is corrected to row 1. Right and down go back to 0.
    if (!item || item->flags() == Qt::NoItemFlags) {
        if (rowStep == 1)
            row = 0;
        else if (rowStep == -1)
            row = qMax(rows - 2, 0);
        if (columnStep == 1)
            column = 0;
        else if (columnStep == -1)
            column = qMax(columns - m_fillerCount - 1, 0);
    }
    m_table->setFocus();
    m_table->setCurrentCell(row, column);
    m_selectedRow = row;
    m_selectedColumn = column;
    if (QTableWidgetItem *current = m_table->item(row, column))
        m_table->scrollToItem(current, QAbstractItemView::PositionAtCenter);
}
