/*
 * Text widgets for graphics scenes and plain widget windows: wrapped text areas, centred and
 * elided titles, and a one-line input. The scene versions wrap a QGraphicsTextItem or a proxied
 * QLineEdit and adapt it in resizeEvent. TextArea works in both directions, since its width sets
 * the wrapping and the wrapped text then sets its height. TitleWidget instead paints its own
 * shortened text and reserves room for a busy wheel. Default label font and colour come from
 * system variables, with fixed fallbacks.
 */
#include "orvanetv/text_widgets.h"

#include "orvanetv/progress_wheel.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/variable_handler.h"

#include <QFontMetrics>
#include <QGraphicsGridLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneResizeEvent>
#include <QGraphicsTextItem>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

namespace {

QVariant systemVariable(const char *name)
{
    return VariableHandler::instance()->getVariable(QString::fromLatin1(name), true);
}

QFont labelFont()
{
    const QVariant value = systemVariable("PEMU_SYS_FONT_LABEL");
    // The exact type is checked as well, because a plain string also counts as convertible to a
    // font.
    if (value.canConvert<QFont>() && value.userType() == QMetaType::QFont)
        return value.value<QFont>();
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(12);
    return font;
}

QColor labelColour()
{
    const QVariant value = systemVariable("PEMU_SYS_COLOR_LABEL");
    const QColor colour = value.value<QColor>();
    // A missing or unusable variable gives an invalid colour, which is replaced by grey.
    return colour.isValid() ? colour : QColor(150, 150, 150);
}

} // namespace

TextArea::TextArea(QGraphicsWidget *parent)
    : QGraphicsWidget(parent)
    , m_item(new QGraphicsTextItem(this))
{
    setCacheMode(static_cast<QGraphicsItem::CacheMode>(ScreenGeometryUtils::cacheMode()));
    m_item->setFont(labelFont());
    m_item->setDefaultTextColor(labelColour());
    m_item->document()->setDocumentMargin(0);
    m_item->setPos(0, 0);
}

void TextArea::setText(const QString &text)
{
    m_text = text;
    m_item->setPlainText(text);
    m_item->document()->setDocumentMargin(0);
    // Keeps the current width and lets only the height follow the new text.
    fitToText(false);
    update();
}

void TextArea::setFont(const QFont &font)
{
    m_item->setFont(font);
    m_item->setPos(0, 0);
    fitToText(false);
}

void TextArea::setFontAndColor(const QFont &font, const QColor &colour)
{
    m_item->setFont(font);
    m_item->setPos(0, 0);
    m_item->setDefaultTextColor(colour);
    fitToText(false);
}

void TextArea::setTextColor(const QColor &colour)
{
    m_item->setDefaultTextColor(colour);
}

void TextArea::setTextWidth(int width)
{
    m_item->setTextWidth(width);
    fitToText(false);
}

// Sizes the widget to its text, up to its maximum height. With a maximum of 100, a text 60 high
// gives 60, while one of 140 gives 100 and the rest is clipped.
void TextArea::fitToText(bool adjustWidth)
{
    if (adjustWidth)
        m_item->adjustSize();
    const qreal limit = effectiveSizeHint(Qt::MaximumSize).height();
    const QSizeF document = m_item->document()->size();
    // The natural width is rounded up, 120.3 to 121, because a width cut short could wrap the last
    // word.
    const qreal width = adjustWidth ? std::ceil(document.width()) : size().width();
    if (document.height() < limit) {
        resize(int(width), int(document.height()));
    } else {
        resize(int(width), int(limit));
        setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    }
}

void TextArea::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    // The width goes to the text first, as the wrapping decides the height measured below.
    m_item->setTextWidth(int(event->newSize().width()));
    // The refit resizes only the height, which settles on the next round.
    const QSizeF document = m_item->document()->size();
    const qreal limit = effectiveSizeHint(Qt::MaximumSize).height();
    const qreal height = document.height() < limit ? document.height() : limit;
    // Compared in whole pixels because fitToText() resizes to whole pixels: a text height of 47.6
    // settles at 47 and needs no further round.
    if (int(height) != int(event->newSize().height()))
        fitToText(false);
    QGraphicsWidget::resizeEvent(event);
}

UITextArea::UITextArea(QGraphicsWidget *parent)
    : QGraphicsWidget(parent)
    , m_layout(new QGraphicsGridLayout)
    , m_inner(new QGraphicsWidget(this))
    , m_item(new QGraphicsTextItem(m_inner))
{
    setFocusPolicy(Qt::NoFocus);
    m_inner->setFocusPolicy(Qt::NoFocus);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_inner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Text that outgrows the space given by the layout is cut off at the edge of m_inner.
    m_inner->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    m_item->document()->setDocumentMargin(0);
    m_layout->addItem(m_inner, 0, 0);
    setLayout(m_layout);
}

void UITextArea::setPlainText(const QString &text)
{
    m_text = text;
    m_item->setPlainText(text);
    // Activating the layout applies it at once instead of waiting for the event loop.
    m_layout->invalidate();
    m_layout->activate();
}

void UITextArea::setText(const QString &text)
{
    setPlainText(text);
    m_layout->invalidate();
    m_layout->activate();
}

void UITextArea::setFont(const QFont &font)
{
    m_item->setFont(font);
}

void UITextArea::setTextColor(const QColor &colour)
{
    m_item->setDefaultTextColor(colour);
}

void UITextArea::setFontAndColor(const QFont &font, const QColor &colour)
{
    m_item->setFont(font);
    m_item->setDefaultTextColor(colour);
}

void UITextArea::setDocumentMargin(int pixels)
{
    m_item->document()->setDocumentMargin(pixels);
}

void UITextArea::setAlignment(Qt::Alignment alignment)
{
    // The alignment is given when an item is added, so m_inner is taken out and put back into the
    // same cell.
    m_layout->removeItem(m_inner);
    m_layout->addItem(m_inner, 0, 0, alignment);
    m_layout->invalidate();
    m_layout->activate();
    update();
}

void UITextArea::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    // Wraps at the width of m_inner, which can be narrower than this widget when an alignment is
    // set.
    m_item->setTextWidth(m_inner->boundingRect().width());
    QGraphicsWidget::resizeEvent(event);
}

TitleGraphicsWidget::TitleGraphicsWidget(QGraphicsWidget *parent)
    : QGraphicsWidget(parent)
    , m_item(new QGraphicsTextItem(this))
{
}

TitleGraphicsWidget::~TitleGraphicsWidget()
{
    // A deleted item leaves its parent's child list, so the base class does not delete it again.
    delete m_item;
}

void TitleGraphicsWidget::setText(const QString &text)
{
    m_item->setPlainText(text);
    const QRectF bounds = m_item->boundingRect();
    // The text bounds become the minimum size, so a layout cannot squeeze the title below its
    // text.
    setMinimumHeight(bounds.height());
    setMinimumWidth(bounds.width());
}

void TitleGraphicsWidget::setOffset(int offset)
{
    m_offset = offset;
    // Setting the same text again renews the minimum size; the offset itself enters the position
    // in resizeEvent().
    setText(m_item->toPlainText());
}

void TitleGraphicsWidget::setFont(const QFont &font)
{
    m_item->setFont(font);
}

void TitleGraphicsWidget::setTextColor(const QColor &colour)
{
    m_item->setDefaultTextColor(colour);
}

void TitleGraphicsWidget::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    // The text is a child: placed in the widget's own coordinates, not the parent's.
    const QRectF g = geometry();
    const QRectF bounds = m_item->boundingRect();
    // Centres the text in the space right of the offset: width 400, offset 100 and text 120 give
    // 100 + 150 - 60 = 190.
    const int x = int(m_offset + (g.width() - m_offset) / 2 - bounds.width() / 2);
    const int y = int(g.height() / 2 - bounds.height() / 2);
    m_item->setPos(x, y);
    QGraphicsWidget::resizeEvent(event);
}

TitleWidget::TitleWidget(QWidget *parent)
    : QWidget(parent)
    , m_textHeight(QFontMetrics(m_font).height())
    , m_linePen(QBrush(Qt::white), 2, Qt::SolidLine)
    , m_wheel(new BusyWheelLogic(QStringLiteral("icon_endless_progresswheel"), 13, QStringLiteral("icons/icons.svg"),
                                 QSize(32, 32), this))
{
    m_wheel->hide();
}

void TitleWidget::setFont(const QFont &font)
{
    m_font = font;
    // The weight is forced, whatever the passed font says.
    m_font.setWeight(75);
    m_textHeight = int(QFontMetricsF(m_font).lineSpacing());
}

void TitleWidget::setLineColor(const QColor &colour)
{
    m_linePen.setColor(colour);
}

void TitleWidget::setText(const QString &text)
{
    m_text = text;
    // m_text keeps the full text, so a wider widget can later show more of it again.
    elide();
}

int TitleWidget::availableTextWidth() const
{
    // The text starts 10 pixels in. At a width of 300 it may take 290, or 258 next to a wheel 32
    // wide.
    return m_busy ? width() - m_wheel->width() - 10 : width() - 10;
}

void TitleWidget::elide()
{
    m_elided = QFontMetrics(m_font).elidedText(m_text, Qt::ElideRight, availableTextWidth());
}

void TitleWidget::setBusy(bool busy)
{
    // Set before elide(), which asks availableTextWidth() and so depends on this flag.
    m_busy = busy;
    if (busy) {
        placeWheel();
        m_wheel->show();
        m_wheel->start();
    } else {
        m_wheel->hide();
        m_wheel->stop();
    }
    elide();
    repaint();
}

void TitleWidget::placeWheel()
{
    // Keeps 5 pixels to the right edge: in a widget of 300 by 40, a wheel of 32 by 32 sits at 263,
    // 4.
    m_wheel->move(width() - m_wheel->width() - 5, (height() - m_wheel->height()) / 2);
}

void TitleWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(m_font);
    // An unset textColor is invalid and falls back to black.
    painter.setPen(textColor.isValid() ? textColor : QColor(Qt::black));
    const int textWidth = QFontMetrics(m_font).horizontalAdvance(m_elided);
    painter.drawText(QRect(10, (height() - m_textHeight) / 2, textWidth, m_textHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, m_elided);
    if (m_busy)
        placeWheel();
    painter.setPen(m_linePen);
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

void TitleWidget::resizeEvent(QResizeEvent *event)
{
    // The shortened text depends on the width, so it is worked out anew on each resize.
    elide();
    if (m_busy)
        placeWheel();
    QWidget::resizeEvent(event);
}

void TitleWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // The event is valid only during this call, so receivers must not keep the pointer.
    emit signal_mouseReleased(event);
    QWidget::mouseReleaseEvent(event);
}

TextInputWidget::TextInputWidget(QGraphicsWidget *parent)
    : QGraphicsWidget(parent)
    , m_layout(new QGraphicsGridLayout)
    , m_proxy(new QGraphicsProxyWidget(this))
    , m_edit(new QLineEdit)
{
    setObjectName(QStringLiteral("TextInputWidget"));
    // Lets eventFilter() see key presses before the line edit does.
    m_edit->installEventFilter(this);
    m_edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_proxy->setWidget(m_edit);
    // Focus given to this widget passes on to the proxy and so to the line edit.
    setFocusProxy(m_proxy);
    setFocusPolicy(Qt::StrongFocus);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addItem(m_proxy, 0, 0, Qt::AlignVCenter);
    setLayout(m_layout);
    m_layout->activate();
}

TextInputWidget::~TextInputWidget()
{
    m_edit->removeEventFilter(this);
    // Deletes the layout while the proxy it arranges still exists.
    setLayout(nullptr);
}

void TextInputWidget::setFont(const QFont &font)
{
    m_edit->setFont(font);
}

QString TextInputWidget::text() const
{
    return m_edit->text();
}

bool TextInputWidget::isCursorAtEnd() const
{
    return m_edit->cursorPosition() >= m_edit->text().size();
}

void TextInputWidget::setIgnoredKeyPresses(int count)
{
    // A negative count is ignored and the previous one stays.
    if (count >= 0)
        m_ignored = count;
}

bool TextInputWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Swallows the next m_ignored key presses: with a count of 2 the third one reaches the editor.
    // Key releases pass through and are not counted.
    if (watched == m_edit && m_ignored >= 1 && event->type() == QEvent::KeyPress) {
        --m_ignored;
        return true;
    }
    return QGraphicsWidget::eventFilter(watched, event);
}

void TextInputWidget::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    const QSize size = event->newSize().toSize();
    // The height limit moves with the widget, so the editor can grow to the new height but not
    // beyond it.
    m_edit->setMaximumHeight(size.height());
    m_edit->resize(size);
    QGraphicsWidget::resizeEvent(event);
    update();
}
