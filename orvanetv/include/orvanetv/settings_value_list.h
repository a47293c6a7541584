#pragma once

#include <QListWidget>

class Action;

class QLabel;

// The list of an option's possible values on a settings row: one entry per
// value (its text shown, the value as user-role data), the chosen entry in
// a label below. A stored value without an entry selects nothing and stays
// the value until the user chooses an entry.
class SettingsValueList : public QListWidget
{
    Q_OBJECT

public:
    explicit SettingsValueList(QWidget *parent = nullptr);

    void addEntry(const QString &text, const QString &value, const QFont &font);
    // Makes the entry holding the value current (else the entry shown as
    // text, when given) and shows it in the label; without one, no entry is
    // current and the label shows the value. The user's choice is forgotten.
    void showStoredValue(const QString &value, QLabel *label, const QString &text = QString());
    bool hasEntryText(const QString &text) const;
    // The value of the entry the user chose, else the stored value.
    QString valueToApply(const QString &stored) const;
    // One row up (-1) or down (+1) as the user's choice; nothing at the ends.
    void stepRow(int delta);
    // UP and DOWN step the rows while the list holds the focus; the action
    // is consumed then.
    void handleUpDown(Action *action);
    // Shows the current entry in the label and scrolls to it.
    void showCurrentIn(QLabel *label);
    bool userChose() const { return m_chosen; }
    // As wide as its widest entry beside the scroll bar: Qt's fixed default
    // cut the entries of a 4K screen and pushed a 640x480 row off its page.
    QSize sizeHint() const override;
    // The height that shows that many entries whole, frame included.
    int heightForEntries(int entries) const;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static int entryWidth(const QString &text, const QFont &font);
    static int entryHeight(const QFont &font);

    bool m_chosen = false;
};
