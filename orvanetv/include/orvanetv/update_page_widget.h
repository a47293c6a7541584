#pragma once

#include "orvanetv/settings_widget.h"

#include <QMap>

class NtfUpdate;
class QGridLayout;
class QLabel;
class QToolButton;

// One button and one line of text following an update notifier's state;
// the button asks the notifier for the step that fits that state. The logo
// page is the same page under another name and translation context.
class UpdatePageWidget : public SettingsWidget
{
    Q_OBJECT

public:
    UpdatePageWidget(NtfUpdate *notifier, QWidget *parent = nullptr);
    ~UpdatePageWidget() override;

    // The page carries no option: nothing to bind, apply or reset.
    void setOption(UIOption *) override {}
    void applyValue() override {}
    void resetValue() override {}

    QToolButton *button() const { return m_button; }
    QLabel *label() const { return m_label; }

public slots:
    void slot_updateButtonClicked(bool checked = false);
    void slot_downloadProgress(double downloaded, double total);
    void slot_stateChanged();

protected:
    UpdatePageWidget(NtfUpdate *notifier, QWidget *parent, const char *context, const QString &objectName);

private:
    void build(const char *context, const QString &objectName);
    QString text(const char *key) const;

    NtfUpdate *m_notifier;
    const char *m_context;
    QToolButton *m_button = nullptr;
    QLabel *m_label = nullptr;
    QMap<int, QString> m_buttonTexts;
    QMap<int, QString> m_stateTexts;
};

// The channel-logo update row, driven by a notifier of type 21.
class UpdateLogosPageWidget : public UpdatePageWidget
{
    Q_OBJECT

public:
    UpdateLogosPageWidget(NtfUpdate *notifier, QWidget *parent = nullptr);
};
