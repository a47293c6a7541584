#pragma once

#include "orvanetv/ctx_abstract_card.h"
#include "orvanetv/ctx_base_card_control.h"

#include <QFont>

class ButtonBase;
class CtxInvisibleCard;
class Properties;
class QGraphicsGridLayout;
class QGraphicsPixmapItem;
class QGraphicsProxyWidget;
class QTextBrowser;
class UITextArea;

// The message box of the card layer: title with an optional alert icon,
// heading, message and up to two buttons (OK left, Cancel right).
class CtxNotificationCard : public CtxAbstractCard
{
    Q_OBJECT

public:
    explicit CtxNotificationCard(QGraphicsWidget *parent = nullptr);

    void buildLayout() override;
    void applyTheme() override;
    void updateContent() override;
    int cardType() override { return 2; }

    // The text is plain: titles and names in it come from the air and from
    // servers. Only a page the program builds itself, with every outside
    // text escaped, is given as Qt::RichText.
    void setNotification(const QString &title, const QString &heading, const QString &text, bool showCancel,
                         bool showOk, bool showIcon, const QString &cancelText, const QString &okText,
                         Qt::TextFormat textFormat = Qt::PlainText);
    // Shows what another card shows: its notification, focused button and
    // the place its message is scrolled to.
    void showContentOf(const CtxNotificationCard &other);

    // For owners measuring the card and for tests.
    ButtonBase *okButton() const { return m_okButton; }
    ButtonBase *cancelButton() const { return m_cancelButton; }
    QGraphicsWidget *buttonRow() const { return m_buttonRow; }
    QGraphicsGridLayout *buttonGrid() const { return m_buttonGrid; }
    QGraphicsGridLayout *headerGrid() const { return m_headerGrid; }
    QGraphicsWidget *icon() const { return m_icon; }
    UITextArea *titleText() const { return m_title; }
    UITextArea *headingText() const { return m_heading; }
    QTextBrowser *messageBrowser() const { return m_message; }
    QGraphicsProxyWidget *messageProxy() const { return m_messageProxy; }
    bool hasButtons() const { return m_showOk || m_showCancel; }
    // The button Enter presses: 0 OK, 1 Cancel, -1 none.
    int focusedButton() const { return m_focusedButton; }
    void focusDefaultButton();
    bool stepFocus(int step);
    bool pressFocusedButton();
    bool showsOk() const { return m_showOk; }
    bool showsCancel() const { return m_showCancel; }
    bool showsIcon() const { return m_showIcon; }
    // The card width that shows this title (beside the icon) and heading
    // each on one line.
    int widthFor(const QString &title, const QString &heading, bool showIcon) const;
    // Scrolls a message longer than its area by `lines` lines (up when
    // negative); false when it cannot move that way.
    bool scrollMessage(int lines);
    // The height that shows the notification set, its message up to the
    // theme's message area; nothing left empty below.
    int fittingHeight() const;
    // A heading wraps to this many lines at most; the last one is elided.
    enum { MAX_HEADING_LINES = 3 };

public slots:
    void slot_okButtonClicked();
    void slot_cancelButtonClicked();

signals:
    void signal_notificationResponse(bool accepted);
    void signal_clicked();

protected:
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    void fitButtonSpace();
    void showButtons();
    // The title one line high beside the icon, the row as high as both.
    void fitHeaderRow();
    // The heading wrapped to the card's width and its row as high as its
    // lines.
    void fitHeading();
    // The message row as high as the text, at most the theme's area.
    void fitMessage();
    void placeRows();
    void setFocusedButton(int index);
    ButtonBase *buttonAt(int index) const;
    bool isButtonShown(int index) const;

    const Properties *m_properties;
    QGraphicsWidget *m_content = nullptr;
    QGraphicsGridLayout *m_grid = nullptr;
    QGraphicsWidget *m_topSpacer = nullptr;
    QGraphicsWidget *m_subSpacer = nullptr;
    QGraphicsWidget *m_fillerSpacer = nullptr;
    QGraphicsWidget *m_bottomSpacer = nullptr;
    QGraphicsWidget *m_headerRow = nullptr;
    QGraphicsGridLayout *m_headerGrid = nullptr;
    QGraphicsWidget *m_icon = nullptr;
    QGraphicsPixmapItem *m_iconPixmap = nullptr;
    UITextArea *m_title = nullptr;
    UITextArea *m_heading = nullptr;
    QTextBrowser *m_message = nullptr;
    QGraphicsProxyWidget *m_messageProxy = nullptr;
    QGraphicsWidget *m_buttonRow = nullptr;
    QGraphicsGridLayout *m_buttonGrid = nullptr;
    ButtonBase *m_okButton = nullptr;
    ButtonBase *m_cancelButton = nullptr;
    int m_focusedButton = -1;
    int m_margin = 4;
    int m_messageHeight = 216;
    QString m_titleValue;
    QString m_headingValue;
    QString m_textValue;
    QString m_okText;
    Qt::TextFormat m_textFormat = Qt::PlainText;
    QString m_cancelText;
    bool m_showOk = false;
    bool m_showCancel = false;
    bool m_showIcon = false;
};

// Shows the notification card over the current view with a cross-fade and
// an auto-hide time; a click on a card without buttons hides it.
class CtxNotificationCardControl : public CtxBaseCardControl
{
    Q_OBJECT

public:
    CtxNotificationCardControl();
    ~CtxNotificationCardControl() override;

    void init() override;
    void setCardWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing) override;
    void setAnimation(int type, int param) override;
    // Placed for the screen; a shown card keeps the height of its text.
    void updateGeometry() override;
    // A card with buttons takes the keys that choose and press them.
    void handleAction(Action *action) override;
    // Shown with OK or Cancel: the keys are for its buttons.
    bool asksQuestion();
    virtual void setBackgroundColor(const QColor &colour);

    // The card as high as its content, at most the theme's height, its
    // bottom edge kept where it is.
    void fitCardHeight();

    void showNotification(const QString &title, const QString &heading, const QString &text, int timeout,
                          bool showCancel, bool showOk, bool showIcon, const QString &cancelText,
                          const QString &okText);
    // Renews the text of a notice shown repeatedly (scan progress) without
    // a new transition while it stays visible.
    void updateNotification(const QString &title, const QString &heading, const QString &text, int timeout,
                            bool showCancel, bool showOk, bool showIcon, const QString &cancelText,
                            const QString &okText, Qt::TextFormat textFormat = Qt::PlainText);

    CtxNotificationCard *card() const { return m_card; }
    CtxInvisibleCard *placeholder() const { return m_placeholder; }
    bool isUpdating() const { return m_updating; }

public slots:
    void slot_notificationResponse(bool accepted);

signals:
    void signal_notificationResponse(bool accepted);

private:
    // A rebuild keeps the notice's title, texts and focused button.
    bool hasCards() const override { return m_card != nullptr; }
    std::vector<QGraphicsWidget *> takeCards() override;
    void makeCards() override;
    void handCardsToHost() override;
    void carryContent(const OldCards &old) override;

    CtxNotificationCard *m_card = nullptr;
    CtxInvisibleCard *m_placeholder = nullptr;
    bool m_updating = false;
};
