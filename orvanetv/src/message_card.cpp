/*
 * Shows a frameless message dialog whose title, text and buttons are drawn by a notification card
 * inside a graphics scene, with an optional line edit below it. The theme supplies colours, fonts
 * and starting size; setMessage then widens the card for its headings and fits its height to the
 * content. Key presses are caught by an event filter on the view and the field, and become focus
 * steps, scrolling or an answer. Key handling and the card's response signal both end in done,
 * where 1 means accepted and 0 refused.
 */
#include "orvanetv/message_card.h"

#include "orvanetv/ctx_notification_card.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// Returns -1 for a missing or negative entry, so callers can keep the value they already have.
// Zero counts as set and is scaled like the rest.
int scaledIfSet(const Properties *properties, const char *key)
{
    const int value = properties->getInt(key, -1);
    return value >= 0 ? int(ScreenGeometryUtils::scaled(value)) : -1;
}

} // namespace

// Cuts the window to a rounded outline. The mask is built from the current rect, so it has to be
// rebuilt on each resize; a radius of zero or less, or an empty size, drops it and leaves a plain
// rectangle.
void MessageCard::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_cornerRadius <= 0 || width() < 1 || height() < 1) {
        clearMask();
        return;
    }
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

// readTheme runs first because the style sheet needs the corner radius, and centre and the card
// need the size. The card must be in place before focusDefaultButton is called at the end.
MessageCard::MessageCard(QWidget *parent)
    : QDialog(parent)
{
    readTheme();
    const QString styleSheet = QStringLiteral("background: transparent; border-style: none; border-radius: %1;")
                                   .arg(m_cornerRadius);
    setStyleSheet(styleSheet);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    centre();
    // A window of its own: x and y are screen positions.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_LayoutOnEntireRect);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setContentsMargins(0, 0, 0, 0);

    m_card = new CtxNotificationCard;
    m_card->resize(qMax(0, m_width), qMax(0, m_height));
    m_card->setPos(0, 0);
    m_card->applyTheme();
    m_card->setBackgroundColor(m_backgroundColour);
    m_card->setOpacity(1);
    m_card->setNotification(QString(), QString(), QString(), true, true, false, QString(), QString());
    m_card->setVisible(true);
    m_card->View::show();
    connect(m_card, &CtxNotificationCard::signal_notificationResponse, this, &MessageCard::slot_notificationResponse);

    m_scene = new QGraphicsScene(this);
    m_scene->addItem(m_card);
    m_scene->setSceneRect(0, 0, qMax(0, m_width), qMax(0, m_height));
    m_view = new QGraphicsView;
    m_view->setStyleSheet(styleSheet);
    m_view->setScene(m_scene);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setRenderHint(QPainter::Antialiasing);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the dialog the view's parent, although the view was created without one.
    layout->addWidget(m_view);
    resize(qMax(0, m_width), qMax(0, m_height));
    // The keys reach the view first; the card's buttons answer them.
    m_view->installEventFilter(this);
    m_card->focusDefaultButton();
}

MessageCard::~MessageCard()
{
    // The card has no parent; it goes with the dialog, out of the scene
    // before the scene does.
    m_scene->removeItem(m_card);
    // The view goes before the scene it displays. Deleting these children by hand is fine in Qt:
    // each leaves its parent's child list, so the dialog does not delete it again.
    delete m_view;
    delete m_scene;
    delete m_card;
}

void MessageCard::readTheme()
{
    const Properties *theme = ThemeHandler::instance()->getProperties(QStringLiteral("ctxbasecard.properties"));
    m_backgroundColour = ScreenGeometryUtils::parseColor(
        QString::fromStdString(theme->getString("background-color", "00FF00")), QColor(0, 255, 0));
    m_cornerRadius = theme->getInt("rounded_corner_radius", 12);
    m_headerFont =
        ScreenGeometryUtils::parseFont(QString::fromStdString(theme->getString("header-font", "Arial, 24, 0, 0;")), true);
    m_subheaderFont = ScreenGeometryUtils::parseFont(
        QString::fromStdString(theme->getString("subheader-font", "Arial, 18, 0, 0;")), true);
    // Entries that are not set leave the member as it was, so its earlier value serves as the
    // default.
    const int width = scaledIfSet(theme, "width");
    if (width >= 0)
        m_width = width;
    const int height = scaledIfSet(theme, "height");
    if (height >= 0)
        m_height = height;
    const int x = scaledIfSet(theme, "x");
    if (x >= 0)
        m_x = x;
    const int y = scaledIfSet(theme, "y");
    if (y >= 0)
        m_y = y;
    const int border = scaledIfSet(theme, "window_border");
    if (border >= 0)
        m_windowBorder = border;
}

void MessageCard::centre()
{
    const QSize screen = ScreenGeometryUtils::screenSize();
    m_x = screen.width() / 2 - m_width / 2;
    m_y = screen.height() / 2 - m_height / 2;
    move(m_x, m_y);
}

// Takes height before width. A negative size keeps the current one, and sizes are limited to the
// screen before the position is tested, because that test uses the new size. A card that would
// just touch the right or bottom edge is centred too: on a screen 1920 wide with a card of 600, x
// = 1320 becomes 660, while 1319 stays.
void MessageCard::setCardGeometry(int x, int y, int height, int width)
{
    const QSize screen = ScreenGeometryUtils::screenSize();
    if (height >= 0)
        m_height = qMin(height, screen.height());
    if (width >= 0)
        m_width = qMin(width, screen.width());
    // A position left out (-1) or one that would leave the screen centres.
    m_x = (x < 0 || x + m_width >= screen.width()) ? screen.width() / 2 - m_width / 2 : x;
    m_y = (y < 0 || y + m_height >= screen.height()) ? screen.height() / 2 - m_height / 2 : y;
    placeCard();
    move(m_x, m_y);
}

void MessageCard::placeCard()
{
    m_card->resize(qMax(0, m_width), qMax(0, m_height));
    m_card->setPos(0, 0);
    m_card->applyTheme();
    m_card->setBackgroundColor(m_backgroundColour);
    m_card->setOpacity(1);
    // Added only when it is not already there, since this runs again on every geometry change.
    if (m_card->scene() != m_scene)
        m_scene->addItem(m_card);
    m_scene->setSceneRect(0, 0, qMax(0, m_width), qMax(0, m_height));
    resize(qMax(0, m_width), qMax(0, m_height));
}

// Width is settled before height, because the wrapped text's height depends on it. The width only
// grows from one message to the next, while the height follows the content both ways. Either
// change passes no position, so it centres the card again.
void MessageCard::setMessage(const QString &title, const QString &heading, const QString &text, bool showCancel,
                             bool showOk, bool showIcon, const QString &cancelText, const QString &okText)
{
    // The border counts twice beside the icon; the body text wraps and is
    // not measured.
    const int border = qMax(0, m_windowBorder);
    // With a title 300 wide, a border of 20 and an icon this gives 340; a heading 350 wide gives
    // 370 and wins.
    int minimumWidth = int(QFontMetricsF(m_headerFont).horizontalAdvance(title) + border + (showIcon ? border : 0));
    const int headingWidth = int(QFontMetricsF(m_subheaderFont).horizontalAdvance(heading) + border);
    if (headingWidth > minimumWidth)
        minimumWidth = headingWidth;
    // The card's own fonts and margins: the heading stays on one line when
    // the screen has the room, and wraps otherwise.
    minimumWidth = qMax(minimumWidth, m_card->widthFor(title, heading, showIcon));
    if (m_width < minimumWidth)
        setCardGeometry(-1, -1, -1, minimumWidth);
    m_card->setNotification(title, heading, text, showCancel, showOk, showIcon, cancelText, okText);
    // As high as the content: no empty space under a short message, no
    // buttons cut under a long one (the screen is the limit).
    const int fitted = m_card->fittingHeight();
    if (fitted > 0 && fitted != m_height)
        setCardGeometry(-1, -1, fitted, -1);
    m_card->focusDefaultButton();
    m_card->setVisible(true);
    m_card->View::show();
}

// Call this after setMessage: placeCard sizes the dialog for the card alone and would take back
// the row added here. A second call does nothing.
void MessageCard::showTextField()
{
    if (m_field)
        return;
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("MessageCard-TextField"));
    m_field->installEventFilter(this);
    layout()->addWidget(m_field);
    resize(width(), height() + m_field->sizeHint().height());
    m_field->setFocus(Qt::OtherFocusReason);
}

// Blocks until the dialog is answered. Cancelling and accepting an empty field both return an
// empty string; only accepted, which may be null, tells them apart.
QString MessageCard::askForText(QWidget *parent, const QString &title, const QString &prompt, bool *accepted)
{
    MessageCard card(parent ? parent->window() : nullptr);
    card.setWindowTitle(title);
    card.setMessage(title, prompt, QString(), true, true, false, QString(), QString());
    card.showTextField();
    const bool ok = card.exec() == 1;
    if (accepted)
        *accepted = ok;
    return ok ? card.m_field->text() : QString();
}

// Returns false for keys the field should handle itself, such as letters, Space and Backspace.
// Escape here only moves to the buttons; a second Escape, now going through handleKey, closes the
// dialog.
bool MessageCard::handleFieldKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        done(1);
        return true;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Down:
        // Leaving the field hands the keys to the buttons.
        m_view->setFocus(Qt::TabFocusReason);
        m_card->focusDefaultButton();
        return true;
    default:
        return false;
    }
}

bool MessageCard::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Backtab:
        m_card->stepFocus(-1);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Tab:
        m_card->stepFocus(1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // With no button taking the press, the dialog closes as refused.
        if (!m_card->pressFocusedButton())
            done(0);
        return true;
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
        done(0);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // A long list under the question scrolls.
        m_card->scrollMessage(key == Qt::Key_Up ? -1 : 1);
        return true;
    default:
        return false;
    }
}

bool MessageCard::eventFilter(QObject *watched, QEvent *event)
{
    // The result is returned directly, so a key that handleFieldKey declines goes on to the line
    // edit as typing.
    if (m_field && watched == m_field && event->type() == QEvent::KeyPress)
        return handleFieldKey(static_cast<QKeyEvent *>(event)->key());
    if (watched == m_view && event->type() == QEvent::KeyPress &&
        handleKey(static_cast<QKeyEvent *>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}

// Receives keys that the focused child ignored and Qt passed up. The field's rules come first
// while it has focus, then the buttons' rules.
void MessageCard::keyPressEvent(QKeyEvent *event)
{
    if (m_field && m_field->hasFocus() && handleFieldKey(event->key())) {
        event->accept();
        return;
    }
    if (handleKey(event->key()))
        event->accept();
    else
        QDialog::keyPressEvent(event);
}

void MessageCard::slot_notificationResponse(bool accepted)
{
    done(accepted ? 1 : 0);
}

// The card is hidden separately from the dialog; setMessage shows it again for another message.
void MessageCard::done(int result)
{
    QDialog::done(result);
    m_card->View::hide();
}
