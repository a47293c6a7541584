/*
 * Provides the progress display for a programme and a level display with an icon, plus
 * graphics-scene proxies that embed them. ProgramProgressWidget passes the programme to its
 * monitor, receives the monitor's reports and hands them to a ProgressInfoAreaLogic, which shows
 * either a bar with the time left or a coloured badge with the time until the start.
 * IndicatorAreaLogic switches between its level bar and a "no signal" button. Colours depend on
 * style sheet rules keyed on object names and a property, so a changed name or property has to be
 * followed by repolish().
 */
#include "orvanetv/progress_indicators.h"

#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/log.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"

#include <QGraphicsSceneResizeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

int scaledInt(qreal value)
{
    // The cast drops the fraction, so sizes are rounded down.
    return static_cast<int>(ScreenGeometryUtils::scaled(value));
}

QPalette transparentPalette(QPalette palette)
{
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, Qt::transparent);
    return palette;
}

// The style sheet colours a level bar by these names.
QString levelBarName(int level)
{
    // 24 is still red, 25 to 49 orange, and 50 upwards green. A negative level also ends up red.
    if (level < 25)
        return QStringLiteral("IndicatorAreaLogic-Red");
    if (level < 50)
        return QStringLiteral("IndicatorAreaLogic-Orange");
    return QStringLiteral("IndicatorAreaLogic-Green");
}

QString propertyString(const Properties *properties, const char *key, const char *fallback)
{
    // Works without properties too: the fallback is then used directly.
    return QString::fromStdString(properties ? properties->getString(key, fallback) : std::string(fallback));
}

// A renamed widget or a changed property takes its style sheet rule again.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

ProgressBarLogic::ProgressBarLogic(QWidget *parent)
    : QProgressBar(parent)
{
    // A default that owners replace with their own object name to pick a different style rule.
    setObjectName(QStringLiteral("ProgressBarLogic"));
    const QSize size(scaledInt(153), scaledInt(3));
    setMinimumSize(size);
    setMaximumSize(size);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTextVisible(false);
    setFocusPolicy(Qt::NoFocus);
    setRange(0, 100);
}

ProgressInfoAreaLogic::ProgressInfoAreaLogic(const QString &objectName, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    setPalette(transparentPalette(palette()));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    m_layout = new QHBoxLayout(this);
    // Small screens scale the gap down, but not below 4 pixels.
    m_layout->setSpacing(qMax(4, scaledInt(12)));
    m_layout->setContentsMargins(0, 0, 0, 0);

    m_bar = new ProgressBarLogic(this);
    m_bar->setValue(0);
    m_bar->setObjectName(QStringLiteral("ProgressInfoAreaLogic-Normal"));
    m_bar->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    m_bar->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_bar, 0, Qt::AlignLeft | Qt::AlignVCenter);

    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setObjectName(QStringLiteral("ProgressInfoAreaLogic-StartsInLabel"));
    m_label->setFocusPolicy(Qt::NoFocus);
    m_label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    m_label->setAlignment(Qt::AlignCenter);
    m_layout->addWidget(m_label, 0, Qt::AlignCenter);
}

// Has to come before setProgress(), because setLabelText() measures the text with the font set
// here.
void ProgressInfoAreaLogic::setFont(const QFont &font, const QColor &colour)
{
    m_label->setFont(font);
    setLabelColor(colour);
}

// Fills two text roles for the two looks of the label: setProgress() uses WindowText, in the given
// colour, beside the bar, and Text, in black, on the badge. The badge itself is painted in the
// given colour.
void ProgressInfoAreaLogic::setLabelColor(const QColor &colour)
{
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, colour);
    palette.setColor(QPalette::All, QPalette::Text, Qt::black);
    m_label->setPalette(palette);
    m_badgeColour = colour;
}

void ProgressInfoAreaLogic::setLabelText(const QString &text)
{
    // Pins the label to the exact width of its text, so the badge text is not stretched.
    // setProgress() lifts the limit again when it shows the bar.
    const int width = m_label->fontMetrics().horizontalAdvance(text);
    m_label->setMinimumWidth(width);
    m_label->setMaximumWidth(width);
    m_label->setText(text);
}

// Splits the seconds into days, hours and minutes and drops what is left below a minute: 93900 is
// 1 day with 7500 left, which makes 2 hours and 5 minutes. 0 to 59 gives the "less than a minute"
// text and a negative value an empty one.
QString ProgressInfoAreaLogic::startsInText(int seconds)
{
    if (seconds < 0)
        return QString();
    // Counted down in whole minutes, the last one would read "0 minutes".
    if (seconds < 60)
        return tr("program.info.starts.lessthanminute");
    const int days = seconds / 86400;
    const int rest = seconds % 86400;
    const int hours = rest / 3600;
    const int minutes = (rest % 3600) / 60;
    // Parts that are zero are left out: "25 minutes", not "0 hours 25 minutes".
    QStringList parts;
    if (days >= 1)
        parts << tr("program.info.starts.days%n", "", days);
    if (hours >= 1)
        parts << tr("program.info.starts.hours%n", "", hours);
    if (minutes >= 1)
        parts << tr("program.info.starts.minutes%n", "", minutes);
    return parts.join(QLatin1Char(' '));
}

// Builds on startsInText(), so the time left follows the same rounding and the same treatment of
// zero parts.
QString ProgressInfoAreaLogic::timeLeftText(int seconds)
{
    if (seconds < 0)
        return QString();
    const QString left = startsInText(seconds);
    const QString pattern = tr("program.info.timeleft");
    // Without its translation the key has no place for the time.
    return pattern.contains(QLatin1String("%1")) ? pattern.arg(left) : left;
}

// The sign of percent picks the look: negative shows the badge with the time until the start,
// otherwise the bar appears with the time left. Both branches set the whole label state, since
// either may follow the other.
void ProgressInfoAreaLogic::setProgress(int seconds, int percent)
{
    if (percent < 0) {
        m_bar->hide();
        // Taken out of the layout as well as hidden, so that the label can be centred alone; the
        // other branch puts the bar back.
        m_layout->removeWidget(m_bar);
        setLabelText(tr("program.info.startsin") + startsInText(seconds));
        m_label->adjustSize();
        m_label->setForegroundRole(QPalette::Text);
        // Style sheets colour text by rule, not by role: the theme keys on this.
        m_label->setProperty("badge", true);
        m_label->setAlignment(Qt::AlignCenter);
        m_layout->setAlignment(m_label, Qt::AlignCenter);
        repolish(m_label);
        // Switches on the rounded background in paintEvent().
        m_badge = true;
        m_label->show();
    } else {
        m_bar->setValue(percent);
        // 90 percent still counts as normal, 91 is critical. The name selects the style rule,
        // which repolish() then applies.
        m_bar->setObjectName(percent < 91 ? QStringLiteral("ProgressInfoAreaLogic-Normal")
                                          : QStringLiteral("ProgressInfoAreaLogic-Critical"));
        repolish(m_bar);
        // The bar is missing from the layout after a badge was shown. Index 0 puts it back in
        // front of the label, and the test avoids inserting it again on the next report.
        if (m_layout->indexOf(m_bar) < 0)
            m_layout->insertWidget(0, m_bar, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_bar->show();
        // What is left reads right beside its bar, not centred in the room after it.
        m_label->setMinimumWidth(0);
        // Undoes the width pinned by setLabelText(), which could cut off the new text.
        m_label->setMaximumWidth(QWIDGETSIZE_MAX);
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_layout->setAlignment(m_label, Qt::Alignment());
        m_label->setText(timeLeftText(seconds));
        m_label->setBackgroundRole(QPalette::Window);
        m_label->setForegroundRole(QPalette::WindowText);
        m_label->setAutoFillBackground(false);
        m_label->setProperty("badge", false);
        repolish(m_label);
        m_badge = false;
    }
    // Lays the area out at once, so the moved bar and label do not wait for the next event round.
    m_layout->invalidate();
    m_layout->activate();
    m_layout->update();
    update();
}

// A parent paints before its children, so the badge ends up behind the label's text.
void ProgressInfoAreaLogic::paintEvent(QPaintEvent *)
{
    if (!m_badge)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_badgeColour);
    painter.setBrush(m_badgeColour);
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), 8, 8);
}

void ProgressInfoAreaLogic::resizeEvent(QResizeEvent *event)
{
    // The area never shrinks back: the bar and the badge keep their place.
    setMinimumWidth(event->size().width());
    setMinimumHeight(event->size().height());
    QWidget::resizeEvent(event);
}

ProgressInfoArea::ProgressInfoArea(const QString &objectName, QGraphicsItem *parent)
    : QGraphicsProxyWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    m_logic = new ProgressInfoAreaLogic(objectName);
    // The logic widget has no parent, as a proxy needs a top-level widget; setWidget() then hands
    // its ownership to the proxy.
    m_logic->resize(size().toSize());
    setWidget(m_logic);
}


ProgramProgressWidget::ProgramProgressWidget(Properties *properties, QWidget *parent)
    : QWidget(parent)
    , m_properties(properties)
{
    // Created without a parent, so the destructor deletes it.
    m_monitor = new ProgramProgressMonitor;
    connect(m_monitor, &ProgramProgressMonitor::signal_programProgress, this,
            &ProgramProgressWidget::slot_programProgress);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_area = new ProgressInfoAreaLogic(QStringLiteral("progress"), this);
    layout->addWidget(m_area);

    m_currentFont = ScreenGeometryUtils::parseFont(
        propertyString(properties, "progress-area-current-font", "Arial, 13, 0, 0;"), true);
    m_timeUntilFont = ScreenGeometryUtils::parseFont(
        propertyString(properties, "progress-area-time-until-font", "Arial, 15, 0, 0;"), true);
    m_currentColour = ScreenGeometryUtils::parseColor(
        propertyString(properties, "progress-area-current-font-color", "E6E6E6"), QColor(0xE6, 0xE6, 0xE6));
    m_timeUntilColour = ScreenGeometryUtils::parseColor(
        propertyString(properties, "progress-area-time-until-font-color", "666666"), QColor(0x66, 0x66, 0x66));
    m_area->setFont(m_currentFont, m_currentColour);
    // Read after setFont(), because the height hint depends on the label's font.
    setMaximumHeight(m_area->sizeHint().height());
}

// Appends the length in brackets, leaving out parts that are zero: 20:15 to 21:45 with 5400
// seconds and the units "h" and "min" reads "20:15 - 21:45 (1h 30min)", and 7200 seconds shrink to
// "(2h)". Below one minute, or with a negative length, the brackets are missing altogether.
QString programTimeSpanText(const QString &start, const QString &end, qint64 seconds, const QString &hourUnit,
                            const QString &minuteUnit)
{
    QStringList parts;
    if (seconds >= 3600)
        parts << QString::number(seconds / 3600) + hourUnit;
    if (seconds % 3600 >= 60)
        parts << QString::number(seconds % 3600 / 60) + minuteUnit;
    QString text = start + QStringLiteral(" - ") + end;
    if (!parts.isEmpty())
        text += QStringLiteral(" (") + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
    return text;
}

ProgramProgressWidget::~ProgramProgressWidget()
{
    delete m_monitor;
}

void ProgramProgressWidget::setProgram(OvProgram *program)
{
    // The monitor keeps earlier programmes until clearProgram(), so their reports still arrive;
    // slot_programProgress() compares with m_program to drop them.
    m_program = program;
    m_monitor->monitorProgram(program);
}

void ProgramProgressWidget::clearProgram()
{
    m_monitor->stopMonitoring();
    m_program = nullptr;
}

QString ProgramProgressWidget::getTimeText(OvProgram *program)
{
    if (!program) {
        ORVANE_ERROR("getTimeText() - invalid program");
        return QString();
    }
    // 24-hour time without a leading zero on the hour, as in "9:05".
    const QString format = QStringLiteral("H:mm");
    // From the date-times, so a programme over midnight keeps its length.
    const qint64 seconds = program->getStartDateTime().secsTo(program->getEndDateTime());
    return programTimeSpanText(program->getStartTimeOfDay().toString(format),
                               program->getEndTimeOfDay().toString(format), seconds,
                               tr("program.info.progress.hour"), tr("program.info.progress.minute"));
}

// Font and colour are set before the progress, because setProgress() measures its text with them.
// An upcoming programme passes -1 as percentage to ask for the badge.
void ProgramProgressWidget::slot_programProgress(OvProgram *program, ProgramProgressMonitor::ProgramProgress state,
                                                 int seconds, int percent)
{
    if (!program || program != m_program)
        return;
    // An ended programme has nothing to count down to: no "starts in".
    m_area->setVisible(state != ProgramProgressMonitor::PROGRAM_ENDED);
    if (state == ProgramProgressMonitor::PROGRAM_ON_AIR) {
        m_area->setFont(m_currentFont, m_currentColour);
        m_area->setProgress(seconds, percent);
    } else if (state == ProgramProgressMonitor::PROGRAM_UPCOMING) {
        m_area->setFont(m_timeUntilFont, m_timeUntilColour);
        m_area->setProgress(seconds, -1);
    }
}

IndicatorAreaLogic::IndicatorAreaLogic(const QString &iconId, const QString &svgFile, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(iconId);
    setPalette(transparentPalette(palette()));
    setFocusPolicy(Qt::NoFocus);
    const int icon = scaledInt(32);
    // The parts are scaled and cut to whole pixels before they are multiplied. Where scaling
    // changes nothing this is (7 + 2) * 6 = 54, which makes the minimum size 86 x 32.
    const int barWidth = (scaledInt(7) + 2 * scaledInt(1)) * 6;
    setMinimumSize(icon + barWidth, icon);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_iconButton = ExtrWidgetFactory::createToolButton(iconId, svgFile, QSize(-1, -1), -1, -1);
    m_iconButton->setParent(this);
    m_iconButton->setFocusPolicy(Qt::NoFocus);
    m_iconButton->setMinimumSize(icon, icon);
    m_iconButton->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_iconButton, 0, Qt::AlignLeft | Qt::AlignVCenter);

    m_levelBar = new ProgressBarLogic(this);
    const QSize barSize(barWidth, scaledInt(6));
    // Overrides the fixed size that ProgressBarLogic gave itself.
    m_levelBar->setMinimumSize(barSize);
    m_levelBar->setMaximumSize(barSize);
    m_levelBar->setObjectName(levelBarName(0));
    m_layout->addWidget(m_levelBar, 1, Qt::AlignCenter);
}

// Creates the button on the first call and replaces its text on later ones. Until this has been
// called, setValue() has no "no signal" view to switch to and keeps showing the bar for a negative
// level.
void IndicatorAreaLogic::setNoSignalText(const QString &text)
{
    if (m_noSignalButton) {
        m_noSignalButton->setText(text);
        return;
    }
    m_noSignalButton = ExtrWidgetFactory::createToolButton(QStringLiteral("icon_nosignal"),
                                                           QStringLiteral("icons/icons.svg"), QSize(-1, -1), -1, -1);
    m_noSignalButton->setParent(this);
    m_noSignalButton->setFocusPolicy(Qt::NoFocus);
    m_noSignalButton->setText(text);
    m_noSignalButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const int icon = scaledInt(32);
    m_noSignalButton->setMinimumSize(icon, icon);
    // The factory's fixed slot size would cut the text.
    m_noSignalButton->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_noSignalButton->setContentsMargins(0, 0, 0, 0);
    // Stays hidden and outside the layout until setValue() receives a negative level.
    m_noSignalButton->hide();
}

// Needs the button from setNoSignalText(); setValue() checks for it before calling. The icon and
// bar leave the layout so that the button can stand at the left edge.
void IndicatorAreaLogic::showNoSignal()
{
    m_layout->removeWidget(m_iconButton);
    m_layout->removeWidget(m_levelBar);
    m_iconButton->hide();
    m_levelBar->hide();
    m_noSignalButton->show();
    m_layout->addWidget(m_noSignalButton, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

void IndicatorAreaLogic::showLevel()
{
    m_layout->removeWidget(m_noSignalButton);
    m_noSignalButton->hide();
    m_iconButton->show();
    m_levelBar->show();
    // Icon first, then bar: the layout places them from left to right in the order they are added.
    m_layout->addWidget(m_iconButton, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_layout->addWidget(m_levelBar, 1, Qt::AlignCenter);
}

// Returns true when the display was updated and false when the call changed nothing.
bool IndicatorAreaLogic::setValue(int level)
{
    // The receiver repeats its level every few seconds; restyling and
    // repainting an unchanged bar would wake the screen for nothing.
    const bool noSignalShown = m_noSignalButton && !m_noSignalButton->isHidden();
    const bool noSignalWanted = level < 0 && m_noSignalButton;
    // Comparing the level alone is not enough: if -1 arrived before setNoSignalText(), the same -1
    // must still switch the view afterwards. m_valueApplied lets the first call through whatever
    // m_value holds.
    if (m_valueApplied && level == m_value && noSignalWanted == noSignalShown)
        return false;
    m_valueApplied = true;
    m_value = level;
    if (noSignalWanted && !noSignalShown) {
        // The bar keeps its last value and name while hidden; the next level from 0 upwards brings
        // it back through showLevel().
        showNoSignal();
        return true;
    }
    if (level >= 0 && noSignalShown)
        showLevel();
    m_layout->invalidate();
    m_layout->activate();
    // Outside 0 to 100 the bar keeps its fill, while the name below still follows the level: -1
    // without a "no signal" button turns it red.
    if (level >= 0 && level <= 100)
        m_levelBar->setValue(level);
    m_levelBar->setObjectName(levelBarName(level));
    repolish(m_levelBar);
    return true;
}

IndicatorArea::IndicatorArea(const QString &iconId, const QString &svgFile, QGraphicsItem *parent)
    : QGraphicsProxyWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Created without a parent for the same reason as in ProgressInfoArea: the proxy takes it
    // over.
    m_logic = new IndicatorAreaLogic(iconId, svgFile);
    m_logic->resize(size().toSize());
    setWidget(m_logic);
}
