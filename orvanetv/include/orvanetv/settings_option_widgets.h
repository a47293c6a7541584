#pragma once

#include "orvanetv/settings_widget.h"

#include <QFont>
#include <QHash>

class KineticScroller;
class QCheckBox;
class QGridLayout;
class QLabel;
class QListWidgetItem;
class QSpinBox;
class SettingsValueList;

// A boolean option as a check box.
class SettingsCheckBoxWidget : public SettingsBasicWidget
{
    Q_OBJECT

public:
    explicit SettingsCheckBoxWidget(QWidget *parent = nullptr);
    ~SettingsCheckBoxWidget() override;

    void setOption(UIOption *option) override;
    void applyValue() override;
    void resetValue() override;

    QCheckBox *checkBox() const { return m_checkBox; }

private:
    QCheckBox *m_checkBox;
};

// An integer option as a spin box. Its range is the option's offered
// minimum and maximum, else the theme's time-shift range, always wide
// enough to hold the stored value.
class SettingsSpinBoxWidget : public SettingsBasicWidget
{
    Q_OBJECT

public:
    explicit SettingsSpinBoxWidget(QWidget *parent = nullptr);
    ~SettingsSpinBoxWidget() override;

    void setOption(UIOption *option) override;
    void applyValue() override;
    void resetValue() override;
    void handleAction(Action *action) override;

    QSpinBox *spinBox() const { return m_spinBox; }

private:
    void setOfferedRange();
    void sendKey(int key);

    QSpinBox *m_spinBox;
    int m_minimum = 0;
    int m_maximum = 0;
};

// A language option as a list of language names, the chosen one below it.
class SettingsListWidget : public SettingsBasicWidget
{
    Q_OBJECT

public:
    explicit SettingsListWidget(QWidget *parent = nullptr);
    ~SettingsListWidget() override;

    void setOption(UIOption *option) override;
    void applyValue() override;
    void resetValue() override;
    void handleAction(Action *action) override;

    // The text a language code is shown with in the option of that id;
    // three letters or fewer when the code stays unresolved.
    static QString languageText(const QString &code, const QString &optionId);

    SettingsValueList *list() const { return m_list; }
    QLabel *selectedLabel() const { return m_selectedLabel; }

private slots:
    void slot_currentRowChanged(int row);

private:
    void fillLanguageList();
    void fitListToPage();
    void showStoredLanguage();

    SettingsValueList *m_list;
    KineticScroller *m_scroller;
    QWidget *m_container;
    QLabel *m_infoLabel;
    QLabel *m_selectedLabel;
    QGridLayout *m_grid;
    QFont m_entryFont;
};
