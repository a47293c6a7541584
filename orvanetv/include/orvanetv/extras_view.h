#pragma once

#include "orvanetv/view.h"

class Action;
class Properties;
class QGraphicsGridLayout;
class QToolButton;
class TabGraphicsWidget;

// The full-screen frame of the extras pages: a tab widget between side
// margins with a close button at the end of its header, over an empty band
// kept free for the related-video strip. The pages stay their owner's.
class ExtrasView : public View
{
    Q_OBJECT

public:
    explicit ExtrasView(Properties *properties, QGraphicsWidget *parent = nullptr);
    ~ExtrasView() override;

    void addTab(const QString &title, QWidget *page);
    void removeTab(QWidget *page);
    QWidget *currentPage() const;
    void setFocusedPage(QWidget *page);
    int pageAreaHeight() const;
    void selectCurrentTab();
    void nextTab();
    void previousTab();
    void clickCloseButton();
    void setBottomAreaHeight(int height);
    void handleAction(Action *action);

    // For tests and screenshots.
    TabGraphicsWidget *tabWidget() const { return m_tabWidget; }
    QToolButton *closeButton() const { return m_closeButton; }
    QGraphicsWidget *bottomArea() const { return m_bottomArea; }
    QGraphicsWidget *leftMargin() const { return m_leftMargin; }
    QGraphicsWidget *rightMargin() const { return m_rightMargin; }

signals:
    void signal_closeButtonClicked();
    void signal_pageChanged(QWidget *page);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private slots:
    void slot_closeButtonClicked(bool checked);
    void slot_pageChanged(QWidget *page);

private:
    Properties *m_properties;
    QGraphicsGridLayout *m_mainLayout;
    TabGraphicsWidget *m_tabWidget;
    QGraphicsWidget *m_bottomArea;
    QGraphicsWidget *m_leftMargin;
    QGraphicsWidget *m_rightMargin;
    QToolButton *m_closeButton;
};
