/*
 * Draws the search screen, with a bar holding title, text field and back button above a row of
 * result lists, and turns actions into focus moves, searches and play requests. handleAction()
 * decides by focus whether the bar, the field or the row answers. Entered text leaves through
 * signal_newSearch, and results come back through addPlaylist(), which builds one PlaylistWidget
 * per playlist. The view owns these widgets in m_results, while m_resultArea only arranges them,
 * so both have to be emptied together. m_mutex guards changes to m_results and the updates of its
 * widgets.
 */
#include "orvanetv/search_view.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/graphics_widget_bar.h"
#include "orvanetv/log.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/playlist_widget.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/scroll_area_widget.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/view_bar_button_factory.h"

#include <QApplication>
#include <QGraphicsGridLayout>
#include <QGraphicsSceneResizeEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMutexLocker>
#include <QWheelEvent>

namespace {

const int BACK_BUTTON_ID = 13;
// This height and TITLE_WIDTH go through ScreenGeometryUtils::scaled() before use. TITLE_MARGIN is
// added as it stands, once for each side of the title.
const int BAR_ITEM_HEIGHT = 58;
const int TITLE_WIDTH = 110;
const int TITLE_MARGIN = 12;

QString themeString(const Properties *properties, const char *key, const char *fallback)
{
    return QString::fromStdString(properties->getString(key, fallback));
}

// An empty column of fixed width at either side of the results.
QGraphicsWidget *createSideSpacer(QGraphicsWidget *parent)
{
    auto *spacer = new QGraphicsWidget(parent);
    spacer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    spacer->setPreferredWidth(ScreenGeometryUtils::marginWidth());
    spacer->setFocusPolicy(Qt::NoFocus);
    return spacer;
}

} // namespace

SearchView::SearchView(QGraphicsWidget *parent)
    : View(QStringLiteral("SEARCH_VIEW"), parent)
    , m_properties(ThemeHandler::instance()->getProperties(QStringLiteral("search.properties")))
{
    m_bar = new GraphicsWidgetBar(this);
    m_textInput = new TextInputWidget(this);
    m_title = new TitleGraphicsWidget;
    // Both layouts and the result area must exist before createLayout(), whose setGeometry() sends
    // a resize event at once, and resizeEvent() works on m_outerLayout.
    m_outerLayout = new QGraphicsGridLayout;
    m_innerLayout = new QGraphicsGridLayout;
    m_resultArea = new ScrollAreaWidget;
    m_resultArea->setKineticScrollSettings(m_properties->getInt("kinetic-scroll-animation-duration", 1000),
                                           m_properties->getInt("kinetic-scroll-easing-curve", 0),
                                           m_properties->getInt("kinetic-scroll-trigger-width", 0));
    m_cellHeight = m_properties->getInt("cell-height-preview-mode", 158);
    setCacheMode(QGraphicsItem::ItemCoordinateCache);

    m_backButton = ViewBarButtonFactory::createButton(BACK_BUTTON_ID, nullptr);
    connect(m_backButton, &ButtonBase::clicked, this, &SearchView::slot_backButtonClicked);

    setObjectName(QStringLiteral("zemta-search-view"));
    m_bar->setObjectName(QStringLiteral("zemta-search-graphics-widget-bar"));
    m_title->setObjectName(QStringLiteral("zemta-search-title-widget"));
    m_textInput->setObjectName(QStringLiteral("zemta-search-text-input-widget"));
    m_backButton->setObjectName(QStringLiteral("zemta-search-back-button"));
    m_resultArea->setObjectName(QStringLiteral("zemta-search-scroll-area-widget"));
    m_displayMode = 2;

    // The fonts come second because applyFonts() measures the title again and then activates the
    // layout that createLayout() has filled.
    createLayout();
    applyFonts();
}

SearchView::~SearchView()
{
    // This has to come while m_resultArea is alive, since the row must let go of the result
    // widgets before they are deleted.
    clearResults();
    // The layouts would otherwise delete what the bar and the result area
    // already take along.
    setLayout(nullptr);
    delete m_bar; // with the title, the field and the back button in it
    delete m_resultArea;
}

// Sizes the view to the screen and places the bar in the upper grid row and the results, between
// two fixed spacers, in the lower one. It also sets m_resultWidth, which createPlaylistWidget()
// needs.
void SearchView::createLayout()
{
    loadTheme();
    const QSize screen = ScreenGeometryUtils::screenSize();
    setGeometry(0, 0, screen.width(), screen.height());
    m_resultWidth = ScreenGeometryUtils::defaultUnitWidth();

    const int fieldWidth = m_properties->getInt("text-input-widget-width", 200);
    const qreal barItemHeight = ScreenGeometryUtils::scaled(BAR_ITEM_HEIGHT);
    m_textInput->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_textInput->setPreferredHeight(barItemHeight);
    m_textInput->setPreferredWidth(fieldWidth);
    m_textInput->resize(fieldWidth, barItemHeight);

    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_title->setPreferredSize(ScreenGeometryUtils::scaled(TITLE_WIDTH), barItemHeight);
    m_title->setFocusPolicy(Qt::NoFocus);
    m_title->setText(tr("search.title"));

    m_bar->addWidget(m_title, Qt::AlignCenter);
    m_bar->addWidget(m_textInput, Qt::AlignCenter);
    m_bar->addSpacer();
    m_bar->addSeparator();
    m_bar->addWidget(m_backButton, Qt::AlignCenter);
    m_backButton->setVisible(true);

    m_leftSpacer = createSideSpacer(this);
    m_rightSpacer = createSideSpacer(this);
    m_innerLayout->setContentsMargins(0, 0, 0, 0);
    m_innerLayout->setSpacing(0);
    m_innerLayout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_innerLayout->addItem(m_leftSpacer, 0, 0);
    m_innerLayout->addItem(m_resultArea, 0, 1);
    m_innerLayout->addItem(m_rightSpacer, 0, 2);

    m_outerLayout->setContentsMargins(0, 0, 0, 0);
    m_outerLayout->setSpacing(0);
    m_outerLayout->addItem(m_bar, 0, 0);
    m_outerLayout->addItem(m_innerLayout, 1, 0);
    setLayout(m_outerLayout);
    m_outerLayout->activate();
    update();
}

void SearchView::applyFonts()
{
    m_textInput->setFont(ScreenGeometryUtils::parseFont(themeString(m_properties, "header-font", "Arial, 20, 1, 0;"), true));
    m_title->setFont(ScreenGeometryUtils::parseFont(themeString(m_properties, "title-text-font", "Arial, 32, 0, 0;"), true));
    m_title->setTextColor(
        ScreenGeometryUtils::parseColor(themeString(m_properties, "title-text-font-color", "CCCCCC"), QColor(0xCC, 0xCC, 0xCC)));
    // Again in its own font: the title's minimum width follows the text,
    // and the box keeps the text clear of the field beside it.
    m_title->setText(tr("search.title"));
    // The title takes the larger of its scaled width and its text plus both margins. If the scaled
    // width is 110, a text of 150 gives 174, while a text of 80 gives only 104 and the title stays
    // at 110.
    m_title->setPreferredWidth(qMax(ScreenGeometryUtils::scaled(TITLE_WIDTH), m_title->minimumWidth() + 2 * TITLE_MARGIN));
    m_outerLayout->invalidate();
    m_outerLayout->activate();
}

void SearchView::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    View::resizeEvent(event);
    const QSizeF size = event->newSize();
    // An empty size is ignored, so the layout keeps its last usable geometry.
    if (size.width() <= 0 || size.height() <= 0)
        return;
    m_outerLayout->setGeometry(QRectF(0, 0, size.width(), size.height()));
    m_outerLayout->activate();
    updateGeometry();
}

bool SearchView::textInputHasFocus() const
{
    return m_textInput->hasFocus();
}

// Sets the focus in two places: the bar notes the field as its focused item, which LEFT and RIGHT
// go by, and the inner line edit receives the typed keys.
void SearchView::focusTextInput()
{
    m_bar->setFocusedWidget(m_textInput);
    m_textInput->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void SearchView::clearResults()
{
    QMutexLocker hold(&m_mutex);
    // The row must drop its pointers before qDeleteAll(), or its tile list and current widget
    // would refer to deleted results.
    m_resultArea->clear();
    qDeleteAll(m_results);
    m_results.clear();
}

// Builds a result list that the caller must take over. It takes no lock itself, as addPlaylist()
// calls it with m_mutex held.
PlaylistWidget *SearchView::createPlaylistWidget(PlaylistObject *playlist)
{
    if (!playlist) {
        ORVANE_ERROR("createPlaylistWidget() - invalid playlist");
        return nullptr;
    }
    auto *widget = new PlaylistWidget;
    // Equal minimum and maximum widths pin the list to one column, so that
    // ScrollAreaWidget::addWidget() reads the right width when it enlarges its content.
    widget->setMinimumWidth(m_resultWidth);
    widget->setMaximumWidth(m_resultWidth);
    widget->setMinimumHeight(m_resultArea->scrollAreaHeight());
    widget->itemHeight = m_cellHeight;
    widget->setPlaylist(playlist);
    widget->setMode(m_displayMode);
    return widget;
}

// Adds a result list and then moves the focus to the first list in the row, which is not
// necessarily the new one.
void SearchView::addPlaylist(PlaylistObject *playlist)
{
    if (!playlist) {
        ORVANE_ERROR("addPlaylist() - invalid playlist");
        return;
    }
    {
        QMutexLocker hold(&m_mutex);
        PlaylistWidget *widget = createPlaylistWidget(playlist);
        // From here clearResults() deletes the widget.
        m_results.append(widget);
        connect(widget, &PlaylistWidget::signal_tapGesture, this, &SearchView::slot_tapGesture);
        // When a list reports a selection, the row takes it as its current widget, so later LEFT
        // and RIGHT steps start from there.
        connect(widget, &PlaylistWidget::signal_selected, m_resultArea, &ScrollAreaWidget::slot_currentWidgetChanged);
        m_resultArea->addWidget(widget);
        widget->requestMoreContent();
        widget->populate();
        m_resultArea->update();
    }
    if (m_results.isEmpty()) {
        ORVANE_WARNING("addPlaylist() - view has no content");
        return;
    }
    // This runs after the lock is released, since moving the focus sends events to widgets whose
    // handlers may come back into this view.
    m_resultArea->setFocusToWidget(m_results.first(), true);
}

// Lets each result list ask for more content and fill itself again. The widgets stay the same, so
// the row keeps its order and current widget.
void SearchView::refreshResults()
{
    {
        QMutexLocker hold(&m_mutex);
        for (PlaylistWidget *widget : qAsConst(m_results)) {
            widget->requestMoreContent();
            widget->populate();
        }
    }
    m_resultArea->update();
}

void SearchView::previewImageLoaded(PlaylistObject *playlist, ClipObject *clip)
{
    // Images for playlists of other roles are dropped silently; only a search playlist without a
    // list here earns the warning below.
    if (!playlist || playlist->role != PlaylistObject::ROLE_SEARCH)
        return;
    QMutexLocker hold(&m_mutex);
    for (PlaylistWidget *widget : qAsConst(m_results)) {
        if (widget->playlist() == playlist) {
            widget->setPreviewImage(playlist, clip);
            return;
        }
    }
    ORVANE_WARNING("previewImageLoaded() - unknown playlist: %s", qPrintable(playlist->getTitle()));
}

// Finds the row's current tile among the results and returns null if there is none. It does not
// lock, because handleEnter() calls it while holding m_mutex and would otherwise lock twice.
PlaylistWidget *SearchView::currentResultWidget() const
{
    QWidget *current = m_resultArea->currentWidget();
    for (PlaylistWidget *widget : m_results)
        if (widget == current)
            return widget;
    return nullptr;
}

// Passes an up or down key to the result list that has the focus, and does nothing if none has.
void SearchView::sendRowKey(int key)
{
    QWidget *target = m_resultArea->focusWidget();
    if (!target)
        return;
    // A widget with a focus proxy leaves key handling to that proxy, so the event must go to the
    // last one in the chain.
    while (target->focusProxy())
        target = target->focusProxy();
    // The rows take only the keys their owner sends, marked with the action
    // number as text.
    const QString mark = QString::number(key == Qt::Key_Up ? Action::UP : Action::DOWN);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, mark, false, 1);
    // sendEvent() delivers before it returns, which is why the event may live on the stack.
    QApplication::sendEvent(target, &press);
}

// Outside the field BACK clicks the back button. Inside it, that happens only if the field is
// empty and the action's data is not true, so a BACK pressed while text remains does not leave the
// search.
void SearchView::handleBack(Action *action)
{
    if (!textInputHasFocus()) {
        m_backButton->click();
        return;
    }
    if (m_textInput->text().isEmpty() && !action->data().toBool())
        m_backButton->click();
}

void SearchView::handleUp()
{
    if (textInputHasFocus() || !m_resultArea->currentWidget())
        return;
    PlaylistWidget *current = currentResultWidget();
    // UP on the first entry of a list leaves the row for the text field. The tile gives up its
    // focus first, so that focusWidget() no longer reports it.
    if (current && current->currentRow() == 0) {
        if (QWidget *focused = m_resultArea->focusWidget())
            focused->clearFocus();
        focusTextInput();
        return;
    }
    sendRowKey(Qt::Key_Up);
}

// Goes from the bar into the results, or one entry down within a list. From the text field it goes
// to the first list, from the back button to the list that was current before.
void SearchView::handleDown()
{
    if (!textInputHasFocus()) {
        QWidget *current = m_resultArea->currentWidget();
        if (!current)
            return;
        m_bar->clearFocusedWidget();
        // Coming down from the back button: the rows take the focus first.
        if (!m_resultArea->focusWidget())
            m_resultArea->setFocusToWidget(current, true);
        else
            sendRowKey(Qt::Key_Down);
        return;
    }
    if (m_results.isEmpty())
        return;
    m_bar->clearFocusedWidget();
    m_resultArea->setFocusToWidget(m_results.first(), true);
}

void SearchView::handleRight()
{
    QGraphicsWidget *barFocus = m_bar->focusedWidget();
    const bool fieldFocused = textInputHasFocus();
    // The first test lets RIGHT leave the field only from the end of its text; the second covers
    // other bar items, such as the back button.
    if ((fieldFocused && m_textInput->isCursorAtEnd()) || (barFocus && !fieldFocused))
        m_bar->focusNext();
    else
        m_resultArea->focusNextWidget();
}

// Starts a search from the field, clicks a focused back button, or else plays the current clip of
// the current list.
void SearchView::handleEnter()
{
    if (textInputHasFocus()) {
        // The bar lets go of its focus before the signal, because the receiver may add results,
        // and addPlaylist() then focuses the first list. An empty text starts no search.
        m_bar->clearFocusedWidget();
        const QString text = m_textInput->text();
        if (!text.isEmpty())
            emit signal_newSearch(text);
        return;
    }
    if (m_backButton->hasFocus()) {
        m_backButton->click();
        return;
    }
    if (!m_resultArea->currentWidget())
        return;
    ClipObject *clip = nullptr;
    {
        QMutexLocker hold(&m_mutex);
        if (PlaylistWidget *current = currentResultWidget())
            clip = current->currentClip();
    }
    // Emitted after the lock is released, so that a receiver can call clearResults() or another
    // locking method. The clip may be null if the list has none selected;
    // SearchViewControl::slot_play() logs that and stops.
    emit signal_play(clip);
}

void SearchView::handleAction(Action *action)
{
    if (!action || action->origin() == this)
        return;
    switch (action->type()) {
    // This type returns before the last line and so keeps its value for whoever handles the action
    // next.
    case Action::CLOSE_ORVANE:
        return;
    case Action::BACK:
        handleBack(action);
        break;
    case Action::UP:
        handleUp();
        break;
    case Action::DOWN:
        handleDown();
        break;
    case Action::LEFT:
        if (m_bar->focusedWidget())
            m_bar->focusPrevious();
        else
            m_resultArea->focusPreviousWidget();
        break;
    case Action::RIGHT:
        handleRight();
        break;
    case Action::ENTER:
        handleEnter();
        break;
    default:
        break;
    }
    // Marks the action as used, also for types the switch does not know.
    // SearchViewControl::handleAction() depends on it to avoid handling BACK twice.
    action->setType(Action::NO_ACTION);
}

void SearchView::wheelTurned(int delta)
{
    // The wheel acts as UP and DOWN keys, one per event whatever the size of the delta, and only
    // while a result list has the focus.
    if (m_resultArea->focusWidget())
        sendRowKey(delta > 0 ? Qt::Key_Up : Qt::Key_Down);
}

bool SearchView::event(QEvent *event)
{
    // A turn of the wheel can arrive as a widget event or as a scene event, and each class stores
    // its delta differently. The event still goes on to the base class.
    if (event->type() == QEvent::Wheel)
        wheelTurned(static_cast<QWheelEvent *>(event)->angleDelta().y());
    else if (event->type() == QEvent::GraphicsSceneWheel)
        wheelTurned(static_cast<QGraphicsSceneWheelEvent *>(event)->delta());
    return View::event(event);
}

void SearchView::slot_backButtonClicked(bool)
{
    emit signal_backButtonClicked();
}

void SearchView::slot_tapGesture(MediaObject *object)
{
    // A tapped clip plays itself, while a tapped playlist goes out by the other overload, whose
    // receiver picks the first entry. Other media objects are ignored.
    if (auto *clip = qobject_cast<ClipObject *>(object))
        emit signal_play(clip);
    else if (auto *playlist = qobject_cast<PlaylistObject *>(object))
        emit signal_play(playlist);
}
