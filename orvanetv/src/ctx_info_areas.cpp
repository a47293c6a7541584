/*
 * Shows the details of a media object on a card: one area for television and radio programmes, one
 * for clips, recordings and scheduled items. Each is built in two steps, the constructor for theme
 * values and text widgets and buildLayout for the grid; setMediaObject then fills the texts. The
 * programme area also fits long titles onto two lines and keeps a one-second timer that refreshes
 * the progress bar while a programme is on a visible card. Both turn a mouse release into
 * signal_clicked and forward the swipes their recogniser reports.
 */
#include "orvanetv/ctx_info_areas.h"

#include "ctx_media_theme.h"

#include "orvanetv/clip_object.h"
#include "orvanetv/media_list.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/progress_indicators.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/text_widgets.h"

#include <QGraphicsGridLayout>
#include <QGraphicsSceneMouseEvent>
#include <QLocale>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString themeTimeFormat()
{
    // SYSTEM anywhere in the theme value selects the short time format of the system locale; any
    // other value is used as the format string itself.
    const QString format = CtxMediaTheme::text("time-format", "SYSTEM");
    if (format.contains(QLatin1String("SYSTEM")))
        return QLocale::system().timeFormat(QLocale::ShortFormat);
    return format;
}

// Setting a text rebuilds its document and layout: only for a new text.
void showText(UITextArea *area, const QString &text)
{
    // A null and an empty QString compare equal, so the second test lets a change between the two
    // through.
    if (area->text() != text || text.isNull() != area->text().isNull())
        area->setText(text);
}

qreal parentWidth(QGraphicsWidget *parent)
{
    return parent ? parent->geometry().width() : 0;
}

} // namespace

// ------------------------------------------------------------ programme area

CtxProgramInfoArea::CtxProgramInfoArea(QGraphicsWidget *parent)
    : CtxCardMediaWidget(parent)
    , m_nameMetrics(QFont())
{
    setFocusPolicy(Qt::NoFocus);
    m_timeFormat = themeTimeFormat();
    m_infoHeight = CtxMediaTheme::scaledInt("program-info-area-height", 70);
    m_progressHeight = CtxMediaTheme::scaledInt("progress-area-height", 26);
    m_componentMargin = CtxMediaTheme::scaledInt("component-margin-size", 4);
    m_nameHeight = CtxMediaTheme::scaledInt("channel-name-area-height", 50);
    m_margin = CtxMediaTheme::scaledInt("margin-size", 4);
    m_nameFont = CtxMediaTheme::font("program-name-text-font", "Arial, 20, 1, 0;");
    m_nameColour = CtxMediaTheme::colour("program-name-text-font-color", "E6E6E6");
    m_timeFont = CtxMediaTheme::font("program-time-text-font", "Arial, 15, 0, 0;");
    m_timeColour = CtxMediaTheme::colour("program-time-text-font-color", "E6E6E6");
    m_currentFont = CtxMediaTheme::font("progress-area-current-font", "Arial, 13, 0, 0;");
    m_currentColour = CtxMediaTheme::colour("progress-area-current-font-color", "E6E6E6");
    m_untilFont = CtxMediaTheme::font("progress-area-time-until-font", "Arial, 15, 0, 0;");
    m_untilColour = CtxMediaTheme::colour("progress-area-time-until-font-color", "666666");
    m_nameMetrics = QFontMetricsF(m_nameFont);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CtxProgramInfoArea::slot_timeout);

    m_name = new UITextArea(this);
    m_name->setFontAndColor(m_nameFont, m_nameColour);
    m_name->setContentsMargins(0, 0, 0, 0);
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_name->setPreferredHeight(m_nameHeight);
    m_name->setText(QStringLiteral("Program name not available"));

    m_time = new UITextArea(this);
    m_time->setFontAndColor(m_timeFont, m_timeColour);
    m_time->setPreferredHeight(m_infoHeight - m_nameHeight);

    m_progress = new ProgressInfoArea(QStringLiteral("progressArea"), this);
    m_progress->setPreferredHeight(m_progressHeight);
    m_progress->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_progress->setContentsMargins(0, 0, 0, 0);
    m_progress->setFont(m_currentFont, m_currentColour);

    // The children take no mouse buttons, so presses on the texts and the bar reach the area,
    // which handles clicks.
    for (QGraphicsWidget *child : {static_cast<QGraphicsWidget *>(m_name), static_cast<QGraphicsWidget *>(m_time),
                                   static_cast<QGraphicsWidget *>(m_progress)})
        child->setAcceptedMouseButtons(Qt::NoButton);

    m_recognizer = new SwipeGestureRecognizer(this);
    installEventFilter(m_recognizer);
    connect(m_recognizer, &SwipeGestureRecognizer::signal_swipeTriggered, this,
            &CtxProgramInfoArea::slot_swipeEvent);
    // Starts as the parent's full width at this moment and is reduced once in buildLayout. A later
    // resize of the parent does not change it.
    m_textWidth = int(parentWidth(parent));
}

CtxProgramInfoArea::~CtxProgramInfoArea()
{
    m_timer.stop();
    removeEventFilter(m_recognizer);
}

void CtxProgramInfoArea::buildLayout()
{
    // A second run must do nothing, as m_textWidth is reduced below and would shrink again.
    if (m_layout)
        return;
    m_inner = new QGraphicsGridLayout;
    m_inner->setSpacing(0);
    m_inner->addItem(m_name, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_inner->addItem(m_time, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_inner->setPreferredHeight(m_infoHeight);
    m_inner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_layout = new QGraphicsGridLayout;
    m_layout->setSpacing(m_componentMargin);
    m_layout->addItem(m_inner, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    m_layout->addItem(m_progress, 2, 0, Qt::AlignLeft | Qt::AlignTop);
    m_layout->setContentsMargins(m_margin, 0, m_margin, 0);
    setContentsMargins(m_margin, 0, m_margin, 0);
    m_layout->setGeometry(geometry());
    const qreal height = m_componentMargin + m_infoHeight + m_progressHeight;
    m_layout->setPreferredHeight(height);
    m_layout->setPreferredWidth(size().width());
    setPreferredHeight(height);
    setLayout(m_layout);
    m_layout->invalidate();
    m_layout->activate();

    qreal left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    qreal gridLeft, gridTop, gridRight, gridBottom;
    m_layout->getContentsMargins(&gridLeft, &gridTop, &gridRight, &gridBottom);
    // The sum takes in 2 * m_margin, the area's own margins and those of the grid. With a margin
    // of 4 that is 24, so a parent 400 wide leaves 376 for the texts.
    m_textWidth -= int(2 * m_margin + left + right + gridLeft + gridRight);
    m_inner->setPreferredWidth(m_textWidth);
    m_name->setPreferredWidth(m_textWidth);
    m_progress->setPreferredWidth(m_textWidth);

    // The timer needs m_layout, so a programme set before the layout existed gets its timer here,
    // if the area is visible.
    followTimer();
    m_layout->activate();
}

// Splits a title that is too wide into whole words for the first line and an elided rest. The
// first line grows piece by piece, each ending with its space or hyphen, until it reaches
// textWidth or the title ends; then the last piece is dropped. With 10 units a character and a
// width of 75, "News at Ten" grows to "News " (50) and "News at " (80), goes back to "News " and
// leaves "at Ten" as the rest. The last piece goes even if everything fits, so callers must check
// the width first.
CtxProgramInfoArea::FittedTitle CtxProgramInfoArea::fitTitle(const QString &title, const QFontMetricsF &metrics,
                                                             int textWidth)
{
    static const QRegularExpression breaks(QStringLiteral("[ -]"));
    QString first;
    while (textWidth > 0) {
        // A break right at the end of first belongs to the next piece.
        const int end = first.size();
        const int next = title.indexOf(breaks, end + 1);
        if (next >= 0)
            first += title.mid(end, next - end + 1);
        else if (!first.isEmpty())
            first += title.mid(end);
        const int width = int(metrics.horizontalAdvance(first));
        // A width of 0 comes from a title with no break after its first character: first stays
        // empty and the whole title goes to the rest. An unchanged size means the title is used
        // up.
        if (width == 0 || width >= textWidth || first.size() == end)
            break;
    }
    // Back to the last break before the final character: whole words only.
    int cut = -1;
    // The search starts one before the end because a piece ends with its own break, which would
    // otherwise be found at once.
    for (int i = first.size() - 2; i >= 0 && cut < 0; --i)
        if (first.at(i) == QLatin1Char(' ') || first.at(i) == QLatin1Char('-'))
            cut = i;
    first = first.left(cut + 1);
    FittedTitle fitted;
    fitted.first = first;
    fitted.rest = metrics.elidedText(title.mid(first.size()).simplified(), Qt::ElideRight, textWidth);
    return fitted;
}

// Null unless the object has a programme type and really is an OvProgram, so callers need just the
// one test.
OvProgram *CtxProgramInfoArea::asProgram(MediaObject *object)
{
    if (!object)
        return nullptr;
    const int type = object->getObjectType();
    if (type != MediaObject::TYPE_TV_PROGRAM && type != MediaObject::TYPE_RADIO_PROGRAM)
        return nullptr;
    return qobject_cast<OvProgram *>(object);
}

void CtxProgramInfoArea::setMediaObject(MediaList *list, MediaObject *object)
{
    QMutexLocker lock(&m_mutex);
    m_object = object;
    m_list = list;
    // Another object's progress never stays: the bar comes back only with
    // this programme's times.
    m_progress->hide();
    if (!object) {
        showText(m_name, tr("program.info.name.notavailable"));
        showText(m_time, QString());
        update();
        followTimer();
        return;
    }
    OvProgram *program = asProgram(object);
    QString title = object->getTitle();
    if (m_nameMetrics.horizontalAdvance(title) > m_textWidth) {
        const FittedTitle fitted = fitTitle(title, m_nameMetrics, m_textWidth);
        // The line break keeps the first line as fitted whatever the text
        // item's own wrapping would do.
        title = fitted.first.isEmpty() ? fitted.rest : fitted.first + QLatin1Char('\n') + fitted.rest;
    }
    showText(m_name, title);
    if (program) {
        updateProgress(program);
        updateTimeText(program);
    } else {
        showText(m_time, QString());
    }
    update();
    followTimer();
}

// The null object takes the path in setMediaObject that hides the bar, stops the timer and shows
// the text for a missing name.
void CtxProgramInfoArea::clearMediaObject()
{
    m_object.clear();
    m_list.clear();
    setMediaObject(nullptr, nullptr);
}

// Passes seconds and percent on only when one of them differs from the last call, as this can run
// every second. updateProgress sends a percent of 0 to 100, or -1, so -2 is outside its range and
// forces the font to be set. The bar is shown even with unchanged values, because setMediaObject
// has hidden it.
void CtxProgramInfoArea::setProgress(int seconds, int percent, bool onAir)
{
    // A new font restyles the label: only when the look changes.
    if (onAir != m_progressOnAir || m_progressPercent == -2)
        m_progress->setFont(onAir ? m_currentFont : m_untilFont, onAir ? m_currentColour : m_untilColour);
    if (seconds != m_progressSeconds || percent != m_progressPercent)
        m_progress->setProgress(seconds, percent);
    m_progressSeconds = seconds;
    m_progressPercent = percent;
    m_progressOnAir = onAir;
    m_progress->show();
}

// Works out the state of the bar from the clock on each call, so a countdown turns into progress
// at the start time without a new object. Takes no lock itself: setMediaObject, slot_timeout and
// showEvent hold m_mutex around it.
void CtxProgramInfoArea::updateProgress(OvProgram *program)
{
    if (!program)
        return;
    const QDateTime start = program->getStartDateTime();
    const QDateTime end = program->getEndDateTime();
    // Without both times there is nothing to measure against.
    if (!start.isValid() || !end.isValid())
        return;
    const QDateTime now = ModelClock::now();
    // The start counts as on air, the end does not, so total is above zero in the division. For
    // 20:00 to 21:00 at 20:15, total is 3600 and remaining 2700, which is 75 percent left; the bar
    // gets 2700 seconds, 25 percent and true.
    if (start <= now && now < end) {
        const qint64 total = start.secsTo(end);
        const qint64 remaining = now.secsTo(end);
        const double percent = std::clamp(double(remaining) / double(total) * 100.0, 0.0, 100.0);
        setProgress(int(remaining), int(100.0 - percent), true);
    } else if (now < start) {
        // Ten minutes before the start this passes 600 seconds; a percent of -1 goes with a
        // countdown.
        setProgress(int(start.toSecsSinceEpoch() - now.toSecsSinceEpoch()), -1, false);
    } else {
        // Ended: nothing to count down to, so no "starts in" either.
        m_progressSeconds = 0;
        m_progressPercent = -1;
        m_progressOnAir = false;
        m_progress->hide();
    }
}

void CtxProgramInfoArea::updateTimeText(OvProgram *program)
{
    if (!program)
        return;
    const QTime start = program->getStartTimeOfDay();
    const QTime end = program->getEndTimeOfDay();
    // From the times of day, wrapping at midnight: 23:30 to 00:30 is an hour.
    const qint64 seconds = (start.secsTo(end) + 86400) % 86400;
    showText(m_time, programTimeSpanText(start.toString(m_timeFormat), end.toString(m_timeFormat), seconds,
                                         tr("program.info.progress.hour"), tr("program.info.progress.minute")));
}

void CtxProgramInfoArea::slot_timeout()
{
    if (!isVisible())
        return;
    QMutexLocker lock(&m_mutex);
    if (OvProgram *program = asProgram(m_object.data()))
        updateProgress(program);
}

// The show event comes just before the area counts as visible.
void CtxProgramInfoArea::showEvent(QShowEvent *event)
{
    CtxCardMediaWidget::showEvent(event);
    if (!m_layout)
        return;
    {
        QMutexLocker lock(&m_mutex);
        // Refreshes at once, since the timer stood still while the area was hidden and its first
        // tick comes a second later.
        if (OvProgram *program = asProgram(m_object.data()))
            updateProgress(program);
    }
    followTimer(true);
}

void CtxProgramInfoArea::hideEvent(QHideEvent *event)
{
    CtxCardMediaWidget::hideEvent(event);
    followTimer(false);
}

void CtxProgramInfoArea::followTimer() { followTimer(isVisible()); }

// The progress moves only for a programme on a visible card.
void CtxProgramInfoArea::followTimer(bool shown)
{
    // Can be called repeatedly in any state. A running timer is left alone, since starting it
    // again would restart the second and put off the next tick.
    const bool wanted = shown && m_layout && asProgram(m_object.data());
    if (!wanted)
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

void CtxProgramInfoArea::slot_swipeEvent(SwipeGesture *gesture, QObject *watched)
{
    // The recogniser is an event filter and reports the object it watched; gestures on anything
    // but this area are dropped.
    if (watched == this)
        emit signal_triggerSwipe(gesture);
}

void CtxProgramInfoArea::slot_changePageClicked(bool)
{
    emit signal_clicked();
}

void CtxProgramInfoArea::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // A graphics item gets the release only if it accepted the press.
    event->accept();
}

void CtxProgramInfoArea::mouseReleaseEvent(QGraphicsSceneMouseEvent *)
{
    emit signal_clicked();
}

// ----------------------------------------------------------------- clip area

CtxClipInfoArea::CtxClipInfoArea(QGraphicsWidget *parent)
    : CtxCardMediaWidget(parent)
    , m_nameMetrics(QFont())
{
    m_infoHeight = CtxMediaTheme::scaledInt("program-info-area-height", 70);
    m_progressInfoHeight = CtxMediaTheme::scaledInt("progress-info-area-height", 26);
    m_componentMargin = CtxMediaTheme::scaledInt("component-margin-size", 4);
    m_margin = CtxMediaTheme::scaledInt("margin-size", 4);
    m_nameFont = CtxMediaTheme::font("program-name-text-font", "Arial, 18, 1, 0;");
    m_nameColour = CtxMediaTheme::colour("program-name-text-font-color", "E6E6E6");
    m_timeFont = CtxMediaTheme::font("program-time-text-font", "Arial, 15, 0, 0;");
    m_timeColour = CtxMediaTheme::colour("program-time-text-font-color", "E6E6E6");
    m_nameMetrics = QFontMetricsF(m_nameFont);
    m_timeFormat = themeTimeFormat();
    const qreal timeHeight = QFontMetricsF(m_timeFont).height();

    m_name = new UITextArea(this);
    m_name->setFontAndColor(m_nameFont, m_nameColour);
    m_name->setPreferredHeight(m_nameMetrics.height());
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_uploader = new UITextArea(this);
    m_uploader->setFontAndColor(m_timeFont, m_timeColour);
    m_uploader->setPreferredHeight(timeHeight);
    m_viewCount = new UITextArea(this);
    m_viewCount->setFontAndColor(m_timeFont, m_timeColour);
    m_viewCount->setPreferredHeight(timeHeight);
    m_duration = new UITextArea(this);
    m_duration->setFontAndColor(m_timeFont, m_timeColour);
    m_duration->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_duration->setPreferredHeight(timeHeight);
    m_duration->setContentsMargins(0, 0, 0, 0);
    for (UITextArea *text : {m_name, m_uploader, m_viewCount, m_duration})
        text->setAcceptedMouseButtons(Qt::NoButton);
    // Fills both rows from the members, so they have text before the first object is set.
    showViewCount();
    showDuration(m_durationValue);

    m_recognizer = new SwipeGestureRecognizer(this);
    installEventFilter(m_recognizer);
    connect(m_recognizer, &SwipeGestureRecognizer::signal_swipeTriggered, this, &CtxClipInfoArea::slot_swipeEvent);
    m_textWidth = int(parentWidth(parent));
}

CtxClipInfoArea::~CtxClipInfoArea()
{
    removeEventFilter(m_recognizer);
}

void CtxClipInfoArea::buildLayout()
{
    if (m_layout)
        return;
    const Qt::Alignment centredTop = Qt::AlignHCenter | Qt::AlignTop;
    m_inner = new QGraphicsGridLayout;
    m_inner->addItem(m_name, 0, 0, centredTop);
    m_inner->addItem(m_uploader, 1, 0, centredTop);
    m_inner->addItem(m_viewCount, 2, 0, centredTop);
    m_inner->addItem(m_duration, 3, 0, centredTop);
    m_inner->setPreferredHeight(m_componentMargin + m_infoHeight);
    m_inner->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);

    m_layout = new QGraphicsGridLayout;
    m_layout->addItem(m_inner, 1, 0, centredTop);
    m_layout->setContentsMargins(m_margin, 0, 0, 0);
    setContentsMargins(m_margin, 0, 0, 0);
    // With the unscaled defaults 26 + 2 * 4 + 70 gives 104, of which the inner grid prefers 4 + 70
    // = 74. Unlike in the programme area, m_textWidth is left alone: setMediaObject works it out
    // anew for each object.
    const qreal height = m_progressInfoHeight + 2 * m_componentMargin + m_infoHeight;
    m_layout->setPreferredHeight(height);
    setPreferredHeight(height);
    setLayout(m_layout);
    m_layout->invalidate();
    m_layout->activate();
    updateGeometry();
}

void CtxClipInfoArea::showDuration(const QString &duration)
{
    m_durationValue = duration;
    // The %1 stands in the translation key itself, so the duration appears even when no
    // translation is loaded.
    showText(m_duration, tr("clip.info.duration%1").arg(duration, 0, QLatin1Char(' ')));
}

void CtxClipInfoArea::showViewCount()
{
    showText(m_viewCount, tr("clip.info.viewcount%n", "", m_viewCountValue));
}

void CtxClipInfoArea::setMediaObject(MediaList *, MediaObject *object)
{
    QString name;
    QString uploader;
    QString duration = QStringLiteral("00:00:00");
    if (object) {
        m_viewCount->setVisible(!object->isRecording() && object->getObjectType() != MediaObject::TYPE_SCHEDULING);
        qreal left, top, right, bottom;
        getContentsMargins(&left, &top, &right, &bottom);
        // Taken from the present size, so a resized area elides the next title to its new width.
        // With a width of 300, a margin of 4 and contents margins of 4 and 0 this gives 300 - 8 -
        // 4 = 288.
        m_textWidth = int(size().width() - 2 * m_margin - left - right);
        // Not laid out yet: the whole title, until a width is known.
        const QString title = object->getTitle();
        name = m_textWidth > 0 ? m_nameMetrics.elidedText(title, Qt::ElideRight, m_textWidth) : title;
        if (auto *clip = qobject_cast<ClipObject *>(object)) {
            m_viewCountValue = clip->getViewCount();
            uploader = clip->getUploader();
            duration = clip->getDurationTimeString();
        }
        // Comes after the clip's own values because it replaces the uploader: recordings and
        // scheduled items show their service and start time in that row, even when the object is a
        // ClipObject. Their duration stays as read above.
        if (object->isRecording() || object->getObjectType() == MediaObject::TYPE_SCHEDULING)
            uploader = serviceAndStartText(object, m_timeFormat);
    }
    showText(m_name, name);
    showText(m_uploader, uploader);
    showDuration(duration);
    showViewCount();
    update();
}

// Gives for example "Channel, Mon 5 Jan 20:15" with the time format HH:mm and an English locale. A
// missing service name or invalid start is left out together with the comma, and with neither the
// result is empty.
QString CtxClipInfoArea::serviceAndStartText(MediaObject *object, const QString &timeFormat)
{
    if (!object)
        return QString();
    QStringList parts;
    const QString service = object->getServiceName();
    if (!service.isEmpty())
        parts << service;
    const QDateTime start = object->getStartTime();
    if (start.isValid())
        parts << QLocale().toString(start, QStringLiteral("ddd d MMM ") + timeFormat);
    return parts.join(QStringLiteral(", "));
}

void CtxClipInfoArea::clearMediaObject()
{
    // Reset before showViewCount, which builds its text from this member.
    m_viewCountValue = 0;
    m_name->setText(QString());
    m_uploader->setText(QString());
    showViewCount();
    showDuration(QStringLiteral("00:00:00"));
}

void CtxClipInfoArea::slot_swipeEvent(SwipeGesture *gesture, QObject *watched)
{
    if (watched == this)
        emit signal_triggerSwipe(gesture);
}

void CtxClipInfoArea::slot_changePageClicked(bool)
{
    emit signal_clicked();
}

void CtxClipInfoArea::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Accepting the press makes this area receive the release, which sends signal_clicked.
    event->accept();
}

void CtxClipInfoArea::mouseReleaseEvent(QGraphicsSceneMouseEvent *)
{
    emit signal_clicked();
}
