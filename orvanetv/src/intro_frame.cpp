/*
 * Shows one intro page at a time in a screen-sized frame with a title, a scroll area, a list of
 * page titles and two buttons. addPage() registers pages; the first showPage() builds the widgets
 * and layouts, and later calls reuse them and swap the page, title and button texts. Actions go to
 * the current page first and then to the frame, which turns them into button clicks or focus
 * steps. Pages are borrowed, so they have to leave the scroll area before it is deleted.
 */
#include "orvanetv/intro_frame.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/content_page.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/separator.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/view_bar_button_factory.h"

#include <QFontMetrics>
#include <QGraphicsGridLayout>
#include <QGraphicsLinearLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneResizeEvent>
#include <QPainter>
#include <QScrollArea>

namespace {

QString introString(const Properties *properties, const char *key, const char *fallback)
{
    // Without a properties object the built-in value is used, so the frame still gets its fonts
    // and colours.
    if (!properties)
        return QString::fromLatin1(fallback);
    return QString::fromStdString(properties->getString(key, fallback));
}

} // namespace

IntroFrame::IntroFrame(QGraphicsWidget *parent)
    : View(QStringLiteral("INTRO_VIEW"), parent)
{
    m_properties = ThemeHandler::instance()->getProperties(QStringLiteral("intro.properties"));
    m_titleFont = ScreenGeometryUtils::parseFont(introString(m_properties, "title-text-font", "Arial, 32, 1, 0"), true);
    m_titleColor = ScreenGeometryUtils::parseColor(introString(m_properties, "title-text-font-color", "CCCCCC"),
                                                   QColor(0xCC, 0xCC, 0xCC));
    m_navigationFont =
        ScreenGeometryUtils::parseFont(introString(m_properties, "navlist-text-font", "Arial, 20, 1, 0;"), true);
    m_navigationColor = ScreenGeometryUtils::parseColor(
        introString(m_properties, "navlist-text-font-color", "CCCCCC"), QColor(0xCC, 0xCC, 0xCC));
    m_highlightColor = ScreenGeometryUtils::parseColor(
        introString(m_properties, "navlist-hilight-text-font-color", "00FFFF"), QColor(0x00, 0xFF, 0xFF));

    m_unitWidth = ScreenGeometryUtils::defaultUnitWidth();
    m_spacerWidth = ScreenGeometryUtils::spacerWidth();
    // One unit is set aside for the navigation column and at most three go to the content. With
    // five units of 300 and a spacer of 10, shown is 3 and extra is 1: the content is 920 wide,
    // the extra 310 and the total 1230. With three units, shown is 2 and extra is 0.
    const int shown = qMin(ScreenGeometryUtils::unitCount() - 1, 3);
    const int extra = qMax(ScreenGeometryUtils::unitCount() - 4, 0);
    m_contentWidth = shown * m_unitWidth + (shown - 1) * m_spacerWidth;
    m_navigationExtraWidth = extra * (m_unitWidth + m_spacerWidth);
    m_totalWidth = m_contentWidth + m_navigationExtraWidth;

    // The painted background is kept in a cache until update() is called, which is why showPage()
    // ends with that call.
    setCacheMode(QGraphicsItem::ItemCoordinateCache);
    setObjectName(QStringLiteral("zemta-intro-view"));
}

IntroFrame::~IntroFrame()
{
    // The pages belong to their owner: take the current one out of the
    // scroll area before the area goes.
    if (m_scrollArea)
        m_scrollArea->takeWidget();
    // The entries are also child items of the frame. Deleting them here is sound because a deleted
    // item takes itself out of its parent and its layout.
    qDeleteAll(m_navigationEntries);
}

bool IntroFrame::event(QEvent *event)
{
    // The wheel belongs to the scroll area and the owner, not the frame.
    if (event->type() == QEvent::Wheel) {
        event->ignore();
        return false;
    }
    return QGraphicsWidget::event(event);
}

void IntroFrame::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    QGraphicsWidget::resizeEvent(event);
    resize(event->newSize());
}

void IntroFrame::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    paintBackground(painter);
}

void IntroFrame::addPage(ContentPage *page)
{
    // A second registration would connect the same signals again, and the slots would then run
    // twice for one signal.
    if (!page || m_pages.contains(page))
        return;
    connect(page, &ContentPage::signal_leftButtonState, this, &IntroFrame::slot_leftButtonState);
    connect(page, &ContentPage::signal_rigthButtonState, this, &IntroFrame::slot_rigthButtonState);
    m_pages.append(page);
    // Before the first show nothing is added here, because buildNavigation() then makes the
    // entries for the pages registered so far. Adding them in both places would list them twice.
    if (!m_firstShow && m_navigationList) {
        UITextArea *entry = makeTextItem(page->title(), m_navigationFont, m_navigationColor);
        entry->setPreferredHeight(ScreenGeometryUtils::scaled(58));
        entry->setPreferredWidth(m_unitWidth);
        m_navigationEntries.append(entry);
        m_navigationList->addItem(entry);
    }
}

void IntroFrame::showPage(ContentPage *page)
{
    if (!page)
        return;
    if (m_firstShow) {
        // Has to be set before buildFrame(), which reads the title, the button texts and the
        // button states from the current page.
        m_currentPage = page;
        buildFrame();
        m_firstShow = false;
        return;
    }
    if (m_currentPage && m_currentPage != page)
        m_currentPage->hide();
    // The order matters: setButtons() takes the enabled states from m_currentPage and highlights
    // the entry with its title, so the old page must be replaced first.
    m_currentPage = page;
    setTitle(page->title());
    setButtons(page->leftButtonText(), page->rightButtonText());
    putPageInScrollArea(page);
    // Applies the new sizes at once instead of waiting for the next layout request from the event
    // loop.
    m_mainGrid->invalidate();
    m_mainGrid->activate();
    update();
}

void IntroFrame::clearPages()
{
    // The layout exists only after the first show, so clearing an unbuilt frame skips this.
    // removeAt() merely detaches an entry; qDeleteAll() below frees it.
    if (m_navigationList) {
        while (m_navigationList->count() > 0)
            m_navigationList->removeAt(0);
    }
    qDeleteAll(m_navigationEntries);
    m_navigationEntries.clear();
    for (ContentPage *page : qAsConst(m_pages)) {
        // The page lives on with its owner. Once disconnected, it can no longer change the frame's
        // buttons.
        disconnect(page, nullptr, this, nullptr);
        page->hide();
    }
    // The scroll area owns the widget set in it and would delete the page along with itself.
    if (m_scrollArea)
        m_scrollArea->takeWidget();
    m_pages.clear();
    // With no current page, handleAction() returns early and a button click only emits the frame's
    // signal, until showPage() is called again.
    m_currentPage = nullptr;
}

void IntroFrame::buildFrame()
{
    loadTheme();
    // The four grids must exist before the calls below, which put the title, the buttons and the
    // scroll area into them. layOutFrame() then joins them into one layout.
    m_mainGrid = new QGraphicsGridLayout;
    m_navigationGrid = new QGraphicsGridLayout;
    m_titleGrid = new QGraphicsGridLayout;
    m_contentGrid = new QGraphicsGridLayout;
    setTitle(m_currentPage->title());
    setButtons(m_currentPage->leftButtonText(), m_currentPage->rightButtonText());
    putPageInScrollArea(m_currentPage);
    layOutFrame();
}

UITextArea *IntroFrame::makeTextItem(const QString &text, const QFont &font, const QColor &colour)
{
    auto *item = new UITextArea(this);
    item->setFont(font);
    item->setTextColor(colour);
    item->setDocumentMargin(0);
    item->setPlainText(text);
    item->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // One text line high and as wide as the content, which suits the title. The navigation code
    // overrides both values for its entries.
    item->setPreferredHeight(QFontMetrics(font).height());
    item->setPreferredWidth(m_contentWidth);
    item->setObjectName(QStringLiteral("zemta-intro-title-widget"));
    item->setFocusPolicy(Qt::NoFocus);
    item->setContentsMargins(0, 0, 0, 0);
    item->setVisible(true);
    return item;
}

void IntroFrame::setTitle(const QString &title)
{
    // The item is made and placed in the grid once; later pages only change its text.
    if (!m_titleWidget) {
        m_titleWidget = makeTextItem(title, m_titleFont, m_titleColor);
        m_titleGrid->addItem(m_titleWidget, 0, 0);
        return;
    }
    m_titleWidget->setText(title);
}

void IntroFrame::setButtons(const QString &left, const QString &right)
{
    // Both buttons are made together, so a check of the left one covers the right one too.
    if (!m_leftButton) {
        m_leftButton = ViewBarButtonFactory::createButton(30, this);
        m_rightButton = ViewBarButtonFactory::createButton(30, this);
        m_leftButton->setObjectName(QStringLiteral("IntroFrame-leftButton"));
        m_rightButton->setObjectName(QStringLiteral("IntroFrame-rightButton"));
        connect(m_leftButton, &ButtonBase::clicked, this, &IntroFrame::slot_leftButtonClicked);
        connect(m_rightButton, &ButtonBase::clicked, this, &IntroFrame::slot_rightButtonClicked);
        // Creates m_navigationList, which is added to the grid a few lines below, so it has to run
        // first.
        buildNavigation();
        m_navigationGrid->setContentsMargins(0, 8, 0, 8);
        m_navigationGrid->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);
        // Equal preferred, minimum and maximum widths pin the column to one unit, whatever the
        // length of the titles.
        m_navigationGrid->setPreferredWidth(m_unitWidth);
        m_navigationGrid->setMinimumWidth(m_unitWidth);
        m_navigationGrid->setMaximumWidth(m_unitWidth);
        m_navigationGrid->addItem(m_navigationList, 0, 0, 1, 3, Qt::AlignCenter);
        // The empty middle row takes the spare height and so pushes the buttons to the bottom,
        // away from the list in row 0.
        m_navigationGrid->setRowStretchFactor(1, 1);
        m_navigationGrid->addItem(m_leftButton, 2, 0, Qt::AlignLeft);
        m_navigationGrid->addItem(m_rightButton, 2, 2, Qt::AlignRight);
    } else {
        recolourNavigation();
    }

    // The focus list is rebuilt for each page. The index starts at -1 and grows with each button
    // placed, so it ends on the last one: 1 (right) with two texts, 0 with one, and -1 with none,
    // where focusButtonAtIndex() does nothing.
    m_focusList.clear();
    m_focusedIndex = -1;
    const auto place = [this](TextIconButton *button, const QString &text, bool enabled) {
        // A page hides a button by giving it an empty text. Such a button stays out of the focus
        // list, so focus steps skip it.
        if (text.isEmpty()) {
            button->setEnabled(false);
            button->setFocusPolicy(Qt::NoFocus);
            button->hide();
            return;
        }
        button->setText(text);
        button->setEnabled(enabled);
        button->setFocusPolicy(Qt::StrongFocus);
        button->show();
        m_focusList.append(button);
        ++m_focusedIndex;
    };
    // Left goes before right: the state slots rely on the left button being first in the list and
    // the right one last.
    place(m_leftButton, left, m_currentPage->isLeftButtonEnabled());
    place(m_rightButton, right, m_currentPage->isRightButtonEnabled());
    focusButtonAtIndex();
}

void IntroFrame::buildNavigation()
{
    if (!m_navigationList) {
        m_navigationList = new QGraphicsLinearLayout(Qt::Vertical);
        m_navigationList->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        m_navigationList->setMaximumWidth(m_unitWidth);
        m_navigationList->setContentsMargins(0, 0, 0, 0);
        m_navigationList->setSpacing(2);
    }
    const QString current = m_currentPage ? m_currentPage->title() : QString();
    QString previous;
    for (ContentPage *page : qAsConst(m_pages)) {
        const QString title = page->title();
        // Neighbouring pages with the same title share one entry: A, A, B gives A, B, while A, B,
        // A gives three entries. An empty title on the first page equals the initial value and is
        // skipped as well.
        if (title == previous)
            continue;
        previous = title;
        UITextArea *entry =
            makeTextItem(title, m_navigationFont, title == current ? m_highlightColor : m_navigationColor);
        entry->setPreferredHeight(ScreenGeometryUtils::scaled(58));
        entry->setPreferredWidth(m_unitWidth);
        m_navigationEntries.append(entry);
        m_navigationList->addItem(entry);
    }
}

void IntroFrame::recolourNavigation()
{
    const QString current = m_currentPage ? m_currentPage->title() : QString();
    // Matched by title, not by position, since there can be fewer entries than pages. On a run of
    // pages sharing a title the same entry stays highlighted.
    for (UITextArea *entry : qAsConst(m_navigationEntries))
        entry->setTextColor(entry->text() == current ? m_highlightColor : m_navigationColor);
}

void IntroFrame::putPageInScrollArea(ContentPage *page)
{
    // The area, its scroller and its proxy are made once and kept; from then on only the page
    // inside changes.
    if (!m_scrollArea) {
        m_scrollArea = new QScrollArea;
        m_scrollArea->setObjectName(QStringLiteral("IntroScrollArea"));
        m_scroller = new KineticScroller(m_scrollArea);
        m_scrollProxy = new QGraphicsProxyWidget(this);
        // The page keeps its own size rather than being fitted to the viewport, so a tall page can
        // be scrolled.
        m_scrollArea->setWidgetResizable(false);
    }
    page->setContentsMargins(0, 0, 0, 0);
    m_scrollProxy->setContentsMargins(0, 0, 0, 0);
    m_scrollArea->setContentsMargins(0, 0, 0, 0);
    // setWidget() deletes the widget it replaces. Taking the old page out first keeps it alive for
    // its owner and for a later showPage().
    m_scrollArea->takeWidget();
    m_scrollArea->setWidget(page);
    // A widget put into a scroll area that is already visible stays hidden until it is shown
    // explicitly.
    page->show();
    m_scrollArea->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroller->setScrollArea(m_scrollArea);
    if (!m_scrollProxy->widget())
        m_scrollProxy->setWidget(m_scrollArea);
    m_contentGrid->setContentsMargins(0, 0, 0, 0);
    // The proxy goes into the grid once; adding it again for each page would place the same item
    // twice.
    if (m_contentGrid->count() == 0)
        m_contentGrid->addItem(m_scrollProxy, 0, 0);
    m_scrollArea->show();
}

void IntroFrame::layOutFrame()
{
    const QSize screen = ScreenGeometryUtils::screenSize();
    setGeometry(0, 0, screen.width(), screen.height());
    m_verticalSeparator = new Separator(false, QColor(Qt::gray), Qt::SolidLine, 2, this);
    m_verticalSeparator->setObjectName(QStringLiteral("zemta-intro-view-separator"));
    m_verticalSeparator->setFocusPolicy(Qt::NoFocus);
    // The separator's column takes up the width left over by the units plus one spacer, so the
    // outer columns can keep to whole units.
    m_verticalSeparator->setMaximumWidth(ScreenGeometryUtils::unitRemainder() + m_spacerWidth);
    m_verticalSeparator->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);
    m_horizontalSeparator = new Separator(true, QColor(Qt::gray), Qt::SolidLine, 2, this);
    m_horizontalSeparator->setObjectName(QStringLiteral("zemta-intro-view-separator"));
    m_horizontalSeparator->setFocusPolicy(Qt::NoFocus);

    const int margin = ScreenGeometryUtils::marginWidth();
    // The gaps grow with the text: a fixed few pixels put the page against
    // the title's rule on a 4K screen.
    m_mainGrid->setContentsMargins(margin, ScreenGeometryUtils::scaled(24), margin, ScreenGeometryUtils::scaled(4));
    m_mainGrid->setVerticalSpacing(ScreenGeometryUtils::scaled(6));
    m_mainGrid->setPreferredWidth(screen.width());
    m_mainGrid->setMaximumWidth(screen.width());
    // Three columns: the title sits above the content in column 0, the horizontal rule spans the
    // full width in row 1, and row 2 holds content, vertical separator and navigation.
    m_mainGrid->addItem(m_titleGrid, 0, 0, 1, 1, Qt::AlignLeft);
    m_mainGrid->addItem(m_horizontalSeparator, 1, 0, 1, 3, Qt::AlignLeft);
    m_mainGrid->addItem(m_contentGrid, 2, 0, 1, 1, Qt::AlignLeft);
    m_mainGrid->addItem(m_verticalSeparator, 2, 1, 2, 1, Qt::AlignLeft);
    m_mainGrid->addItem(m_navigationGrid, 2, 2, 1, 1, Qt::AlignRight);
    // The frame takes ownership of the main grid, and with it the nested grids.
    setLayout(m_mainGrid);
    m_mainGrid->invalidate();
    m_mainGrid->activate();
    update();
}

void IntroFrame::slot_leftButtonClicked(bool)
{
    // The page acts before the signal goes out, because a receiver may call showPage() and so
    // change m_currentPage.
    if (m_currentPage)
        m_currentPage->leftButtonClicked();
    emit signal_leftButtonClicked();
}

void IntroFrame::slot_rightButtonClicked(bool)
{
    if (m_currentPage)
        m_currentPage->rightButtonClicked();
    emit signal_rightButtonClicked();
}

void IntroFrame::slot_leftButtonState(bool enabled)
{
    // Pages are connected from addPage() on and may signal before the first show. Nothing is lost
    // by returning, as setButtons() later asks the page for its state.
    if (!m_leftButton)
        return;
    m_leftButton->setEnabled(enabled);
    if (enabled) {
        m_leftButton->setFocusPolicy(Qt::StrongFocus);
        if (!m_focusList.contains(m_leftButton))
            m_focusList.prepend(m_leftButton);
    } else {
        m_leftButton->setFocusPolicy(Qt::NoFocus);
        // The left button, when listed, is the first entry, so removeFirst() takes out the right
        // one.
        if (m_focusList.contains(m_leftButton))
            m_focusList.removeFirst();
    }
}

void IntroFrame::slot_rigthButtonState(bool enabled)
{
    if (!m_rightButton)
        return;
    m_rightButton->setEnabled(enabled);
    if (enabled) {
        m_rightButton->setFocusPolicy(Qt::StrongFocus);
        if (!m_focusList.contains(m_rightButton))
            m_focusList.append(m_rightButton);
    } else {
        m_rightButton->setFocusPolicy(Qt::NoFocus);
        // Mirror image of the left slot: the right button, when listed, is the last entry.
        if (m_focusList.contains(m_rightButton))
            m_focusList.removeLast();
    }
}

void IntroFrame::focusButtonAtIndex()
{
    // The state slots change the list but not the index, so the index may lie past the end here.
    if (m_focusedIndex < 0 || m_focusedIndex >= m_focusList.size())
        return;
    m_focusList.at(m_focusedIndex)->setButtonFocus(Qt::OtherFocusReason);
}

void IntroFrame::focusStep(int step)
{
    if (m_focusList.isEmpty())
        return;
    const int count = m_focusList.size();
    // In C++ the remainder of a negative number is negative, hence the added count. From index 0
    // with step -1 and two buttons: -1 % 2 is -1, plus 2 is 1, so focus wraps to the last button.
    // An index past the end also comes back into range.
    m_focusedIndex = ((m_focusedIndex + step) % count + count) % count;
    focusButtonAtIndex();
}

void IntroFrame::handleAction(Action *action)
{
    if (!action || !m_currentPage)
        return;
    // The page may change the action's type. The switch reads it afterwards, so a page that sets
    // NO_ACTION keeps the frame from reacting too.
    m_currentPage->handleAction(action);
    switch (action->type()) {
    case Action::NO_ACTION:
        break;
    case Action::BACK:
    case Action::PREV_CHANNEL:
        // Calls the slot directly, so a key takes the same path as a mouse click. With the button
        // disabled or hidden nothing happens, but the action is still used up.
        if (m_leftButton && m_leftButton->isEnabled() && m_leftButton->isVisible())
            slot_leftButtonClicked(false);
        action->setType(Action::NO_ACTION);
        break;
    case Action::NEXT_CHANNEL:
        if (m_rightButton && m_rightButton->isEnabled() && m_rightButton->isVisible())
            slot_rightButtonClicked(false);
        action->setType(Action::NO_ACTION);
        break;
    case Action::UP:
    case Action::LEFT:
    case Action::FOCUS_PREVIOUS:
        focusStep(-1);
        action->setType(Action::NO_ACTION);
        break;
    case Action::DOWN:
    case Action::RIGHT:
    case Action::FOCUS_NEXT:
        focusStep(1);
        action->setType(Action::NO_ACTION);
        break;
    case Action::ENTER:
        if (m_focusedIndex >= 0 && m_focusedIndex < m_focusList.size()) {
            TextIconButton *button = m_focusList.at(m_focusedIndex);
            // A button can be in the focus list while disabled, because setButtons() lists it by
            // its text alone.
            if (button->isEnabled())
                button->click();
        }
        break;
    // These keep their type, so the caller can still act on them after the frame has seen them.
    case Action::CLOSE_ORVANE:
    case Action::DISCOVER:
    case Action::RESTART_ORVANE:
        break;
    default:
        // Any other action is swallowed while pages are registered, so it has no effect behind the
        // intro.
        if (!m_pages.isEmpty())
            action->setType(Action::NO_ACTION);
        break;
    }
}
