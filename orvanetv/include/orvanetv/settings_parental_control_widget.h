#pragma once

#include "orvanetv/settings_widget.h"

class NtfSettings;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSlider;

// The parental-control row: a PIN field, the on/off switch and the age
// slider. Switch and slider stay locked until the field holds the parental
// PIN, which the catalogue checks.
class SettingsParentalControlWidget : public SettingsBasicWidget
{
    Q_OBJECT

public:
    static constexpr const char *EnabledOptionId = "vimbal.option.parentalcontrol.enabled.id";
    static constexpr const char *AgeOptionId = "vimbal.option.parentalcontrol.age.id";

    explicit SettingsParentalControlWidget(QWidget *parent = nullptr);
    ~SettingsParentalControlWidget() override;

    void setOption(UIOption *option) override;
    void applyValue() override;
    // Shows the stored values and clears the PIN: a reset locks the row.
    void resetValue() override;
    void handleAction(Action *action) override;

    // Without it no text unlocks the row.
    void setSettingsNotifier(NtfSettings *notifier) { m_notifier = notifier; }

    bool isUnlocked() const { return m_unlocked; }
    QLineEdit *pinEdit() const { return m_pinEdit; }
    QCheckBox *checkBox() const { return m_checkBox; }
    QSlider *slider() const { return m_slider; }
    QLabel *valueLabel() const { return m_valueLabel; }
    // Says a wrong PIN or the wait before the next one; empty otherwise.
    QLabel *pinStatusLabel() const { return m_pinStatus; }

public slots:
    void slot_pinChanged(const QString &text);
    void slot_checkBoxChanged(int state);
    void slot_valueChanged(int value);

private:
    void buildControls();
    void showValue(int value);
    void setControlsEnabled();
    void checkPin(const QString &digits);

    NtfSettings *m_notifier = nullptr;
    bool m_unlocked = false;
    QWidget *m_container = nullptr;
    QLineEdit *m_pinEdit = nullptr;
    QCheckBox *m_checkBox = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_pinLabel = nullptr;
    QLabel *m_enabledLabel = nullptr;
    QLabel *m_ageLabel = nullptr;
    QLabel *m_valueLabel = nullptr;
    QLabel *m_pinStatus = nullptr;
    QGridLayout *m_grid = nullptr;
};
