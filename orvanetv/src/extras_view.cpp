/*
 * Arranges a full-screen view of tab pages: a row of left margin, tab widget and right margin
 * above a bottom area whose height the owner reserves. Tab and page calls go straight to the tab
 * widget, and its page changes come back out as signals, as do clicks on the close button in the
 * tab header. The pages belong to whoever added them. Sizes are set directly as well as through
 * the layouts, so they can be read straight after a change.
 */
#include "orvanetv/extras_view.h"

#include "orvanetv/action.h"
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/tab_graphics_widget.h"

#include <QGraphicsGridLayout>
#include <QGraphicsSceneResizeEvent>
#include <QToolButton>

namespace {

QGraphicsWidget *createSideMargin(QGraphicsWidget *view)
{
    // A child of the view with a fixed width that takes whatever height its row has.
    auto *margin = new QGraphicsWidget(view);
    margin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    margin->setPreferredWidth(ScreenGeometryUtils::marginWidth());
    return margin;
}

} // namespace

ExtrasView::ExtrasView(Properties *properties, QGraphicsWidget *parent)
    : View(QStringLiteral("EXTRAS_VIEW"), parent)
    , m_properties(properties)
    , m_mainLayout(new QGraphicsGridLayout)
    , m_tabWidget(new TabGraphicsWidget(properties))
{
    // The negative sizes ask the factory for its scaled defaults. The button has no parent at
    // first, and the destructor deletes it itself.
    m_closeButton = ExtrWidgetFactory::createToolButton(QStringLiteral("icon_exit"), QStringLiteral("icons/icons.svg"),
                                                        QSize(-1, -1), -1, -1);
    m_bottomArea = new QGraphicsWidget(this);
    m_leftMargin = createSideMargin(this);
    m_rightMargin = createSideMargin(this);
    connect(m_closeButton, &QToolButton::clicked, this, &ExtrasView::slot_closeButtonClicked);
    connect(m_tabWidget, &TabGraphicsWidget::signal_pageChanged, this, &ExtrasView::slot_pageChanged);

    loadTheme();
    const QSize screen = ScreenGeometryUtils::screenSize();
    // setGeometry delivers the resize event at once, and resizeEvent uses the margins, the tab
    // widget and the bottom area, so all of them must exist by now.
    setGeometry(0, 0, screen.width(), screen.height());
    m_bottomArea->resize(screen.width(), 0);

    auto *row = new QGraphicsGridLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addItem(m_leftMargin, 0, 0);
    row->addItem(m_tabWidget, 0, 1);
    row->addItem(m_rightMargin, 0, 2);
    row->activate();

    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    m_mainLayout->addItem(row, 0, 0);
    m_mainLayout->addItem(m_bottomArea, 1, 0);
    m_mainLayout->setGeometry(geometry());
    setLayout(m_mainLayout);

    const QString font = QString::fromStdString(
        properties ? properties->getString("button-text-font", "Arial, 10, 1, 0;") : std::string("Arial, 10, 1, 0;"));
    m_closeButton->setFont(ScreenGeometryUtils::parseFont(font, true));
    m_closeButton->setText(tr("button.close"));
    m_tabWidget->setCornerWidget(m_closeButton);
    // The header would show it only from the event loop.
    m_closeButton->show();
    m_mainLayout->activate();
    update();
    setCacheMode(QGraphicsItem::ItemCoordinateCache);
}

ExtrasView::~ExtrasView()
{
    // The tab widget hands the pages and the corner button back first.
    delete m_tabWidget;
    delete m_closeButton;
}

void ExtrasView::addTab(const QString &title, QWidget *page)
{
    m_tabWidget->addTab(title, page);
}

void ExtrasView::removeTab(QWidget *page)
{
    m_tabWidget->removeTab(page);
}

QWidget *ExtrasView::currentPage() const
{
    return m_tabWidget->currentPage();
}

void ExtrasView::setFocusedPage(QWidget *page)
{
    m_tabWidget->setFocusedPage(page);
}

int ExtrasView::pageAreaHeight() const
{
    return m_tabWidget->pageAreaHeight();
}

void ExtrasView::selectCurrentTab()
{
    m_tabWidget->selectCurrentTab();
}

void ExtrasView::nextTab()
{
    m_tabWidget->nextTab();
}

void ExtrasView::previousTab()
{
    m_tabWidget->previousTab();
}

void ExtrasView::clickCloseButton()
{
    // Acts like a click by the user, so a key press takes the same way out through
    // slot_closeButtonClicked.
    m_closeButton->click();
}

// With a view 1080 high and a height of 190 the tab widget gets 890. The sizes are set and the
// layout activated immediately because callers ask for pageAreaHeight right afterwards.
void ExtrasView::setBottomAreaHeight(int height)
{
    m_bottomArea->setMinimumHeight(height);
    m_bottomArea->resize(size().width(), height);
    m_tabWidget->resize(size().width(), size().height() - m_bottomArea->size().height());
    m_mainLayout->invalidate();
    m_mainLayout->activate();
}

// Uses up each action except one that is null or came from this view. ENTER has an effect only
// while the close button has the focus.
void ExtrasView::handleAction(Action *action)
{
    if (!action || action->origin() == this)
        return;
    if (action->type() == Action::ENTER && m_closeButton->hasFocus())
        m_closeButton->click();
    action->setType(Action::NO_ACTION);
}

void ExtrasView::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    View::resizeEvent(event);
    const QSizeF size = event->newSize();
    // Each side gets half of the pixels left over by the unit grid: a margin of 20 and a remainder
    // of 5 give 20 + 2 = 22. The tab widget is sized by subtraction and so absorbs the odd pixel,
    // 1280 - 44 = 1236.
    const int side = ScreenGeometryUtils::marginWidth() + ScreenGeometryUtils::unitRemainder() / 2;
    for (QGraphicsWidget *margin : {m_leftMargin, m_rightMargin}) {
        margin->setPreferredWidth(side);
        margin->resize(side, size.height());
    }
    m_tabWidget->resize(size.width() - m_rightMargin->size().width() - m_leftMargin->size().width(),
                        size.height() - m_bottomArea->size().height());
}

void ExtrasView::slot_closeButtonClicked(bool)
{
    emit signal_closeButtonClicked();
}

void ExtrasView::slot_pageChanged(QWidget *page)
{
    // The view is drawn from an item cache, which this marks as out of date.
    update();
    emit signal_pageChanged(page);
}
