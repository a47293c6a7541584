#pragma once

#include "orvanetv/settings_widget.h"

#include <QFont>
#include <QTimer>

class KineticScroller;
class NtfScan;
class QGridLayout;
class QLabel;
class QToolButton;
class SettingsValueList;

// The broadcast plug-in's scan configuration: its possible values in a
// list, the chosen one below, and a channel-search button that stores the
// choice and, half a second after the first press, asks for a scan.
class SettingsScanConfigurationWidget : public SettingsBasicWidget
{
    Q_OBJECT

public:
    explicit SettingsScanConfigurationWidget(QWidget *parent = nullptr);
    ~SettingsScanConfigurationWidget() override;

    void setScanNotifier(NtfScan *notifier) { m_scanNotifier = notifier; }
    void setOption(UIOption *option) override;
    void applyValue() override;
    void resetValue() override;
    void handleAction(Action *action) override;

    SettingsValueList *list() const { return m_list; }
    QToolButton *searchButton() const { return m_searchButton; }
    QLabel *selectedLabel() const { return m_selectedLabel; }
    bool isScanPending() const { return m_startTimer.isActive(); }

signals:
    void signal_scanButtonPressed(bool start);

private slots:
    void slot_buttonPressed();
    void slot_scanStartTimerTimeout();
    void slot_currentRowChanged(int row);

private:
    void fillValueList();

    SettingsValueList *m_list;
    KineticScroller *m_scroller;
    QWidget *m_container;
    QToolButton *m_searchButton;
    QTimer m_startTimer;
    QLabel *m_infoLabel;
    QLabel *m_selectedLabel;
    QGridLayout *m_grid;
    QFont m_entryFont;
    NtfScan *m_scanNotifier = nullptr;
};
