/*
 * Wraps a QToolButton for use in a graphics scene. Both constructors get the button from
 * ExtrWidgetFactory and finish in embed(), which also relays its clicks. Size flows both ways:
 * resizeEvent() copies the item's size to the button, while a new text or font can raise the
 * button's minimum and then enlarge the item.
 */
#include "orvanetv/button_base.h"

#include "orvanetv/extr_widget_factory.h"

#include <QGraphicsSceneResizeEvent>
#include <QToolButton>

TextIconButton::TextIconButton(const QString &iconId, const QString &iconFile, QGraphicsWidget *parent)
    : ButtonBase(parent)
    , m_iconId(iconId)
    , m_iconFile(iconFile)
{
    m_button = ExtrWidgetFactory::createToolButton(iconId, iconFile, QSize(-1, -1), -1, -1);
    embed(size().toSize());
}

TextIconButton::TextIconButton(const QString &iconId, const QString &iconFile, QSize iconSize, QSize size,
                               QGraphicsWidget *parent)
    : ButtonBase(parent)
    , m_iconId(iconId)
    , m_iconFile(iconFile)
{
    m_button = ExtrWidgetFactory::createToolButton(iconId, iconFile, iconSize, size.width(), size.height());
    resize(size);
    embed(size);
}

void TextIconButton::embed(const QSize &size)
{
    // Sized before it is embedded, so the button enters the scene with the size the item has.
    m_button->resize(size);
    setWidget(m_button);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_button->show();
    connect(m_button, &QToolButton::clicked, this, &TextIconButton::slot_clicked);
    // The item is painted from a cached pixmap; update() marks that cache as stale.
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

void TextIconButton::slot_clicked(bool checked)
{
    emit clicked(checked);
}

void TextIconButton::setText(const QString &text)
{
    m_button->setText(text);
    widenToText();
    update();
}

void TextIconButton::setFont(const QFont &font)
{
    m_button->setFont(font);
    widenToText();
}

// A label longer than the theme's button width widens the button instead of
// being cut ("Remove favourite" on a small screen); it never narrows it.
void TextIconButton::widenToText()
{
    // Also keeps a compact button narrow when its text or font changes, since compact mode is
    // icon-only.
    if (m_button->text().isEmpty() || m_button->toolButtonStyle() == Qt::ToolButtonIconOnly)
        return;
    // Applies the pending style and font first, so the size hint reflects them.
    m_button->ensurePolished();
    const int needed = m_button->sizeHint().width();
    // With a minimum of 80, a hint of 120 and an item 100 wide, both become 120. A later hint of
    // 90 changes nothing.
    if (needed > m_button->minimumWidth()) {
        m_button->setMinimumWidth(needed);
        if (size().width() < needed)
            resize(needed, size().height());
    }
    heightenToText();
}

// On a small screen the theme's button height shrinks with the scale while
// the text keeps its minimum size: the button grows to keep the label whole.
void TextIconButton::heightenToText()
{
    const int needed = m_button->sizeHint().height();
    if (needed <= m_button->minimumHeight())
        return;
    m_button->setMinimumHeight(needed);
    if (size().height() < needed)
        resize(size().width(), needed);
}

void TextIconButton::setCompact(bool compact, qreal width)
{
    if (compact) {
        // Saved on the first compact call only; a repeated call would store the icon-only style
        // and lose the label.
        if (!m_compact)
            m_labelStyle = m_button->toolButtonStyle();
        m_compact = true;
        m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // The old minimum would stop the button from shrinking to the compact width.
        m_button->setMinimumWidth(0);
        resize(width, size().height());
    } else if (m_compact) {
        m_compact = false;
        m_button->setToolButtonStyle(m_labelStyle);
        m_button->setMinimumWidth(int(width));
        resize(width, size().height());
        // Needs the label style restored above. If the given width is 100 and the label needs 130,
        // the item ends at 130.
        widenToText();
    }
}

void TextIconButton::setIcon(const QIcon &icon)
{
    m_button->setIcon(icon);
}

void TextIconButton::setStyleSheet(const QString &styleSheet)
{
    m_button->setStyleSheet(styleSheet);
}

void TextIconButton::setToolButtonStyle(Qt::ToolButtonStyle style)
{
    m_button->setToolButtonStyle(style);
    if (style == Qt::ToolButtonTextOnly)
        ExtrWidgetFactory::setTextOnlyToolButtonLookAndFeel(m_button, -1, -1);
}

void TextIconButton::setIconSize(const QSize &size)
{
    // Goes through the factory with the icon id and file kept from construction, which is why both
    // are stored.
    ExtrWidgetFactory::setIconToolButtonLookAndFeel(m_button, m_iconId, m_iconFile, size, -1, -1);
}

void TextIconButton::setButtonFocus(Qt::FocusReason reason)
{
    setFocus(reason);
    m_button->setFocus(reason);
    update();
}

void TextIconButton::click()
{
    m_button->click();
    update();
}

void TextIconButton::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    if (m_button)
        m_button->resize(event->newSize().toSize());
    update();
    ButtonBase::resizeEvent(event);
}
