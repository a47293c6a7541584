/*
 * Puts a frame around pages that it borrows, with one of them current at a time. Pages come in
 * through addPage, showPage takes the one to show, and clearPages empties the frame. Button clicks
 * enter through private slots and can leave as signals without arguments, so the owner decides
 * what a click means. Actions enter through handleAction, and signal_handleAction can hand one on
 * to the owner.
 */
#pragma once

#include "orvanetv/view.h"

#include <QColor>
#include <QFont>
#include <QList>

class Action;
class ContentPage;
class KineticScroller;
class Properties;
class QGraphicsGridLayout;
class QGraphicsLinearLayout;
class QGraphicsProxyWidget;
class QScrollArea;
class Separator;
class TextIconButton;
class UITextArea;

// The full-screen frame of the first-run wizard and the maintenance pages:
// the page title, the page in a scroll area, and a navigation column of
// page titles above the two frame buttons. Pages stay their owner's.
class IntroFrame : public View
{
    Q_OBJECT

public:
    explicit IntroFrame(QGraphicsWidget *parent = nullptr);
    ~IntroFrame() override;

    void addPage(ContentPage *page);
    void showPage(ContentPage *page);
    void clearPages();
    void handleAction(Action *action);

    // Qt delivers resizeEvent through event(), so whatever this override does not handle has to go
    // on to the base class, or the frame stops following its size.
    bool event(QEvent *event) override;

    // For the owner and for tests.
    ContentPage *currentPage() const { return m_currentPage; }
    // The list is a copy, so changing it does not touch the frame, but the pointers in it are the
    // frame's own.
    QList<ContentPage *> pages() const { return m_pages; }
    TextIconButton *leftButton() const { return m_leftButton; }
    TextIconButton *rightButton() const { return m_rightButton; }
    UITextArea *titleWidget() const { return m_titleWidget; }
    Separator *titleRule() const { return m_horizontalSeparator; }
    QGraphicsProxyWidget *pageArea() const { return m_scrollProxy; }
    QList<UITextArea *> navigationEntries() const { return m_navigationEntries; }
    QList<TextIconButton *> focusList() const { return m_focusList; }
    int focusedIndex() const { return m_focusedIndex; }
    QColor navigationColor() const { return m_navigationColor; }
    QColor highlightColor() const { return m_highlightColor; }
    int contentWidth() const { return m_contentWidth; }

signals:
    void signal_leftButtonClicked();
    void signal_rightButtonClicked();
    void signal_handleAction(Action *action);

private slots:
    void slot_leftButtonClicked(bool checked);
    void slot_rightButtonClicked(bool checked);
    void slot_leftButtonState(bool enabled);
    void slot_rigthButtonState(bool enabled);

protected:
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    void buildFrame();
    void setTitle(const QString &title);
    void setButtons(const QString &left, const QString &right);
    void buildNavigation();
    void recolourNavigation();
    // QScrollArea owns the widget it holds and deletes it when another is set. A page that belongs
    // to someone else has to come out with takeWidget() first.
    void putPageInScrollArea(ContentPage *page);
    void layOutFrame();
    UITextArea *makeTextItem(const QString &text, const QFont &font, const QColor &colour);
    void focusStep(int step);
    void focusButtonAtIndex();

    Properties *m_properties = nullptr;
    QFont m_titleFont;
    QColor m_titleColor;
    QFont m_navigationFont;
    QColor m_navigationColor;
    QColor m_highlightColor;
    QGraphicsGridLayout *m_mainGrid = nullptr;
    QGraphicsGridLayout *m_navigationGrid = nullptr;
    QGraphicsGridLayout *m_titleGrid = nullptr;
    QGraphicsGridLayout *m_contentGrid = nullptr;
    QGraphicsLinearLayout *m_navigationList = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    KineticScroller *m_scroller = nullptr;
    QGraphicsProxyWidget *m_scrollProxy = nullptr;
    QList<UITextArea *> m_navigationEntries;
    QList<ContentPage *> m_pages;
    // A plain pointer, not a QPointer: it does not turn null when the page is deleted, so a page
    // must leave the frame before its owner deletes it.
    ContentPage *m_currentPage = nullptr;
    bool m_firstShow = true;
    UITextArea *m_titleWidget = nullptr;
    QList<TextIconButton *> m_focusList;
    // Starts at -1, which is no index into m_focusList, so test it before using it as one.
    int m_focusedIndex = -1;
    TextIconButton *m_leftButton = nullptr;
    TextIconButton *m_rightButton = nullptr;
    Separator *m_verticalSeparator = nullptr;
    Separator *m_horizontalSeparator = nullptr;
    int m_unitWidth = 0;
    int m_spacerWidth = 0;
    int m_contentWidth = 0;
    int m_navigationExtraWidth = 0;
    int m_totalWidth = 0;
};
