/*
 * Builds and styles a card made of a header, a list that scrolls by touch and two buttons, and
 * turns UP, DOWN, ENTER and BACK actions into row moves and button clicks. buildLayout creates the
 * parts and must run before updateContent, which themes them through applyTheme and puts them back
 * into the grid with placeGrid. The Style value given at construction decides whether arrow rows
 * frame the list and how list and header share the height. An action the card has used is set to
 * NO_ACTION, so that later receivers leave it alone.
 */
#include "orvanetv/ctx_list_card.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/view_bar_button_factory.h"

#include <QFontMetricsF>
#include <QGraphicsGridLayout>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QListWidget>

#include <algorithm>

namespace {

const int ARROW_SIZE = 17;

// The cast drops the fraction instead of rounding: a scaled size of 19.5 becomes 19.
int scaledInt(const Properties *theme, const char *key, int fallback)
{
    return int(ScreenGeometryUtils::scaled(theme->getInt(key, fallback)));
}

QFont themeFont(const Properties *theme, const char *key, const char *fallback)
{
    return ScreenGeometryUtils::parseFont(QString::fromStdString(theme->getString(key, fallback)), true);
}

// The fallback is written without a leading hash, as in "CCCCCC". It stands in for the theme text
// when the key is missing and, with the hash added, is also the ready colour handed to parseColor.
QColor themeColour(const Properties *theme, const char *key, const char *fallback)
{
    const QString fallbackText = QString::fromLatin1(fallback);
    return ScreenGeometryUtils::parseColor(QString::fromStdString(theme->getString(key, fallback)),
                                           QColor(QStringLiteral("#") + fallbackText));
}

// Takes up room in a layout and paints nothing; the flag spares the scene a paint call. The parent
// item owns it.
QGraphicsWidget *spacer(QGraphicsWidget *parent)
{
    auto *widget = new QGraphicsWidget(parent);
    widget->setFlag(QGraphicsItem::ItemHasNoContents);
    return widget;
}

QString themePath()
{
    return VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString();
}

} // namespace

CtxListCard::CtxListCard(QGraphicsWidget *parent, const Style &style)
    : CtxAbstractCard(parent)
    , m_style(style)
    , m_theme(ThemeHandler::instance()->getProperties(QStringLiteral("ctxrelatedcontentcard.properties")))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (parent)
        resize(parent->size());
    // QSize(-1, -1) is the same as a default QSize, which leaves the size of the cache to Qt.
    setCacheMode(static_cast<QGraphicsItem::CacheMode>(ScreenGeometryUtils::cacheMode()), QSize(-1, -1));
}

CtxListCard::~CtxListCard()
{
    if (m_list)
        m_list->clear();
    // Arrow rows outside the grid have no layout to own them.
    if (!m_style.arrowsShown) {
        delete m_upArrows;
        delete m_downArrows;
    }
}

void CtxListCard::buildLayout()
{
    m_listProxy = new QGraphicsProxyWidget(this);
    m_grid = new QGraphicsGridLayout;
    // Created without a parent because a proxy can only embed a top-level widget. applyTheme hands
    // the list to m_listProxy, which owns it from then on.
    m_list = new QListWidget;
    m_list->setObjectName(m_style.listName);
    m_scroller = new KineticScroller(this);
    m_scroller->setScrollArea(m_list);
    m_container = new OvGraphicsWidget(this);
    m_container->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    makeButtons();
    m_upArrows = buildArrowRow(QStringLiteral("icon_arrow_up"));
    m_downArrows = buildArrowRow(QStringLiteral("icon_arrow_down"));
    m_topSpacer = spacer(m_container);
    m_header = new UITextArea(m_container);
}

void CtxListCard::makeButtons()
{
    setButtons(ViewBarButtonFactory::createButton(30, this), ViewBarButtonFactory::createButton(30, this));
}

void CtxListCard::setButtons(ButtonBase *ok, ButtonBase *cancel)
{
    m_okButton = ok;
    m_cancelButton = cancel;
}

// The whole element shrunk to the arrow size: the theme draws its icons
// larger, and a cut-out of the corner would show only part of the arrow.
QPixmap CtxListCard::arrowPicture(const QString &svgPath, const QString &elementId)
{
    // KeepAspectRatio fits the picture inside the square without stretching it: 68 by 32 becomes
    // 17 by 8. A null picture is returned as it is, since there is nothing to scale.
    const QPixmap natural = SvgTool::instance()->renderElement(svgPath, elementId);
    if (natural.isNull())
        return natural;
    return natural.scaled(ARROW_SIZE, ARROW_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Spacer, icon, spacer; a plain picture that reacts to nothing.
QGraphicsGridLayout *CtxListCard::buildArrowRow(const QString &elementId)
{
    auto *row = new QGraphicsGridLayout;
    QGraphicsWidget *left = spacer(m_container);
    QGraphicsWidget *right = spacer(m_container);
    // The two sides expand equally and so keep the icon in the middle of the row.
    for (QGraphicsWidget *side : {left, right}) {
        side->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
        side->setPreferredHeight(ARROW_SIZE);
    }
    auto *label = new QLabel;
    label->setObjectName(m_style.iconName);
    // Without this the embedded label would paint its own background as a box over the card.
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setPixmap(arrowPicture(themePath() + m_style.arrowFile, elementId));
    label->setFixedSize(ARROW_SIZE, ARROW_SIZE);
    auto *icon = new QGraphicsProxyWidget(m_container);
    icon->setWidget(label);
    // Presses on the arrow pass through to whatever lies beneath it.
    icon->setAcceptedMouseButtons(Qt::NoButton);
    row->addItem(left, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
    row->addItem(icon, 0, 1);
    row->addItem(right, 0, 2, Qt::AlignHCenter | Qt::AlignTop);
    row->setHorizontalSpacing(m_style.arrowSpacing);
    row->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    // The three items are children of m_container even when the row is never put in the grid. Left
    // visible, they would be drawn at the container's origin.
    if (!m_style.arrowsShown)
        for (QGraphicsWidget *item : {left, static_cast<QGraphicsWidget *>(icon), right})
            item->hide();
    return row;
}

QGraphicsLayoutItem *CtxListCard::headerItem()
{
    return m_header;
}

QFont CtxListCard::itemFont() const
{
    return themeFont(m_theme, "item-font", "Arial, 15, 0, 0;");
}

QColor CtxListCard::itemColour() const
{
    return themeColour(m_theme, "item-font-color", "CCCCCC");
}

QListWidgetItem *CtxListCard::styledItem(QListWidgetItem *item) const
{
    item->setFont(itemFont());
    item->setForeground(QBrush(itemColour()));
    return item;
}

// Runs again on each updateContent, so every step here has to stand repetition. It uses the parts
// without null checks: buildLayout must have run, and both buttons must be set.
void CtxListCard::applyTheme()
{
    const QFont buttonFont = themeFont(m_theme, "button-text-font", "Arial,15,0,0");
    const int buttonHeight = scaledInt(m_theme, "button-height", 42);
    for (ButtonBase *button : {m_okButton, m_cancelButton}) {
        button->setFont(buttonFont);
        button->resize(ScreenGeometryUtils::scaled(100), ScreenGeometryUtils::scaled(42));
        button->setObjectName(m_style.buttonName);
        button->setPreferredHeight(buttonHeight);
        button->setMinimumHeight(buttonHeight);
    }
    m_grid->setMaximumSize(size());
    m_grid->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_topSpacer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    m_topSpacer->setPreferredHeight(scaledInt(m_theme, "top-spacer-size", 13));

    QFont headerFont = themeFont(m_theme, "header-font", m_style.headerFont);
    headerFont.setWeight(QFont::Bold);
    m_header->setFontAndColor(headerFont, themeColour(m_theme, "header-font-color", m_style.headerColour));
    // Without arrow rows the header would take the card's spare height and
    // push the list down; the list takes it instead.
    const QSizePolicy::Policy headerHeight =
        m_style.arrowsShown ? QSizePolicy::MinimumExpanding : QSizePolicy::Fixed;
    m_header->setSizePolicy(QSizePolicy::MinimumExpanding, headerHeight);
    // pixelSize() is -1 for a font set in points, and the larger value then falls back on the
    // metrics. For a 20 pixel font whose line measures 23, the header gets 23.
    if (m_style.headerHeightFromFont) {
        // A whole line, descenders included: a fixed header clips anything less.
        const qreal height = std::max<qreal>(headerFont.pixelSize(), QFontMetricsF(headerFont).height());
        m_header->setPreferredHeight(height);
        m_header->setMinimumHeight(height);
    }

    // Both scroll bars stay hidden because m_scroller moves the list. Scrolling per pixel lets it
    // stop between rows instead of jumping from item to item.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setAutoScroll(false);
    m_list->setIconSize(QSize(40, 40));
    m_listProxy->setSizePolicy(QSizePolicy::Preferred,
                               m_style.arrowsShown ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    m_listProxy->setPreferredHeight(ScreenGeometryUtils::scaled(m_style.listHeight));
    m_listProxy->setMinimumHeight(m_style.listMinimumHeight);
    if (m_style.listMaximumWidth)
        m_listProxy->setMaximumWidth(size().width());
    // The list is embedded on the first pass only; later passes find it already in the proxy.
    if (m_listProxy->widget() != m_list)
        m_listProxy->setWidget(m_list);

    placeGrid();
    connectWidgets();
    // Activating at once gives the items their new places now instead of when the next layout
    // event arrives.
    m_grid->invalidate();
    m_grid->activate();
}

// Fills the grid from the top, with the row counter closing the gap where arrows are left out.
// With arrows the list is in row 3 and the buttons in row 5; without them they are in rows 2 and
// 3. Everything except the buttons spans both columns.
void CtxListCard::placeGrid()
{
    // removeAt only takes an item out and does not delete it, so the same parts can be added again
    // below. Without this each pass would add them a second time.
    while (m_grid->count() > 0)
        m_grid->removeAt(0);
    const Qt::Alignment top = Qt::AlignHCenter | Qt::AlignTop;
    int row = 0;
    m_grid->addItem(m_topSpacer, row++, 0, 1, 2, top);
    m_grid->addItem(headerItem(), row++, 0, 1, 2, top);
    if (m_style.arrowsShown)
        m_grid->addItem(m_upArrows, row++, 0, 1, 2, top);
    m_grid->addItem(m_listProxy, row++, 0, 1, 2, top);
    if (m_style.arrowsShown)
        m_grid->addItem(m_downArrows, row++, 0, 1, 2, top);
    m_grid->addItem(m_okButton, row, 0, top);
    m_grid->addItem(m_cancelButton, row, 1, top);
    m_grid->setHorizontalSpacing(m_style.gridSpacing);
    m_grid->setGeometry(QRectF(QPointF(0, 0), size()));
    // The container takes ownership of the grid here, so this happens just once.
    if (m_container->layout() != m_grid)
        m_container->setLayout(m_grid);
    m_container->setGeometry(QRectF(QPointF(0, 0), size()));
}

void CtxListCard::updateContent()
{
    applyTheme();
    update();
}

void CtxListCard::clickButton(ButtonBase *button)
{
    if (button)
        button->click();
}

// Stops at both ends without wrapping. With no current row currentRow() is -1, so a step down
// picks row 0 and a step up does nothing; in an empty list -1 < -1 fails and nothing changes.
void CtxListCard::moveCurrentRow(int step)
{
    const int row = m_list->currentRow();
    if (step < 0 && row > 0)
        m_list->setCurrentRow(row - 1);
    else if (step > 0 && row < m_list->count() - 1)
        m_list->setCurrentRow(row + 1);
}

// Actions this card sent itself are ignored, which keeps it from answering its own requests. UP
// and DOWN count as used even when the current row is already at the end of the list; other types
// go on unchanged.
void CtxListCard::handleAction(Action *action)
{
    if (!action || action->origin() == this)
        return;
    switch (action->type()) {
    case Action::BACK:
        clickButton(m_cancelButton);
        break;
    case Action::UP:
        moveCurrentRow(-1);
        break;
    case Action::DOWN:
        moveCurrentRow(1);
        break;
    case Action::ENTER:
        clickButton(m_okButton);
        break;
    default:
        return;
    }
    action->setType(Action::NO_ACTION);
}
