/*
 * Presents two list groups, recordings and timers, one at a time in a Qt table placed inside a
 * graphics scene. The caller hands in the groups and a mode; the view keeps guarded pointers to
 * them, fills items from their lists and leaves the painting of cells and heads to a delegate and
 * a header section. Update slots bring list changes back into the table. Input arrives through
 * slots and action methods, and choices such as playing an entry or showing its card leave as
 * signals.
 */
#pragma once

#include "orvanetv/media_list_group.h"
#include "orvanetv/view.h"

#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QString>

class Action;
class AdvancedKineticScroller;
class ButtonBase;
class ClockWidget;
class GraphicsWidgetBar;
class MediaList;
class MediaListGroup;
class MediaObject;
class OvTableWidget;
class Properties;
class QGraphicsAnchorLayout;
class QGraphicsProxyWidget;
class QMouseEvent;
class QTableWidgetItem;
class RecViewHeaderSection;
class RecViewItemDelegate;
class SwipeGesture;
class TitleGraphicsWidget;

// The recordings screen's table: one column per list of the shown group
// (recordings or timers; empty lists hidden), one row per entry, under a
// top bar with title, mode toggle, back button and clock. Items are made
// lazily when a cell is first filled and reused afterwards.
class RecView : public View
{
    Q_OBJECT

public:
    RecView();
    ~RecView() override;

    // The view does not take the group over: it keeps a QPointer, which turns null when the group
    // is destroyed, so code that reads the group has to allow for null.
    void setRecordingsGroup(MediaListGroup *group);
    void setSchedulingsGroup(MediaListGroup *group);
    void setSchedulingsMode(bool schedulings);
    // Disconnects both groups and empties the table. With drop the view
    // also forgets them; their owner empties them, not the view.
    void clearGroups(bool drop);
    void resizeView(int width, int height);
    void refreshVisibleRows();
    void rebuildTopBar();
    void setTopButtonsEnabled(bool enabled);
    void pressBackButton();
    void pressListViewButton();
    void stopScrolling();
    int tableLeft() const;

    void handleAction(Action *action);
    void navigate(int type);
    void activateCurrentCell();

    // For the control, tests and screenshots.
    OvTableWidget *tableWidget() const { return m_table; }
    RecViewItemDelegate *itemDelegate() const { return m_delegate; }
    RecViewHeaderSection *headerSection() const { return m_header; }
    AdvancedKineticScroller *kineticScroller() const { return m_scroller; }
    GraphicsWidgetBar *topBarWidget() const { return m_topBar; }
    TitleGraphicsWidget *titleWidget() const { return m_title; }
    ButtonBase *backButtonWidget() const { return m_backButton; }
    ButtonBase *listViewButtonWidget() const { return m_listViewButton; }
    ButtonBase *recordButtonWidget() const { return m_recordButton; }
    MediaListGroup *shownGroup() const { return m_shownGroup; }
    MediaListGroup *recordingsGroup() const { return m_recordingsGroup; }
    MediaListGroup *schedulingsGroup() const { return m_schedulingsGroup; }
    bool isSchedulingsMode() const { return m_schedulings; }
    bool isListMode() const { return m_listMode; }
    // Packs the column into x and the row into y, the reverse of the (row, column) order of
    // selectCell and setCurrentCell. Row 3 in column 1 comes out as QPoint(1, 3).
    QPoint currentCell() const { return QPoint(m_currentColumn, m_currentRow); }
    QPoint lastCell() const { return QPoint(m_lastColumn, m_lastRow); }
    int columnWidth() const { return m_columnWidth; }
    int columnsPerPage() const { return m_columnsPerPage; }
    int rowHeight() const;
    int tallRowHeight() const { return m_tallRowHeight; }
    int extraRightMargin() const { return m_columnRemainder; }
    QString timeFormat() const { return m_timeFormat; }
    QString dateFormat() const { return m_dateFormat; }
    bool usesTapAndHold() const { return m_tapAndHold; }
    // Only stores the flag; nothing is reconnected here, so a change counts from the next time the
    // flag is read.
    void setTapAndHold(bool on) { m_tapAndHold = on; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

signals:
    void signal_backButtonClicked();
    void signal_channelsViewClicked();
    void signal_showTimeSelector();
    void signal_hideProgramInfoCard();
    void signal_play(MediaObject *object);
    // List and object travel as plain pointers, so a receiver that keeps them after the call needs
    // its own guard against their deletion.
    void signal_showProgramInfoCard(MediaList *list, MediaObject *object, QRectF rect);
    void signal_showTimedRecord();

public slots:
    void slot_swipeEvent(SwipeGesture *gesture, QObject *origin);
    void slot_buttonClicked(bool checked);
    void slot_testButtonClicked(bool checked);
    void slot_backButtonClicked(bool checked);
    void slot_listViewButtonClicked(bool checked);
    void slot_timeSelectorBtnClicked(bool checked);
    void slot_schedulingsButtonClicked(bool checked);
    void slot_timedRecordButtonClicked(bool checked);
    void slot_mediaObjectListUpdated(MediaListGroup *group, MediaList *list);
    void slot_mediaObjectUpdated(MediaList *list);
    void slot_tableHeaderClicked(int column);
    void slot_tableCellPressed(int row, int column);
    void slot_updateFocusedTableWidgetItem(QTableWidgetItem *item);
    void slot_contextMenuRequested(QPoint position);
    void slot_mousePressed(QMouseEvent *event);
    void slot_autoScrollFinished();
    void slot_pageMoved();
    void slot_tableMousePressedEvent(QMouseEvent *event);
    void slot_mouseReleased(QMouseEvent *event);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    void createWidgets();
    void loadTheme();
    // Switching on and off has to alternate for a group: Qt keeps duplicate connections unless
    // told otherwise, so connecting twice would run the update slots twice for one change.
    void connectGroup(MediaListGroup *group, bool on);
    void reshape();
    void updateShape(bool rebuild);
    void logShownLists() const;
    void computeTableGeometry();
    int shownColumnCount() const;
    void setColumnRemainder(int remainder);
    void updateScrollerGeometry();
    void fillCell(int row, int column);
    void fillColumn(int column);
    void fillAllColumns();
    void fillVisibleRows(int first, int last);
    // Fills the roles of RecViewItemDelegate::Role, from which the delegate paints, so a role
    // added there needs its value written here too.
    void writeCellData(QTableWidgetItem *item);
    int firstVisibleColumn() const;
    int lastVisibleColumn() const;
    // Columns of empty lists are hidden, so adding 1 to a column number can land on one that is
    // not shown; moves between columns need this search instead.
    int visibleColumnAtOrAfter(int column) const;
    int visibleColumnBefore(int column) const;
    MediaList *listOfColumn(int column) const;
    void setCurrentCell(int row, int column);
    void selectCell(int row, int column, bool showCard);
    void showCardOfItem(QTableWidgetItem *item);
    void unselectAll();
    void scrollToCell(int row, int column);
    void setRowHeights();
    bool tableHasFocus() const;
    bool barHasFocus() const;

    Properties *m_properties = nullptr;
    // The groups belong to the recorder handler, which may drop them first.
    QPointer<MediaListGroup> m_shownGroup;
    // m_shownGroup is a pointer of its own, so assigning a new group to this field or the next
    // does not change what is shown; the two have to be kept in step.
    QPointer<MediaListGroup> m_recordingsGroup;
    QPointer<MediaListGroup> m_schedulingsGroup;
    bool m_schedulings = false;
    // The delegate's description numbers list mode 0 and description mode 1, the reverse of this
    // flag, so the bool cannot be passed on unchanged as a mode number.
    bool m_listMode = false;
    bool m_tapAndHold = false;
    bool m_tableFocused = true;
    int m_currentRow = 0;
    int m_currentColumn = 0;
    int m_lastRow = 0;
    int m_lastColumn = 0;
    qreal m_viewWidth = -1;
    qreal m_viewHeight = -1;
    int m_columnWidth = 20;
    // Has to stay at least 1 for any division by it; the starting value covers the time before the
    // first layout.
    int m_columnsPerPage = 1;
    int m_shortRowHeight = 58;
    int m_largeRowHeight = 112;
    // This is the field tallRowHeight returns, not m_largeRowHeight. Both start at 112, so mixing
    // them up shows only once they differ.
    int m_tallRowHeight = 112;
    int m_minimumColumnWidth = 240;
    int m_columnRemainder = 0;
    qreal m_gridRightMargin = 0;
    QString m_timeFormat = QStringLiteral("hh:mm");
    QString m_dateFormat;
    QIcon m_descriptionViewIcon;
    QIcon m_listViewIcon;
    QString m_iconsFile;

    QGraphicsAnchorLayout *m_outerLayout = nullptr;
    QGraphicsAnchorLayout *m_innerLayout = nullptr;
    GraphicsWidgetBar *m_topBar = nullptr;
    QGraphicsWidget *m_spacer = nullptr;
    TitleGraphicsWidget *m_title = nullptr;
    ClockWidget *m_clock = nullptr;
    ButtonBase *m_backButton = nullptr;
    ButtonBase *m_listViewButton = nullptr;
    ButtonBase *m_recordButton = nullptr;
    OvTableWidget *m_table = nullptr;
    // Carries the table, an ordinary widget, in the scene. Qt ties the two lifetimes together:
    // destroying the proxy or its embedded widget destroys the other, so they must not both be
    // deleted by hand.
    QGraphicsProxyWidget *m_proxy = nullptr;
    RecViewItemDelegate *m_delegate = nullptr;
    RecViewHeaderSection *m_header = nullptr;
    AdvancedKineticScroller *m_scroller = nullptr;
};
