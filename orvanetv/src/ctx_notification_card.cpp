/*
 * Shows a notice with a title, optional alert icon, heading, message and up to two buttons, and
 * passes on the viewer's answer. The control owns the card and a placeholder: it hands text and
 * flags to the card, fits the height to the result and then shows it. The card stores the values
 * it was given, so a new theme, a new width or a replacement card can lay out the same notice
 * again. An answer goes from the card's signal to the control's signal of the same name. init()
 * makes the cards and has to run before a notice can appear.
 */
#include "orvanetv/ctx_notification_card.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/view_bar_button_factory.h"

#include <QFontMetricsF>
#include <QGraphicsGridLayout>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QScrollBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The cast drops the fraction, so a scaled size of 7.5 becomes 7 pixels.
int scaledInt(const Properties *properties, const char *key, int fallback)
{
    return int(ScreenGeometryUtils::scaled(properties->getInt(key, fallback)));
}

QFont themeFont(const Properties *properties, const char *key, const char *fallback)
{
    return ScreenGeometryUtils::parseFont(QString::fromStdString(properties->getString(key, fallback)), true);
}

// The same light grey is given twice: as text for a missing key, and as a colour for parseColor()
// to fall back on.
QColor themeColour(const Properties *properties, const char *key)
{
    return ScreenGeometryUtils::parseColor(QString::fromStdString(properties->getString(key, "E6E6E6")),
                                           QColor(0xE6, 0xE6, 0xE6));
}

// The parent owns the returned widget. ItemHasNoContents spares it any painting, as it only takes
// up room in a grid.
QGraphicsWidget *spacer(QGraphicsWidget *parent)
{
    auto *widget = new QGraphicsWidget(parent);
    widget->setFlag(QGraphicsItem::ItemHasNoContents);
    return widget;
}

// The row may grow in width, but its height stays at the preferred height. That is why the fit
// methods and applyTheme() steer the layout through setPreferredHeight().
void fixedRow(QGraphicsLayoutItem *item)
{
    item->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
}

// itemAt(row, column) warns outside the grid.
QGraphicsLayoutItem *cellItem(const QGraphicsGridLayout *grid, int row, int column)
{
    if (row >= grid->rowCount() || column >= grid->columnCount())
        return nullptr;
    return grid->itemAt(row, column);
}

QString messageStyle(const QFont &font, const QColor &colour)
{
    // pixelSize() is -1 for a font sized in points, and the sheet then gets 15px. colour.name()
    // has the form #rrggbb, so an alpha value in the theme colour is not carried over.
    return QStringLiteral("QTextBrowser { background: transparent; border: none; color: %1; font-family: \"%2\"; "
                          "font-size: %3px; font-weight: %4; font-style: %5; }")
        .arg(colour.name(), font.family())
        .arg(font.pixelSize() > 0 ? font.pixelSize() : 15)
        .arg(font.bold() ? QStringLiteral("bold") : QStringLiteral("normal"))
        .arg(font.italic() ? QStringLiteral("italic") : QStringLiteral("normal"));
}

// The text wrapped at `width`, cut to `maxLines` lines with the last one
// elided; `lines` gets the number of lines kept.
QString wrappedToLines(const QString &text, const QFont &font, qreal width, int maxLines, int *lines)
{
    // Lays the text out only to learn where each line starts. The count reported is at least 1
    // even for empty text, and maxLines must be 1 or more because it serves as an index below.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<int> starts;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts << line.textStart();
    }
    layout.endLayout();
    *lines = qMax(1, qMin(int(starts.size()), maxLines));
    if (starts.size() <= maxLines)
        return text;
    // With line starts 0, 12 and 25 and maxLines 2, the first 12 characters stay as they are, and
    // everything from 12 on is elided into the second line.
    const int last = starts.at(maxLines - 1);
    // simplified() turns line breaks and runs of blanks into single spaces, so the rest is
    // measured and cut as one line.
    const QString rest = text.mid(last).simplified();
    return text.left(last) + QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
}

QString iconsFile()
{
    // The two parts are joined without a separator, so the variable's value has to end in a slash.
    return VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
           QStringLiteral("icons/icons.svg");
}

} // namespace

// The order matters: applyTheme() works out row widths from size() and touches the widgets that
// buildLayout() creates, so the size is taken from the parent first and the theme comes last.
CtxNotificationCard::CtxNotificationCard(QGraphicsWidget *parent)
    : CtxAbstractCard(parent)
    , m_properties(ThemeHandler::instance()->getProperties(QStringLiteral("ctxnotificationcard.properties")))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (parent)
        resize(parent->size());
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_DeleteOnClose);
    buildLayout();
    applyTheme();
    setCacheMode(static_cast<QGraphicsItem::CacheMode>(ScreenGeometryUtils::cacheMode()), QSize(-1, -1));
}

// Creates the widgets and empty grids once; applyTheme() fills the grids and can run again without
// building anything anew. The margin is read only here, and later layout work uses the stored
// value.
void CtxNotificationCard::buildLayout()
{
    m_margin = scaledInt(m_properties, "margin-size", 4);
    m_content = new QGraphicsWidget(this);
    m_content->setFlag(QGraphicsItem::ItemHasNoContents);
    m_content->setFocusPolicy(Qt::NoFocus);
    m_content->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_topSpacer = spacer(m_content);
    m_subSpacer = spacer(m_content);
    m_fillerSpacer = spacer(m_content);
    m_bottomSpacer = spacer(m_content);

    m_headerRow = new QGraphicsWidget(m_content);
    m_headerRow->setFlag(QGraphicsItem::ItemHasNoContents);
    m_headerGrid = new QGraphicsGridLayout;
    m_headerRow->setLayout(m_headerGrid);
    m_buttonRow = new QGraphicsWidget(m_content);
    m_buttonRow->setFlag(QGraphicsItem::ItemHasNoContents);
    m_buttonGrid = new QGraphicsGridLayout;
    m_buttonRow->setLayout(m_buttonGrid);
    m_grid = new QGraphicsGridLayout;

    m_icon = new QGraphicsWidget(m_headerRow);
    m_icon->setFlag(QGraphicsItem::ItemHasNoContents);
    const QPixmap alert =
        SvgTool::instance()->renderElement(iconsFile(), QStringLiteral("icon_alert"), ScreenGeometryUtils::iconScale());
    m_iconPixmap = new QGraphicsPixmapItem(alert, m_icon);
    // An icon that could not be rendered still gets a size of 1 by 1. Minimum and maximum are
    // equal, so the header grid cannot stretch the icon, and fitHeaderRow() and widthFor() can
    // read its size from the minimum.
    const QSizeF iconSize = alert.isNull() ? QSizeF(1, 1) : QSizeF(alert.size());
    m_icon->setMinimumSize(iconSize);
    m_icon->setMaximumSize(iconSize);
    m_icon->resize(iconSize);
    m_icon->setVisible(false);

    m_title = new UITextArea(m_headerRow);
    m_heading = new UITextArea(m_content);

    m_message = new QTextBrowser;
    m_message->setObjectName(QStringLiteral("CtxNotificationCard-MessageTextArea"));
    m_message->setReadOnly(true);
    m_message->setTextInteractionFlags(Qt::NoTextInteraction);
    m_message->setFocusPolicy(Qt::NoFocus);
    m_message->setFrameShape(QFrame::NoFrame);
    m_message->setAttribute(Qt::WA_TranslucentBackground);
    m_message->viewport()->setAutoFillBackground(false);
    m_message->setOpenLinks(false);
    m_messageProxy = new QGraphicsProxyWidget(m_content);
    // The proxy takes ownership of the browser, so m_message is not to be deleted on its own.
    m_messageProxy->setWidget(m_message);
    m_messageProxy->setFocusPolicy(Qt::NoFocus);
    // A click on the text is a click on the card.
    m_messageProxy->setAcceptedMouseButtons(Qt::NoButton);

    m_okButton = ViewBarButtonFactory::createButton(30, m_buttonRow);
    m_cancelButton = ViewBarButtonFactory::createButton(30, m_buttonRow);
    connect(m_okButton, &ButtonBase::clicked, this, &CtxNotificationCard::slot_okButtonClicked);
    connect(m_cancelButton, &ButtonBase::clicked, this, &CtxNotificationCard::slot_cancelButtonClicked);
}

// Runs from the constructor and again whenever the theme or content is renewed, so items go into
// the grids only where they are not there yet. Fonts and margins are set before the fit methods,
// which measure with them.
void CtxNotificationCard::applyTheme()
{
    const QFont buttonFont = themeFont(m_properties, "button-text-font", "Arial,13,0,0");
    for (ButtonBase *button : {m_okButton, m_cancelButton}) {
        button->setFont(buttonFont);
        button->setObjectName(QStringLiteral("CtxNotificationCard-Button"));
    }
    m_grid->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_grid->setSpacing(0);

    for (QGraphicsWidget *row : {m_topSpacer, m_subSpacer, m_bottomSpacer, m_fillerSpacer})
        fixedRow(row);
    m_topSpacer->setPreferredHeight(scaledInt(m_properties, "top-spacer-size", 2));
    m_subSpacer->setPreferredHeight(scaledInt(m_properties, "sub-spacer-size", 32));
    m_bottomSpacer->setPreferredHeight(scaledInt(m_properties, "bottom-spacer-size", 2));
    m_fillerSpacer->setMinimumHeight(0);
    // Copies the preferred height of m_subSpacer, which therefore has to be set above.
    fitButtonSpace();

    // Inside the grid's side margins of 2m each.
    const int width = int(size().width()) - 4 * m_margin;
    m_title->setFontAndColor(themeFont(m_properties, "header-font", "Arial, 24, 0, 0;"),
                             themeColour(m_properties, "header-font-color"));
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QFont subheaderFont = themeFont(m_properties, "subheader-font", "Arial, 18, 0, 0;");
    m_heading->setFontAndColor(subheaderFont, themeColour(m_properties, "subheader-font-color"));
    fixedRow(m_heading);
    // A card 600 wide with a margin of 4 leaves 600 - 16 = 584 for the heading, the message and
    // the header row.
    m_heading->setPreferredWidth(width);

    m_messageHeight = scaledInt(m_properties, "message-area-size", 216);
    fixedRow(m_messageProxy);
    m_messageProxy->setPreferredWidth(width);
    const QFont messageFont = themeFont(m_properties, "message-font", "Arial, 15, 0, 0;");
    const QColor messageColour = themeColour(m_properties, "message-font-color");
    // Also sets the font from which scrollMessage() takes its line height.
    m_message->setFont(messageFont);
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::Text, messageColour);
    palette.setColor(QPalette::Base, Qt::transparent);
    m_message->setPalette(palette);
    // The application's style sheet outranks font and palette.
    m_message->setStyleSheet(messageStyle(messageFont, messageColour));
    m_message->setContentsMargins(0, 0, 0, 0);
    // Qt's default document margin would indent the message against the heading above it.
    m_message->document()->setDocumentMargin(0);
    m_message->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A list longer than the area scrolls rather than being cut.
    m_message->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_messageProxy->setContentsMargins(0, 0, 0, 0);

    fixedRow(m_headerRow);
    fixedRow(m_headerGrid);
    // The gap between icon and title grows with them.
    m_headerGrid->setSpacing(qRound(ScreenGeometryUtils::scaled(6)));
    m_headerGrid->setContentsMargins(0, 0, 0, 0);
    // The title always sits in column 1, so that the icon can come and go in column 0 without
    // moving it to another cell.
    if (cellItem(m_headerGrid, 0, 1) != m_title)
        m_headerGrid->addItem(m_title, 0, 1);
    m_headerGrid->setAlignment(m_title, Qt::AlignLeft | Qt::AlignVCenter);
    m_headerRow->setPreferredWidth(width);
    fitHeaderRow();

    fixedRow(m_buttonRow);
    m_buttonRow->setPreferredHeight(scaledInt(m_properties, "button-height", 50));
    fixedRow(m_buttonGrid);
    m_buttonGrid->setVerticalSpacing(0);
    m_buttonGrid->setHorizontalSpacing(10);
    m_buttonGrid->setContentsMargins(0, 0, 0, 0);
    if (m_buttonGrid->count() == 0) {
        m_buttonGrid->addItem(m_okButton, 0, 0);
        m_buttonGrid->addItem(m_cancelButton, 0, 1);
    }
    m_buttonGrid->setAlignment(m_okButton, Qt::AlignCenter);
    m_buttonGrid->setAlignment(m_cancelButton, Qt::AlignCenter);

    m_grid->setContentsMargins(2 * m_margin, m_margin, 2 * m_margin, m_margin);
    placeRows();
    fitHeading();
    fitMessage();

    // Hidden until content asks for buttons; a re-applied theme keeps the
    // buttons the last notification set.
    m_buttonRow->setVisible(m_showOk || m_showCancel);
    // m_content takes ownership of the grid here, on the first run only.
    if (m_content->layout() != m_grid)
        m_content->setLayout(m_grid);
    m_content->resize(size());
    // Lays the rows out at once; otherwise Qt would wait for the event loop and the old geometry
    // would still be read until then.
    m_grid->invalidate();
    m_grid->activate();
}

// Puts the eight rows into column 0 from top to bottom. A row already in its cell is not added
// again, which lets applyTheme() call this repeatedly. The loop bound has to match the length of
// the array.
void CtxNotificationCard::placeRows()
{
    QGraphicsLayoutItem *rows[] = {m_topSpacer,      m_headerRow,    m_subSpacer, m_heading,
                                   m_messageProxy,   m_fillerSpacer, m_buttonRow, m_bottomSpacer};
    for (int row = 0; row < 8; ++row) {
        if (cellItem(m_grid, row, 0) != rows[row])
            m_grid->addItem(rows[row], row, 0);
        m_grid->setAlignment(rows[row], Qt::AlignHCenter | Qt::AlignTop);
    }
}

// Also reached from the resize in the constructor, before buildLayout() has run, which is why the
// members are tested before use.
void CtxNotificationCard::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    CtxAbstractCard::resizeEvent(event);
    // A new width wraps the heading and the message anew.
    if (m_heading && m_messageProxy) {
        fitHeading();
        fitMessage();
    }
    if (m_content)
        m_content->resize(size());
}

// Stores the values first, because the fit methods and showButtons() read the members and not the
// arguments. The focused button is left alone, so callers have to set the focus afterwards, when
// the buttons shown may have changed.
void CtxNotificationCard::setNotification(const QString &title, const QString &heading, const QString &text,
                                          bool showCancel, bool showOk, bool showIcon, const QString &cancelText,
                                          const QString &okText, Qt::TextFormat textFormat)
{
    m_titleValue = title;
    m_headingValue = heading;
    m_textValue = text;
    m_showCancel = showCancel;
    m_showOk = showOk;
    m_showIcon = showIcon;
    m_cancelText = cancelText;
    m_okText = okText;
    m_textFormat = textFormat;
    m_title->setText(title);
    fitHeading();
    // Any format other than RichText is taken as plain text, so a tag such as <b> then appears
    // literally.
    if (textFormat == Qt::RichText)
        m_message->setHtml(text);
    else
        m_message->setPlainText(text);
    fitMessage();

    fitHeaderRow();
    if (showIcon) {
        if (cellItem(m_headerGrid, 0, 0) != m_icon)
            m_headerGrid->addItem(m_icon, 0, 0);
        m_headerGrid->setAlignment(m_icon, Qt::AlignLeft | Qt::AlignVCenter);
        m_icon->setVisible(true);
    } else {
        m_icon->setVisible(false);
        for (int i = 0; i < m_headerGrid->count(); ++i)
            if (m_headerGrid->itemAt(i) == m_icon) {
                // removeAt() takes the icon out of the grid without deleting it; it stays a child
                // of m_headerRow and can be added again. The loop ends here because the indexes
                // after it have shifted.
                m_headerGrid->removeAt(i);
                break;
            }
    }
    // Changes the heights of the filler and button rows, so it has to come before the grids are
    // activated.
    showButtons();
    m_headerGrid->invalidate();
    m_headerGrid->activate();
    m_grid->invalidate();
    m_grid->activate();
    update();
}

// The title's area is one line high, its text drawn from the area's top:
// so the row centres that line and the icon on one middle, and grows to
// the taller of the two where the theme's header height is short.
void CtxNotificationCard::fitHeaderRow()
{
    const qreal line = std::ceil(QFontMetricsF(m_title->textItem()->font()).height());
    m_title->setMinimumHeight(line);
    m_title->setPreferredHeight(line);
    m_title->setMaximumHeight(line);
    // A hidden icon counts as 0, so m_showIcon has to be up to date before this is called.
    const qreal icon = m_showIcon ? m_icon->minimumHeight() : 0;
    // With a header height of 40, a text line of 29 and an icon of 48, the row becomes 48 high;
    // without the icon it stays at 40.
    m_headerRow->setPreferredHeight(std::max({qreal(scaledInt(m_properties, "header-height", 40)), line, icon}));
}

// Wraps the stored heading, not the text on show, so that words elided at a narrow width come back
// when the card gets wider.
void CtxNotificationCard::fitHeading()
{
    const QFont font = m_heading->textItem()->font();
    const qreal width = size().width() - 4 * m_margin;
    int lines = 1;
    // A card not sized yet keeps the whole heading for its later width.
    m_heading->setText(width >= 1 ? wrappedToLines(m_headingValue, font, width, MAX_HEADING_LINES, &lines)
                                  : m_headingValue);
    // Two lines with a spacing of 22 and a descent of 5 give 44 + 5 + 1 = 50. An unsized card
    // leaves lines at 1 and is measured again in resizeEvent().
    const qreal height = QFontMetricsF(font).lineSpacing() * lines + QFontMetricsF(font).descent() + 1;
    m_heading->setPreferredHeight(height);
    m_heading->setMinimumHeight(height);
    m_heading->setMaximumHeight(height);
}

// Gives the card width at which title and heading each fit on one line. It measures the texts
// passed in with the current theme fonts and leaves the card as it is.
int CtxNotificationCard::widthFor(const QString &title, const QString &heading, bool showIcon) const
{
    const QFontMetricsF titleMetrics(m_title->textItem()->font());
    qreal header = titleMetrics.horizontalAdvance(title);
    if (showIcon)
        header += m_icon->minimumWidth() + m_headerGrid->horizontalSpacing();
    // A title of 200 with an icon of 32 and a gap of 6 makes 238; a heading of 250 is wider, so
    // with a margin of 4 the result is 250 + 16 + 2 = 268.
    const qreal line = qMax(header, QFontMetricsF(m_heading->textItem()->font()).horizontalAdvance(heading));
    // The grid's side margins, and a pixel for the rounding of advances.
    return int(std::ceil(line)) + 4 * m_margin + 2;
}

// Gives the message just the height its text needs, up to the theme's area size. With a limit of
// 216, text 100.4 high gets 101 + 2 = 103, while text 400 high gets 216 and scrolls. An empty
// message takes no height.
void CtxNotificationCard::fitMessage()
{
    qreal height = 0;
    if (!m_message->document()->isEmpty()) {
        // Measures a copy, because setting a text width on the browser's own document would
        // disturb its layout.
        std::unique_ptr<QTextDocument> text(m_message->document()->clone());
        // A text width of -1 would mean no wrapping at all, so a card without a usable width is
        // measured at 1.
        text->setTextWidth(qMax(1.0, size().width() - 4 * m_margin));
        height = qMin(qreal(m_messageHeight), std::ceil(text->size().height()) + 2);
    }
    m_messageProxy->setMinimumHeight(height);
    m_messageProxy->setPreferredHeight(height);
    m_messageProxy->setMaximumHeight(height);
}

// Adds up the preferred row heights and the top and bottom margins. With a margin of 4 and rows of
// 2, 48, 32, 50, 103 and 2 the sum is 245; a button row of 50 with its space of 32 raises it to
// 327.
int CtxNotificationCard::fittingHeight() const
{
    qreal rows = 2 * m_margin;
    for (const QGraphicsLayoutItem *row : {static_cast<const QGraphicsLayoutItem *>(m_topSpacer),
                                           static_cast<const QGraphicsLayoutItem *>(m_headerRow),
                                           static_cast<const QGraphicsLayoutItem *>(m_subSpacer),
                                           static_cast<const QGraphicsLayoutItem *>(m_heading),
                                           static_cast<const QGraphicsLayoutItem *>(m_messageProxy),
                                           static_cast<const QGraphicsLayoutItem *>(m_bottomSpacer)})
        rows += row->preferredHeight();
    if (hasButtons())
        rows += m_fillerSpacer->preferredHeight() + m_buttonRow->preferredHeight();
    // The rows' own minimums (a title or icon higher than its row) count too.
    m_grid->invalidate();
    const qreal laidOut = m_grid->effectiveSizeHint(Qt::MinimumSize).height();
    return int(std::ceil(qMax(rows, laidOut)));
}

// Negative values scroll up. The scroll bar keeps its value within range, so the result is false
// at either end and when the whole text fits.
bool CtxNotificationCard::scrollMessage(int lines)
{
    QScrollBar *bar = m_message->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + lines * QFontMetrics(m_message->font()).lineSpacing());
    return bar->value() != before;
}

// The buttons stand as far under the text as the heading under the title;
// a notice without them ends under its text. (A spacer's own size hint is
// 50 pixels, which its fixed row would keep.)
void CtxNotificationCard::fitButtonSpace()
{
    m_fillerSpacer->setPreferredHeight(hasButtons() ? m_subSpacer->preferredHeight() : 0);
}

// An empty label falls back to the translated default. With no button wanted, labels and single
// buttons are left untouched, since the row that holds them is hidden.
void CtxNotificationCard::showButtons()
{
    fitButtonSpace();
    if (!m_showOk && !m_showCancel) {
        m_buttonRow->setVisible(false);
        return;
    }
    m_buttonRow->setVisible(true);
    m_okButton->setText(m_okText.isEmpty() ? tr("notificationcard.button.ok") : m_okText);
    m_okButton->setVisible(m_showOk);
    m_cancelButton->setText(m_cancelText.isEmpty() ? tr("notificationcard.button.cancel") : m_cancelText);
    m_cancelButton->setVisible(m_showCancel);
}

// Index 0 is OK and 1 is Cancel, here as in isButtonShown() and m_focusedButton; -1 stands for no
// focus.
ButtonBase *CtxNotificationCard::buttonAt(int index) const
{
    return index == 0 ? m_okButton : index == 1 ? m_cancelButton : nullptr;
}

// Goes by the flags, not by widget visibility, so it also holds while the card is hidden. Indexes
// outside 0 and 1 give false, which is how a step past either end is turned down.
bool CtxNotificationCard::isButtonShown(int index) const
{
    return (index == 0 && m_showOk) || (index == 1 && m_showCancel);
}

// The focus look is a style property as well as the widget focus, so it
// shows whether or not the scene is the active one.
void CtxNotificationCard::setFocusedButton(int index)
{
    // Asking for a button that is not shown clears the focus from both.
    m_focusedButton = isButtonShown(index) ? index : -1;
    for (int i = 0; i < 2; ++i) {
        auto *button = qobject_cast<TextIconButton *>(buttonAt(i));
        if (!button || !button->toolButton())
            continue;
        QWidget *inner = button->toolButton();
        const bool focused = i == m_focusedButton;
        if (inner->property("keyFocus").toBool() != focused) {
            inner->setProperty("keyFocus", focused);
            // Qt does not match style sheet selectors again when a dynamic property changes;
            // unpolishing and polishing makes the new keyFocus value visible.
            inner->style()->unpolish(inner);
            inner->style()->polish(inner);
        }
        if (focused)
            button->setButtonFocus(Qt::TabFocusReason);
        else
            button->clearFocus();
        button->update();
    }
}

// Content comes first because the focus depends on its button flags, and the scroll position last
// because new text changes the scroll range.
void CtxNotificationCard::showContentOf(const CtxNotificationCard &other)
{
    setNotification(other.m_titleValue, other.m_headingValue, other.m_textValue, other.m_showCancel, other.m_showOk,
                    other.m_showIcon, other.m_cancelText, other.m_okText, other.m_textFormat);
    // Through the default button, as a notice shown anew: each button is
    // polished by the sheet on the way.
    focusDefaultButton();
    setFocusedButton(other.m_focusedButton);
    m_message->verticalScrollBar()->setValue(other.m_message->verticalScrollBar()->value());
}

void CtxNotificationCard::focusDefaultButton()
{
    setFocusedButton(m_showOk ? 0 : m_showCancel ? 1 : -1);
}

// Focus does not wrap round: from OK a step of 1 reaches Cancel if it is shown, and another step
// gives false and changes nothing. A step of 0 sets the current button again and tells whether it
// is still shown.
bool CtxNotificationCard::stepFocus(int step)
{
    const int next = m_focusedButton + step;
    if (m_focusedButton < 0 || !isButtonShown(next))
        return false;
    setFocusedButton(next);
    return true;
}

bool CtxNotificationCard::pressFocusedButton()
{
    // Tested again, since setNotification() may have hidden the button that m_focusedButton still
    // names.
    ButtonBase *button = isButtonShown(m_focusedButton) ? buttonAt(m_focusedButton) : nullptr;
    if (!button)
        return false;
    button->click();
    return true;
}

// Passes the members back to the method that assigns them, which QString self-assignment allows.
// Labels stored empty go through tr() again and so follow the current language.
void CtxNotificationCard::updateContent()
{
    setNotification(m_titleValue, m_headingValue, m_textValue, m_showCancel, m_showOk, m_showIcon, m_cancelText,
                    m_okText, m_textFormat);
    applyTheme();
}

void CtxNotificationCard::slot_okButtonClicked()
{
    emit signal_notificationResponse(true);
}

void CtxNotificationCard::slot_cancelButtonClicked()
{
    emit signal_notificationResponse(false);
}

// A card with buttons waits for an answer, so only a plain notice reacts to a click on its area.
void CtxNotificationCard::mouseReleaseEvent(QGraphicsSceneMouseEvent *)
{
    if (!m_showOk && !m_showCancel)
        emit signal_clicked();
}

// ---------------------------------------------------------------- control

CtxNotificationCardControl::CtxNotificationCardControl()
    : CtxBaseCardControl()
{
    m_updating = false;
}

CtxNotificationCardControl::~CtxNotificationCardControl()
{
    stopHideTimer();
    // The host still names them as its cards; it goes in the base's
    // destructor, before anything could read them.
    delete m_card;
    delete m_placeholder;
}

void CtxNotificationCardControl::init()
{
    // A new card takes its size from cardView(), so the geometry is settled before makeCards().
    updateGeometry();
    setAnimationsEnabled(true);
    makeCards();
    setAnimation(3, 1);
    // The qualified call runs View's own hide() and bypasses any override.
    m_card->View::hide();
    m_placeholder->View::hide();
    contextCard()->View::hide();
    m_placeholder->setOpacity(0);
    handCardsToHost();
}

void CtxNotificationCardControl::makeCards()
{
    m_card = new CtxNotificationCard(cardView());
    m_placeholder = new CtxInvisibleCard(cardView());
    m_card->applyTheme();
    m_placeholder->applyTheme();
    m_card->setBackgroundColor(backgroundColor());
    connect(m_card, &CtxNotificationCard::signal_notificationResponse, this,
            &CtxNotificationCardControl::slot_notificationResponse);
    // A click on a plain notice ends it the same way as its time running out.
    connect(m_card, &CtxNotificationCard::signal_clicked, this, &CtxBaseCardControl::slot_timeout);
}

void CtxNotificationCardControl::updateGeometry()
{
    if (rebuildCardsOutOfScale())
        return;
    CtxBaseCardControl::updateGeometry();
    // A hidden card is skipped because showNotification() and updateNotification() fit the height
    // before showing it.
    if (m_card && isShown())
        fitCardHeight();
}

// The caller takes over both widgets. The members become null, so the destructor does not delete
// them and the methods that test m_card see that there is none.
std::vector<QGraphicsWidget *> CtxNotificationCardControl::takeCards()
{
    std::vector<QGraphicsWidget *> cards{m_card, m_placeholder};
    m_card = nullptr;
    m_placeholder = nullptr;
    return cards;
}

void CtxNotificationCardControl::handCardsToHost()
{
    setCardWidgets(m_card, m_placeholder);
}

// Gives the new cards the old ones' content, visibility and opacity, so that the exchange does not
// change what is on screen.
void CtxNotificationCardControl::carryContent(const OldCards &old)
{
    // In the order takeCards() gave them.
    const auto &oldCard = static_cast<const CtxNotificationCard &>(*old.at(0).widget);
    const QGraphicsWidget &oldPlaceholder = *old.at(1).widget;
    m_card->showContentOf(oldCard);
    m_card->setVisible(oldCard.isVisible());
    m_placeholder->setVisible(oldPlaceholder.isVisible());
    m_placeholder->setOpacity(oldPlaceholder.opacity());
    if (isShown())
        fitCardHeight();
}

void CtxNotificationCardControl::setCardWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing)
{
    CtxBaseCardControl::setCardWidgets(incoming, outgoing);
}

void CtxNotificationCardControl::setAnimation(int type, int param)
{
    CtxBaseCardControl::setAnimation(type, param);
}

bool CtxNotificationCardControl::asksQuestion()
{
    return m_card && m_card->hasButtons() && isShown() && cardView()->isVisible();
}

// Keys go to the base class unless a question is on screen. A key used here is turned into
// NO_ACTION at the end, so that nothing acts on it a second time; a step that finds no further
// button uses up its key as well.
void CtxNotificationCardControl::handleAction(Action *action)
{
    if (!action || !asksQuestion()) {
        CtxBaseCardControl::handleAction(action);
        return;
    }
    switch (action->type()) {
    case Action::LEFT:
    case Action::FOCUS_PREVIOUS:
        m_card->stepFocus(-1);
        break;
    case Action::RIGHT:
    case Action::FOCUS_NEXT:
        m_card->stepFocus(1);
        break;
    case Action::ENTER:
        // ENTER needs a focused button, so without one the default button is chosen and pressed at
        // once.
        if (m_card->focusedButton() < 0)
            m_card->focusDefaultButton();
        m_card->pressFocusedButton();
        break;
    // Counts as the answer Cancel where that button is shown; otherwise the card is hidden and no
    // answer is sent from here.
    case Action::BACK:
        if (m_card->showsCancel())
            m_card->slot_cancelButtonClicked();
        else
            hideCard();
        break;
    case Action::UP:
    case Action::DOWN:
        m_card->scrollMessage(action->type() == Action::UP ? -1 : 1);
        break;
    default:
        // Other keys keep their meaning behind the card.
        return;
    }
    // A question holds the keys it uses, and its timer while it is used.
    startHideTimer();
    action->setType(Action::NO_ACTION);
}

void CtxNotificationCardControl::setBackgroundColor(const QColor &colour)
{
    CtxBaseCardControl::setBackgroundColor(colour);
    // The colour may be set before init() has made a card; makeCards() then picks it up from the
    // base class.
    if (m_card)
        m_card->setBackgroundColor(colour);
}

// Changes the height while the bottom edge stays in place, so the card grows and shrinks at its
// top.
void CtxNotificationCardControl::fitCardHeight()
{
    QGraphicsWidget *host = cardView();
    // A card moved aside for another fits from its own place.
    restorePosition();
    // With a cardHeight() of 300, a notice that needs 327 gets 300, and one that needs 245 gets
    // 245.
    const qreal height = qBound(1, m_card->fittingHeight(), cardHeight());
    // Read before the resize below, which would move the edge.
    const qreal bottom = shownRect(host).bottom();
    if (qFuzzyCompare(height, host->size().height()))
        return;
    host->resize(cardWidth(), height);
    m_card->resize(cardWidth(), height);
    m_placeholder->resize(cardWidth(), height);
    // With the bottom at 1000 and a height of 245, the top goes to 755; at a scale of 0.5 the
    // height counts as 122.5 and the top goes to 877.5.
    setPos(host->pos().x(), bottom - height * host->scale());
}

void CtxNotificationCardControl::showNotification(const QString &title, const QString &heading, const QString &text,
                                                  int timeout, bool showCancel, bool showOk, bool showIcon,
                                                  const QString &cancelText, const QString &okText)
{
    if (!m_card)
        return;
    // Comes before the content is set, as the card in m_card may be another one afterwards.
    rebuildCardsOutOfScale();
    m_card->setNotification(title, heading, text, showCancel, showOk, showIcon, cancelText, okText);
    m_card->focusDefaultButton();
    fitCardHeight();
    contextCard()->setCards(m_card, m_placeholder);
    m_card->View::show();
    showCard(timeout);
    startHideTimer();
    // Makes the next updateNotification() take the full path of setting and showing the cards.
    m_updating = false;
}

void CtxNotificationCardControl::updateNotification(const QString &title, const QString &heading,
                                                    const QString &text, int timeout, bool showCancel, bool showOk,
                                                    bool showIcon, const QString &cancelText, const QString &okText,
                                                    Qt::TextFormat textFormat)
{
    if (!m_card)
        return;
    rebuildCardsOutOfScale();
    m_card->setNotification(title, heading, text, showCancel, showOk, showIcon, cancelText, okText, textFormat);
    // A renewed text keeps the button the viewer moved to.
    if (!m_card->stepFocus(0))
        m_card->focusDefaultButton();
    fitCardHeight();
    // A card on its way out (hidden meanwhile, or fading) comes back whole.
    if (m_updating && isShown() && cardView()->isVisible() && m_card->isVisible()) {
        startHideTimer();
        return;
    }
    contextCard()->setCards(m_card, m_placeholder);
    m_card->View::show();
    showCard(timeout);
    m_updating = true;
}

void CtxNotificationCardControl::slot_notificationResponse(bool accepted)
{
    emit signal_notificationResponse(accepted);
}
