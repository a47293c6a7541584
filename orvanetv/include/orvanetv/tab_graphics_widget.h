#pragma once

#include <QGraphicsWidget>
#include <QHash>
#include <QList>
#include <QPointer>

class KineticScroller;
class OvListWidget;
class Properties;
class QGraphicsGridLayout;
class QGraphicsProxyWidget;
class QHBoxLayout;
class QLabel;
class QMouseEvent;
class QScrollArea;

// A tab widget for the scene: a row of titles (with an optional corner
// widget at its right end) over a scroll area showing the current page.
// The corner widget is the keyboard position after the last page. Pages,
// the corner widget and the properties belong to the owner.
class TabGraphicsWidget : public QGraphicsWidget
{
    Q_OBJECT

public:
    TabGraphicsWidget(Properties *properties, QGraphicsWidget *parent = nullptr);
    ~TabGraphicsWidget() override;

    void addTab(const QString &title, QWidget *page);
    void removeTab(QWidget *page);
    void setCornerWidget(QWidget *widget);
    // Takes the corner widget out of the header row and back to the owner.
    void removeCornerWidget();
    void setCurrentPage(QWidget *page);
    void setFocusedPage(QWidget *page);
    void nextTab();
    void previousTab();
    void selectCurrentTab();
    void clear();
    int pageAreaHeight() const;
    virtual bool titleListHasFocus() const;

    QWidget *currentPage() const { return m_currentPage; }
    QWidget *cornerWidget() const { return m_cornerWidget; }
    bool cornerHasFocus() const { return m_cornerFocused; }
    QList<QWidget *> pages() const { return m_pages; }
    OvListWidget *titleList() const { return m_titleList; }
    QScrollArea *pageArea() const { return m_pageArea; }
    // Titles of the selected title items, in list order.
    QStringList selectedTitles() const;

signals:
    void signal_pageChanged(QWidget *page);

public slots:
    void slot_setPage(const QString &title);
    void slot_mouseReleased(QMouseEvent *event);

protected:
    bool focusNextPrevChild(bool) override { return false; }
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    void fitTitles(int width);
    void focusCorner();
    QString titleOf(QWidget *page) const;
    int headerHeight() const;

    Properties *m_properties;
    int m_titleWidth;
    int m_titleHeight;
    OvListWidget *m_titleList;
    KineticScroller *m_titleScroller;
    QWidget *m_headerWidget;
    QHBoxLayout *m_headerRow;
    QLabel *m_separator;
    QScrollArea *m_pageArea;
    KineticScroller *m_pageScroller;
    QGraphicsProxyWidget *m_headerProxy;
    QGraphicsProxyWidget *m_pageProxy;
    QGraphicsGridLayout *m_grid;
    QHash<QString, QWidget *> m_pagesByName;
    QList<QWidget *> m_pages;
    QPointer<QWidget> m_currentPage;
    QPointer<QWidget> m_cornerWidget;
    bool m_cornerFocused = false;
};
