/*
 * Two areas for the media card: a row with logo, name and flip button, and a box of scrollable
 * description text. The name row needs buildLayout() before it accepts content; after that it
 * elides the name to its current width and watches the channel's group for logos that load late.
 * The description box keeps its text and the first visible line, and lays the text out afresh for
 * each paint and for each scroll decision. Its arrow keys leave as swipe gestures, so keys and
 * drags share one path.
 */
#include "orvanetv/ctx_name_description_areas.h"

#include "ctx_media_theme.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/media_list.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/text_widgets.h"

#include <QFontMetricsF>
#include <QGraphicsGridLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QToolButton>

// ------------------------------------------------------------------ name row

CtxNameAreaWidget::CtxNameAreaWidget(QGraphicsWidget *parent)
    : CtxCardMediaWidget(parent)
{
    m_margin = CtxMediaTheme::scaledInt("margin-size", 4);
    m_iconSize = CtxMediaTheme::scaledInt("card-flip-icon-size", 32);
    m_font = CtxMediaTheme::font("channel-name-text-font", "Arial, 15, 1, 0;");
    m_colour = CtxMediaTheme::colour("channel-name-text-font-color", "E6E6E6");
    const QSize icon(m_iconSize, m_iconSize);

    m_flipButton = new TextIconButton(QStringLiteral("icon_rotate"), CtxMediaTheme::iconsFile(), icon, icon, this);
    m_flipButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_flipButton->setFocusPolicy(Qt::NoFocus);
    m_flipButton->toolButton()->setFocusPolicy(Qt::NoFocus);
    m_flipButton->setVisible(true);
    m_flipButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_flipButton->resize(icon);
    m_flipButton->setPreferredSize(icon);
    m_flipButton->setContentsMargins(0, 0, 0, 0);
    // The button keeps at least 32 scaled units even if the theme asks for a smaller icon, so it
    // stays easy to hit.
    const qreal minimum = ScreenGeometryUtils::scaled(32);
    m_flipButton->setMinimumSize(minimum, minimum);
    connect(m_flipButton, &ButtonBase::clicked, this, &CtxNameAreaWidget::slot_changePageClicked);

    m_logoLabel = new QLabel;
    m_logoLabel->setObjectName(QStringLiteral("CtxNameAreaWidget-ChannelIcon"));
    m_logoLabel->setFocusPolicy(Qt::NoFocus);
    m_logoLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_logoLabel->setAlignment(Qt::AlignCenter);
    m_logoLabel->resize(icon);
    m_logoProxy = new QGraphicsProxyWidget(this);
    // The proxy takes ownership of the label, which is why the label has no parent.
    m_logoProxy->setWidget(m_logoLabel);
    m_logoProxy->setVisible(true);
    m_logoProxy->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_logoProxy->setPreferredSize(icon);
    m_logoProxy->resize(icon);
    m_logoProxy->setContentsMargins(0, 0, 0, 0);
    m_logoProxy->setFocusPolicy(Qt::NoFocus);
    // A tap on the logo is a tap on the row.
    m_logoProxy->setAcceptedMouseButtons(Qt::NoButton);

    m_name = new UITextArea(this);
    m_name->setFontAndColor(m_font, m_colour);
    // Room for one line of text and a little slack, so a long name cannot make the row taller.
    m_name->setMaximumHeight(QFontMetricsF(m_font).lineSpacing() + 5);
    // Clicks fall through to the row, as they do for the logo.
    m_name->setAcceptedMouseButtons(Qt::NoButton);
    // The name is elided to the width the layout gives it, which may come
    // after the name itself.
    connect(m_name, &QGraphicsWidget::geometryChanged, this, [this] {
        if (m_built && m_elideName)
            showName(m_fullName, true);
    });
}

void CtxNameAreaWidget::buildLayout()
{
    if (!m_layout) {
        m_layout = new QGraphicsGridLayout;
        m_layout->addItem(m_logoProxy, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_layout->addItem(m_name, 0, 1, Qt::AlignCenter);
        m_layout->addItem(m_flipButton, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    }
    // The layout sits inside the widget's own margins, so the left gaps add up: with a margin of 4
    // the logo starts 8 from the edge.
    m_layout->setContentsMargins(m_margin, 0, 0, 0);
    setContentsMargins(m_margin, m_margin, 0, 0);
    if (layout() != m_layout)
        setLayout(m_layout);
    m_layout->invalidate();
    m_layout->activate();
    // Opens the gate in setMediaObject() and in the geometry handler, both of which do nothing
    // before this.
    m_built = true;
}

void CtxNameAreaWidget::showName(const QString &name, bool elide)
{
    // The full name is kept because a wider row must be able to show more of it again; the elided
    // text could not grow back.
    m_fullName = name;
    m_elideName = elide;
    const int width = int(m_name->size().width());
    QString shown = name;
    // Before the first layout the width may be 0. The whole name is then set, and the geometry
    // handler shortens it later.
    if (elide && width > 0)
        shown = QFontMetricsF(m_font).elidedText(name, Qt::ElideRight, width);
    // Setting the same text again would cause needless work each time the geometry changes.
    if (shown != m_name->text())
        m_name->setText(shown);
}

void CtxNameAreaWidget::showLogo(const QPixmap &logo)
{
    // Equal cache keys mean the same pixmap contents, so refreshing the same channel does not
    // touch the label; two null pixmaps count as equal too.
    if (logo.cacheKey() == m_logo.cacheKey() || (logo.isNull() && m_logo.isNull()))
        return;
    m_logo = logo;
    m_logoLabel->setPixmap(logo);
}

void CtxNameAreaWidget::setMediaObject(MediaList *list, MediaObject *)
{
    // Content offered before buildLayout() is dropped, not remembered. CtxMediaCard fills an area
    // as soon as it is set, so the area should be built by then.
    if (!m_built)
        return;
    if (!list) {
        clearMediaObject();
        return;
    }
    // The row describes the list, not the object: the list is the channel or the playlist whose
    // title and logo appear here.
    auto *playlist = qobject_cast<PlaylistObject *>(list);
    if (playlist && (playlist->role == PlaylistObject::ROLE_TIMERS || playlist->role == PlaylistObject::ROLE_RECORDINGS)) {
        // The recordings and timers lists show their whole title.
        const QString title = list->getTitle();
        showName(title.isEmpty() ? tr("channel.info.name.notavailable") : title, false);
    } else {
        // A channel shows the number the viewer types before its name.
        auto *service = qobject_cast<OvService *>(list);
        // Channel 7 titled News reads "7  News"; a number of 0, or a list that is not a service,
        // leaves the title alone.
        const int number = service ? service->channelNumber() : 0;
        showName(number > 0 ? QStringLiteral("%1  %2").arg(number).arg(list->getTitle()) : list->getTitle(), true);
    }
    followLogosOf(list);
    showLogoOf(list);
}

void CtxNameAreaWidget::showLogoOf(MediaList *list)
{
    // The list is asked for its own logo first, and its default logo fills in when that one is
    // null.
    QPixmap logo = list->getScaledLogo(list, m_iconSize, m_iconSize);
    if (logo.isNull())
        logo = list->getScaledDefaultLogo(list, m_iconSize, m_iconSize);
    showLogo(logo);
}

// A channel's logo loads after the channel is listed: a card shown at once
// (the first channel after a scan) takes it when its group tells.
void CtxNameAreaWidget::followLogosOf(MediaList *list)
{
    m_list = list;
    // The signal comes from the parent list, so moving between channels of one group keeps the
    // connection and just changes m_list.
    MediaList *group = list ? list->getParentList() : nullptr;
    if (group == m_logoSource)
        return;
    if (m_logoSource)
        disconnect(m_logoSource, &MediaList::signal_logoUpdated, this, &CtxNameAreaWidget::slot_logoUpdated);
    m_logoSource = group;
    if (group)
        connect(group, &MediaList::signal_logoUpdated, this, &CtxNameAreaWidget::slot_logoUpdated);
}

void CtxNameAreaWidget::slot_logoUpdated(MediaList *, MediaObject *object)
{
    // The group reports logos for its other entries too; only the one on show matters here.
    if (m_list && object == m_list.data())
        showLogoOf(m_list);
}

void CtxNameAreaWidget::clearMediaObject()
{
    // Letting go of the group first keeps a late logo from filling a row that has been cleared.
    followLogosOf(nullptr);
    showName(tr("channel.info.name.notavailable"), false);
    showLogo(QPixmap());
}

void CtxNameAreaWidget::slot_changePageClicked(bool)
{
    // The button and a tap on the row send the same signal, which CtxMediaCard turns into a flip
    // request.
    emit signal_clicked();
}

void CtxNameAreaWidget::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // The default handler would ignore the press, and the scene would then not send this row the
    // matching release.
    event->accept();
}

void CtxNameAreaWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent *)
{
    emit signal_clicked();
}

// --------------------------------------------------------------- description

namespace {

// Lays the text out line by line while another whole line and the final
// elided one still fit the height budget; returns that final line.
QString layoutLines(QTextLayout &layout, const QString &text, const QFont &font, int width, int height)
{
    const QFontMetricsF metrics(font);
    const qreal leading = metrics.leading();
    QTextOption option;
    // Breaks between words, and inside a word only when it is too long for a line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setText(text);
    layout.setFont(font);
    layout.setTextOption(option);
    QString tail;
    qreal y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The leading goes above each line, so y is the line's top when it is placed and its
        // bottom after the height is added.
        y += leading;
        line.setPosition(QPointF(0, y));
        y += metrics.height();
        // The final line goes below this one and must fit as well.
        if (height - 2 * (line.height() + leading) < y) {
            const int next = line.textStart() + line.textLength();
            if (next < text.size()) {
                // The last line shows up to its own break; more below it is
                // marked as cut.
                QString rest = text.mid(next);
                // A rest of "abc", a separator and "def" becomes "abc" plus an ellipsis: the final
                // line is drawn on its own and must not run on into the next paragraph.
                const int lineEnd = rest.indexOf(QChar(QChar::LineSeparator));
                if (lineEnd >= 0)
                    rest = rest.left(lineEnd) + QChar(0x2026);
                // The tail stays empty when the text ends on or before this line, and wheelEvent()
                // relies on that to know the end is reached.
                tail = metrics.elidedText(rest, Qt::ElideRight, width);
            }
            break;
        }
    }
    layout.endLayout();
    return tail;
}

// A programme text's lines (short text, long text, one per cast item) stay
// lines: QTextLayout breaks at a line separator, not at a line feed.
QString withLineBreaks(QString text)
{
    // One character replaces one, so positions in the converted text match those in the original.
    return text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
}

// Turns an arrow key into the direction numbers CtxMenuInfoCardCtrl uses for swipes; 0 stands for
// a key that is not an arrow.
int swipeDirection(int actionType)
{
    switch (actionType) {
    case Action::UP:
        return 1;
    case Action::DOWN:
        return 2;
    case Action::LEFT:
        return 3;
    case Action::RIGHT:
        return 4;
    default:
        return 0;
    }
}

} // namespace

CtxDescriptionArea::CtxDescriptionArea(QGraphicsWidget *parent)
    : CtxCardMediaWidget(parent)
    , m_text(QStringLiteral("No description available"))
{
    m_margin = CtxMediaTheme::scaledInt("margin-size", 4);
    m_centerHeight = CtxMediaTheme::scaledInt("center-area-height", 120);
    m_font = CtxMediaTheme::font("program-description-font", "Arial, 15, 0, 0;");
    m_colour = CtxMediaTheme::colour("program-description-font-color", "E6E6E6");
    setContentsMargins(m_margin, 0, 0, 0);
    setPreferredHeight(m_centerHeight);
}

void CtxDescriptionArea::setMediaObject(MediaList *, MediaObject *object)
{
    const QString text = object ? object->getDescription() : QString();
    showText(text.isEmpty() ? tr("description.info.notavailable") : text);
}

void CtxDescriptionArea::clearMediaObject()
{
    showText(tr("description.info.notavailable"));
}

void CtxDescriptionArea::showText(const QString &text)
{
    m_text = text;
    // New text starts at the top, since the old scroll position means nothing for it.
    m_firstLine = 0;
    update();
}

int CtxDescriptionArea::textWidth() const
{
    // Painting and scrolling both take their width from here, so they agree on where lines break.
    // A box 392 wide with a margin of 4 leaves 376.
    return int(size().width() - 4 * m_margin);
}

int CtxDescriptionArea::textHeight() const
{
    // Comes from the themed height, not from the box's current size: 120 with a margin of 4 gives
    // 116.
    return m_centerHeight - m_margin;
}

// Gives the text position at which each wrapped line begins, for the whole text and without a
// height limit. Wrap mode, font and width must match layoutLines(), or a scrolled text would start
// in the middle of a line.
QList<int> CtxDescriptionArea::lineStarts(const QString &plain) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(plain, m_font);
    layout.setTextOption(option);
    QList<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth());
        starts << line.textStart();
    }
    layout.endLayout();
    return starts;
}

void CtxDescriptionArea::wheelEvent(QGraphicsSceneWheelEvent *event)
{
    if (event->orientation() != Qt::Vertical) {
        event->ignore();
        return;
    }
    const QString plain = withLineBreaks(m_text);
    // Counted afresh each time, because the lines depend on the present width.
    const QList<int> starts = lineStarts(plain);
    int line = m_firstLine;
    // One event moves one line, whatever its delta. Six lines of 20 in a budget of 116 scroll
    // until the third line is on top: the four left then lay out without a tail.
    if (event->delta() > 0 && line > 0) {
        --line;
    } else if (event->delta() < 0 && line + 1 < starts.size()) {
        // Down while the rest from the first line shown does not fit.
        if (!layoutText(plain.mid(starts[line]), m_font, textWidth(), textHeight()).tail.isEmpty())
            ++line;
    }
    // At either end the event is handed back, so something behind the box may use it.
    if (line == m_firstLine) {
        event->ignore();
        return;
    }
    m_firstLine = line;
    event->accept();
    update();
}

void CtxDescriptionArea::handleAction(Action *action)
{
    if (!action || action->origin() == this)
        return;
    // Keys that are not arrows pass untouched, which leaves ENTER and INFO for the card to flip
    // on.
    const int direction = swipeDirection(action->type());
    if (direction == 0)
        return;
    // Receivers read the gesture only while the signal runs.
    SwipeGesture gesture;
    gesture.setState(Qt::GestureFinished);
    gesture.setDirection(direction);
    // The card forwards this signal, and the control checks for a finished state and a direction
    // from 1 to 4, so both are set beforehand.
    emit signal_triggerSwipe(&gesture);
    action->setType(Action::NO_ACTION);
}

// Runs the same layout as paint() but returns plain strings, so it can tell what would be visible
// without drawing.
CtxDescriptionArea::Lines CtxDescriptionArea::layoutText(const QString &text, const QFont &font, int width,
                                                         int height)
{
    const QString plain = withLineBreaks(text);
    QTextLayout layout;
    Lines result;
    result.tail = layoutLines(layout, plain, font, width, height);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // A separator that ended a line belongs to that line's range and is taken out of the
        // returned text.
        result.lines << plain.mid(line.textStart(), line.textLength()).remove(QChar(QChar::LineSeparator));
    }
    return result;
}

void CtxDescriptionArea::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_text.isEmpty() || !painter)
        return;
    const qreal x = geometry().x() + m_margin;
    const int width = textWidth();
    const int height = textHeight();
    painter->save();
    painter->setPen(m_colour);
    painter->setFont(m_font);
    QString shown = withLineBreaks(m_text);
    if (m_firstLine > 0) {
        const QList<int> starts = lineStarts(shown);
        // Clamped because a wider box has fewer lines than when the position was set. With no
        // lines at all the index is -1, and value() falls back to 0, the start of the text.
        shown = shown.mid(starts.value(qMin(m_firstLine, int(starts.size()) - 1), 0));
    }
    QTextLayout layout;
    const QString tail = layoutLines(layout, shown, m_font, width, height);
    // The inner save and restore confine the clip to the main block, so the tail line drawn
    // afterwards is not cut by it.
    painter->save();
    painter->setClipRect(QRectF(x, m_margin, width, size().height() - 4 * m_margin));
    layout.draw(painter, QPointF(int(x), m_margin));
    painter->restore();
    if (!tail.isEmpty()) {
        QTextLayout last(tail, m_font);
        last.beginLayout();
        // One line is enough, as the tail was already elided to this width.
        QTextLine line = last.createLine();
        line.setLineWidth(width);
        line.setPosition(QPointF(0, QFontMetricsF(m_font).leading()));
        last.endLayout();
        // Placed right under the block just drawn, in the space layoutLines() kept free for it.
        last.draw(painter, QPointF(int(x), int(m_margin + layout.boundingRect().height())));
    }
    painter->restore();
}
