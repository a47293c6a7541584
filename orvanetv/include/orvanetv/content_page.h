#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class Action;

// A wizard page with a title, a left and a right button text, and a
// keyboard focus walk over the widgets the page lists in focusWidgets.
class ContentPage : public QWidget
{
    Q_OBJECT

public:
    explicit ContentPage(QWidget *parent = nullptr);

    virtual QString title() const { return m_title; }
    virtual QString leftButtonText() const { return m_leftButtonText; }
    virtual QString rightButtonText() const { return m_rightButtonText; }
    virtual void setLeftButtonText(const QString &text) { m_leftButtonText = text; }
    virtual void setRightButtonText(const QString &text) { m_rightButtonText = text; }
    virtual void setTitle(const QString &title) { m_title = title; }
    virtual int pageType() const { return m_pageType; }
    virtual void setPageType(int type) { m_pageType = type; }
    virtual void leftButtonClicked() {}
    virtual void rightButtonClicked() {}
    // Consumes (sets to no action) what the page itself uses.
    virtual void handleAction(Action *action);

    bool isLeftButtonEnabled() const { return m_leftButtonEnabled; }
    bool isRightButtonEnabled() const { return m_rightButtonEnabled; }
    // The file's text as UTF-8, or "Couldn't open <file>: <reason>" (also logged).
    static QString readTextFile(const QString &fileName);

    int contentWidth() const { return m_contentWidth; }
    int contentTotalWidth() const { return m_contentTotalWidth; }
    // The width of a page's scroll bar as the style sheet draws it: text as
    // wide as its column has its line ends hidden under the bar.
    static int scrollBarWidth();
    int focusIndex() const { return m_focusIndex; }

signals:
    void signal_leftButtonState(bool enabled);
    void signal_rigthButtonState(bool enabled);

protected:
    bool walkFocus(int step);

    QString m_title;
    QString m_leftButtonText;
    QString m_rightButtonText;
    bool m_leftButtonEnabled = true;
    bool m_rightButtonEnabled = true;
    int m_pageType = 0;
    int m_contentWidth = 0;
    int m_contentTotalWidth = 0;
    QList<QWidget *> m_focusWidgets;
    int m_focusIndex = 0;
    bool m_areaFlag = true;

private:
    QWidget *focusedWidget() const;
};
