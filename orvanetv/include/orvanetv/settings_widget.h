#pragma once

#include <QWidget>

class Action;
class OvTextBrowser;
class UIOption;

// One piece of the settings screen that shows or edits a setting. Editing
// has two phases: the widget changes only what it shows; applyValue writes
// that into the option, resetValue shows the stored value again.
class SettingsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsWidget(QWidget *parent = nullptr);

    // Binds the widget to an option (not owned) and builds its control.
    virtual void setOption(UIOption *option) = 0;
    virtual void applyValue() = 0;
    virtual void resetValue() = 0;
    virtual UIOption *option();
    virtual void storeOption(UIOption *option);
    // Consumes (type 0) the actions the widget uses while its control has
    // the focus.
    virtual void handleAction(Action *action);
    // True while a text field of the widget is being edited.
    virtual bool hasInputFocus();

    // The option widget for the option's type, already given the option;
    // null for types without one.
    static SettingsWidget *createWidget(UIOption *option, QWidget *parent);

private:
    UIOption *m_option = nullptr;
};

// An option row: the option's name over its description on the left, the
// control on the right, a separator line below.
class SettingsBasicWidget : public SettingsWidget
{
    Q_OBJECT

public:
    explicit SettingsBasicWidget(QWidget *parent = nullptr);

    // Lays the row out around the control and shows the stored value;
    // nothing without an option.
    virtual void buildLayout(QWidget *control);

    OvTextBrowser *descriptionBox() const { return m_descriptionBox; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitDescriptionHeight();

    OvTextBrowser *m_descriptionBox = nullptr;
};
