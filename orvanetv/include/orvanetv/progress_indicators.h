#pragma once

#include "orvanetv/program_progress_monitor.h"

#include <QColor>
#include <QFont>
#include <QGraphicsProxyWidget>
#include <QProgressBar>
#include <QWidget>

class OvProgram;
class Properties;
class QHBoxLayout;
class QLabel;
class QToolButton;

// The thin text-less progress bar; the style sheet colours it by object name.
class ProgressBarLogic : public QProgressBar
{
    Q_OBJECT

public:
    explicit ProgressBarLogic(QWidget *parent = nullptr);
};

// A bar with the remaining time for a running programme, or a rounded
// badge with the starts-in text for one still to come.
class ProgressInfoAreaLogic : public QWidget
{
    Q_OBJECT

public:
    ProgressInfoAreaLogic(const QString &objectName, QWidget *parent = nullptr);

    void setFont(const QFont &font, const QColor &colour);
    void setLabelColor(const QColor &colour);
    void setLabelText(const QString &text);
    // Days (when any), hours and minutes, "less than a minute" under one;
    // null for a negative count.
    static QString startsInText(int seconds);
    // The same said as what is left of a running programme.
    static QString timeLeftText(int seconds);
    // A negative percent shows the starts-in badge instead of the bar.
    void setProgress(int seconds, int percent);

    ProgressBarLogic *bar() const { return m_bar; }
    QLabel *label() const { return m_label; }
    bool isBadgeShown() const { return m_badge; }
    QColor badgeColour() const { return m_badgeColour; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QHBoxLayout *m_layout;
    ProgressBarLogic *m_bar;
    QLabel *m_label;
    QColor m_badgeColour{Qt::black};
    bool m_badge = false;
};

// ProgressInfoAreaLogic in the scene.
class ProgressInfoArea : public QGraphicsProxyWidget
{
    Q_OBJECT

public:
    ProgressInfoArea(const QString &objectName, QGraphicsItem *parent = nullptr);

    void setFont(const QFont &font, const QColor &colour) { m_logic->setFont(font, colour); }
    void setProgress(int seconds, int percent) { m_logic->setProgress(seconds, percent); }
    ProgressInfoAreaLogic *logic() const { return m_logic; }

private:
    ProgressInfoAreaLogic *m_logic;
};

// A programme's time span, "<start> - <end> (1 h 30 min)": whole hours and
// minutes of the length, the units translated by the caller, one space
// between the parts. Under a minute the parentheses are left out.
QString programTimeSpanText(const QString &start, const QString &end, qint64 seconds, const QString &hourUnit,
                            const QString &minuteUnit);

// Follows one programme through a progress monitor of its own and formats
// programme time spans.
class ProgramProgressWidget : public QWidget
{
    Q_OBJECT

public:
    ProgramProgressWidget(Properties *properties, QWidget *parent = nullptr);
    ~ProgramProgressWidget() override;

    void setProgram(OvProgram *program);
    void clearProgram();
    // "H:mm - H:mm (1 h 30 min)"; empty for a null programme.
    QString getTimeText(OvProgram *program);
    ProgressInfoAreaLogic *area() const { return m_area; }
    OvProgram *program() const { return m_program; }

public slots:
    void slot_programProgress(OvProgram *program, ProgramProgressMonitor::ProgramProgress state, int seconds,
                              int percent);

private:
    Properties *m_properties;
    OvProgram *m_program = nullptr;
    ProgramProgressMonitor *m_monitor;
    ProgressInfoAreaLogic *m_area;
    QFont m_currentFont;
    QColor m_currentColour;
    QFont m_timeUntilFont;
    QColor m_timeUntilColour;
};

// A level (battery, reception) as an icon and a short coloured bar, or a
// no-signal button when the level is negative and the button exists.
class IndicatorAreaLogic : public QWidget
{
    Q_OBJECT

public:
    IndicatorAreaLogic(const QString &iconId, const QString &svgFile, QWidget *parent = nullptr);

    // False when the level was shown already and nothing changed.
    bool setValue(int level);
    void setNoSignalText(const QString &text);

    int value() const { return m_value; }
    QToolButton *iconButton() const { return m_iconButton; }
    ProgressBarLogic *levelBar() const { return m_levelBar; }
    QToolButton *noSignalButton() const { return m_noSignalButton; }

private:
    void showNoSignal();
    void showLevel();

    QHBoxLayout *m_layout;
    QToolButton *m_iconButton;
    ProgressBarLogic *m_levelBar;
    QToolButton *m_noSignalButton = nullptr;
    int m_value = 0;
    bool m_valueApplied = false;
};

class IndicatorArea : public QGraphicsProxyWidget
{
    Q_OBJECT

public:
    IndicatorArea(const QString &iconId, const QString &svgFile, QGraphicsItem *parent = nullptr);

    bool setValue(int level) { return m_logic->setValue(level); }
    void setNoSignalText(const QString &text) { m_logic->setNoSignalText(text); }
    IndicatorAreaLogic *logic() const { return m_logic; }

private:
    IndicatorAreaLogic *m_logic;
};
