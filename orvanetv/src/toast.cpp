/*
 * Draws a small notice with a heading and a body in the lower right corner of the screen, fading
 * it in and out when animation is on. setTexts() returns the toast to the theme's size and fills
 * the two text browsers; the body's textChanged signal then stretches the toast to the text's
 * height while its lower edge stays in place. show() and hide() either act at once or start one
 * shared fade, whose end slot_animFinished() handles. A finished hide emits signal_hideFinished,
 * on which ToastCtrl brings up the next text.
 */
#include "orvanetv/toast.h"

#include "orvanetv/log.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QGraphicsGridLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTextDocument>

#include <cmath>

namespace {

QString themeText(const Properties *theme, const char *key, const char *fallback)
{
    return QString::fromStdString(theme->getString(key, fallback));
}

// Theme lengths are stored unscaled; the scaled value is rounded to the nearest whole pixel.
int scaledInt(const Properties *theme, const char *key, int fallback)
{
    return qRound(ScreenGeometryUtils::scaled(theme->getInt(key, fallback)));
}

QColor textColour(const QString &text)
{
    return ScreenGeometryUtils::parseColor(text, QColor(Qt::black));
}

} // namespace

Toast::Toast(QGraphicsWidget *parent)
    : View(QStringLiteral("Toast"), parent)
{
    const Properties *theme = ThemeHandler::instance()->getProperties(QStringLiteral("toast.properties"));
    m_margin = scaledInt(theme, "margin", 24);
    m_bottomMargin = scaledInt(theme, "bottom-margin", 12);
    m_rightMargin = scaledInt(theme, "right-margin", 24);
    m_width = scaledInt(theme, "width", 219);
    m_height = scaledInt(theme, "height", 100);
    m_cornerRoundness = theme->getInt("corner-roundness", 12);
    m_headingFont = ScreenGeometryUtils::parseFont(themeText(theme, "heading-font", "Arial, 18, 1, 0;"), true);
    m_headingColour = textColour(themeText(theme, "heading-color", "E6E6E6"));
    m_bodyFont = ScreenGeometryUtils::parseFont(themeText(theme, "text-font", "Arial, 15, 0, 0;"), true);
    m_bodyColour = textColour(themeText(theme, "text-color", "E6E6E6"));
    m_backgroundColour = ScreenGeometryUtils::parseColorWithAlpha(themeText(theme, "background-color", "333333CF"));

    m_headingBrowser = new OvTextBrowser;
    m_headingBrowser->setObjectName(QStringLiteral("Toast-Header"));
    m_bodyBrowser = new OvTextBrowser;
    for (OvTextBrowser *browser : {m_headingBrowser, m_bodyBrowser}) {
        browser->setAttribute(Qt::WA_TranslucentBackground);
        browser->setFrameShape(QFrame::NoFrame);
        browser->setStyleSheet(QStringLiteral("background: transparent;"));
    }
    const int headingLine = QFontMetrics(m_headingFont).lineSpacing();
    const int bodyLine = QFontMetrics(m_bodyFont).lineSpacing();
    m_headingBrowser->setFont(m_headingFont);
    m_headingBrowser->setTextColor(m_headingColour);
    m_headingBrowser->setMaximumHeight(m_margin + 2 * headingLine);
    // With the fallback values at scale 1 the text is 219 - 2 * 24 = 171 pixels wide.
    m_headingBrowser->resize(m_width - 2 * m_margin, headingLine + m_margin);
    m_bodyBrowser->setFont(m_bodyFont);
    m_bodyBrowser->setTextColor(m_bodyColour);
    m_bodyBrowser->resize(m_width - 2 * m_margin, bodyLine);
    m_bodyBrowser->setMinimumHeight(bodyLine);
    m_bodyBrowser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_bodyBrowser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_bodyBrowser->setEnabled(false);
    connect(m_headingBrowser, &OvTextBrowser::signal_clicked, this, &Toast::slot_clicked);
    connect(m_bodyBrowser, &OvTextBrowser::signal_clicked, this, &Toast::slot_clicked);
    connect(m_bodyBrowser, &QTextEdit::textChanged, this, &Toast::slot_fitHeightToDocument);

    m_headingProxy = new QGraphicsProxyWidget(this);
    m_headingProxy->setWidget(m_headingBrowser);
    m_bodyProxy = new QGraphicsProxyWidget(this);
    m_bodyProxy->setWidget(m_bodyBrowser);
    m_layout = new QGraphicsGridLayout;
    m_layout->addItem(m_headingProxy, 0, 0, Qt::AlignCenter);
    m_layout->addItem(m_bodyProxy, 1, 0, Qt::AlignCenter);
    setLayout(m_layout);

    m_fade = new QPropertyAnimation(this, "opacity", this);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(QEasingCurve::Linear);
    connect(m_fade, &QPropertyAnimation::finished, this, &Toast::slot_animFinished);

    // Must follow the creation of the layout, because setTexts() goes through relayout(), which
    // uses m_layout.
    setTexts(QStringLiteral("Heading"), QStringLiteral("text"));
    setVisible(false);
}

// One flag sets both the look and the behaviour: rounded corners also turn the fades on, square
// ones turn them off. A radius of 0 makes paint() draw a plain rectangle.
void Toast::setRoundedCorners(bool rounded)
{
    m_animated = rounded;
    m_cornerRadius = rounded ? m_cornerRoundness : 0;
}

// The toast's size is its own: the layout fits the browsers into it and
// never grows it to their size hints.
void Toast::fixSize(qreal width, qreal height)
{
    setMinimumSize(width, height);
    setMaximumSize(width, height);
    resize(width, height);
}

// Takes back the height that slot_fitHeightToDocument() set for the previous text. The size comes
// first because placeInCorner() computes the position from it.
void Toast::relayout()
{
    fixSize(m_width, m_height);
    placeInCorner();
    updateGeometry();
    m_layout->invalidate();
    m_layout->activate();
}

// With the fallback values at scale 1 on a 1920 x 1080 screen, x is 1920 - (24 + 219) = 1677 and y
// is 1080 - (12 + 100) = 968.
void Toast::placeInCorner()
{
    const QSize screen = ScreenGeometryUtils::configuredScreenSize();
    setPos(screen.width() - (m_rightMargin + size().width()), screen.height() - (m_bottomMargin + size().height()));
}

void Toast::setTexts(const QString &heading, const QString &body)
{
    relayout();
    m_bodyBrowser->clear();
    m_heading = heading;
    m_body = body;
    m_headingBrowser->setText(heading);
    m_bodyBrowser->setText(body);
    updateGeometry();
    m_layout->invalidate();
    m_layout->activate();
}

void Toast::show()
{
    ORVANE_DEBUG("show");
    if (m_animated) {
        // Transparent before visible, or the toast would flash at full strength ahead of the fade.
        // Here the visibility signal waits for slot_animFinished().
        setOpacity(0.0);
        setVisible(true);
        // Stopping a fade part way does not emit finished, so an interrupted fade reports nothing
        // and only the new one does.
        m_fade->stop();
        m_fade->setDirection(QAbstractAnimation::Forward);
        m_fade->start();
        return;
    }
    setVisible(true);
    setOpacity(1.0);
    emit signal_visibilityChanged();
}

void Toast::hide()
{
    ORVANE_DEBUG("hide");
    if (m_animated) {
        // The toast stays visible until the fade has run; slot_animFinished() makes it invisible
        // and reports the hide.
        setOpacity(1.0);
        m_fade->stop();
        m_fade->setDirection(QAbstractAnimation::Backward);
        m_fade->start();
        return;
    }
    setVisible(false);
    // Visibility first: the controller's answer to hideFinished may show
    // the next toast at once.
    emit signal_visibilityChanged();
    emit signal_hideFinished();
}

void Toast::slot_animFinished()
{
    // show() and hide() share m_fade, so its direction tells which of the two has ended.
    if (m_fade->direction() == QAbstractAnimation::Forward) {
        setOpacity(1.0);
        emit signal_visibilityChanged();
        return;
    }
    setVisible(false);
    // The fade leaves the opacity at 0; it is put back so that a later show() without fading is
    // not invisible.
    setOpacity(1.0);
    emit signal_visibilityChanged();
    emit signal_hideFinished();
}

// The controller hears of the click before the hide: without fading, the
// hide reports at once, and the next toast would be shown in between.
void Toast::slot_clicked()
{
    emit signal_clicked();
    hide();
}

void Toast::slot_fitHeightToDocument()
{
    const int w = m_bodyBrowser->viewport()->width();
    QTextDocument *document = m_bodyBrowser->document();
    // The height of wrapped text depends on the width, so the width is set before the size is
    // read.
    document->setTextWidth(w);
    const int d = qRound(document->size().height());
    // Three margins plus both texts: a margin of 24, a heading browser 45 high and a body of 40
    // give 72 + 45 + 40 = 157.
    const int total = 3 * m_margin + m_headingBrowser->height() + d;
    m_bodyBrowser->setMinimumHeight(d);
    m_bodyBrowser->resize(int(size().width()), d);
    fixSize(size().width(), total);
    updateGeometry();
    const QSize screen = ScreenGeometryUtils::configuredScreenSize();
    // Only y changes, so the toast grows upwards: on a screen 1080 high with a bottom margin of 12
    // and a total of 157, y becomes 911.
    setPos(pos().x(), screen.height() - (m_bottomMargin + total));
}

void Toast::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_backgroundColour);
    painter->drawRoundedRect(rect(), m_cornerRadius, m_cornerRadius);
    painter->restore();
}

// Accepting the press makes this item the mouse grabber; without it the release would not be
// delivered here.
void Toast::mousePressEvent(QGraphicsSceneMouseEvent *event) { event->accept(); }

void Toast::mouseMoveEvent(QGraphicsSceneMouseEvent *) { slot_clicked(); }

void Toast::mouseReleaseEvent(QGraphicsSceneMouseEvent *) { slot_clicked(); }
