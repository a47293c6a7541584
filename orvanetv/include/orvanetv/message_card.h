#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QString>

class CtxNotificationCard;
class QGraphicsScene;
class QGraphicsView;
class QLineEdit;

// A modal yes/no question: a notification card in a frameless dialog of
// its own, centred on the screen. exec() returns 1 when the user pressed
// OK, 0 for Cancel or when the dialog was closed otherwise. By keys, OK
// has the focus first, Left/Right (Tab) move it, Enter presses and
// Escape or Back cancels; Up/Down scroll a message longer than its area.
class MessageCard : public QDialog
{
    Q_OBJECT

public:
    explicit MessageCard(QWidget *parent = nullptr);
    ~MessageCard() override;

    // Widens the dialog when the title or the heading needs more room;
    // its height follows the content, up to the screen's.
    void setMessage(const QString &title, const QString &heading, const QString &text, bool showCancel, bool showOk,
                    bool showIcon, const QString &cancelText, const QString &okText);

    // Asks for a short text (a login code) under the message: the field
    // has the keys first; Enter there is OK, Escape or Tab leave it for the
    // buttons. Empty when cancelled; *accepted tells OK from Cancel.
    static QString askForText(QWidget *parent, const QString &title, const QString &prompt, bool *accepted);
    void showTextField();
    QLineEdit *textField() const { return m_field; }

    CtxNotificationCard *card() const { return m_card; }
    QGraphicsScene *scene() const { return m_scene; }
    QGraphicsView *view() const { return m_view; }
    int cardWidth() const { return m_width; }
    int cardHeight() const { return m_height; }
    int windowBorder() const { return m_windowBorder; }
    QFont headerFont() const { return m_headerFont; }
    QFont subheaderFont() const { return m_subheaderFont; }

public slots:
    void slot_notificationResponse(bool accepted);
    // Every ending, Escape included, hides the card.
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Rounded corners cut out of the window itself: a translucent
    // background alone leaves them black without a compositor.
    void resizeEvent(QResizeEvent *event) override;

private:
    bool handleKey(int key);
    bool handleFieldKey(int key);
    void readTheme();
    void centre();
    // -1 leaves a value as it is.
    void setCardGeometry(int x, int y, int height, int width);
    void placeCard();

    CtxNotificationCard *m_card = nullptr;
    QLineEdit *m_field = nullptr;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsView *m_view = nullptr;
    int m_width = -1;
    int m_height = -1;
    int m_x = 0;
    int m_y = 0;
    int m_windowBorder = -1;
    QColor m_backgroundColour;
    int m_cornerRadius = 12;
    QFont m_headerFont;
    QFont m_subheaderFont;
};
