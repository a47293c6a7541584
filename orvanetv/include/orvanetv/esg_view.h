#pragma once

#include "orvanetv/esg_grid_builder.h"
#include "orvanetv/view.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>

class Action;
class AdvancedKineticScroller;
class ButtonBase;
class ClockWidget;
class ESGProgramItemDelegate;
class ESGServiceHeaderSection;
class GraphicsWidgetBar;
class MediaList;
class MediaListGroup;
class OvProgram;
class OvService;
class OvServices;
class Properties;
class QGraphicsAnchorLayout;
class QGraphicsProxyWidget;
class QGraphicsTextItem;
class QTableWidget;
class QTableWidgetItem;
class SwipeGesture;
class TextInputWidget;
class TitleGraphicsWidget;

// The programme guide on screen: services side by side, time running down
// in three-hour blocks, a channel header above the columns and a top bar
// with title, date label, buttons and clock. The grid is rebuilt at most
// once per 5 s after the services list changed, and its items are filled
// one page of rows per 200 ms tick.
class ESGView : public View
{
    Q_OBJECT

public:
    explicit ESGView(QGraphicsWidget *parent = nullptr);
    ~ESGView() override;

    void setServices(OvServices *services);
    void reset();
    void setViewSize(qreal width, qreal height);
    void setSelectedTime(const QDateTime &at);
    void refreshAllRows();
    void clearSelections();
    void showCurrentService();
    void showCurrentProgram();
    // Focuses the current service's cell in the remembered row.
    void focusCurrentService();
    void restoreScrollColumn();
    void setStreamingAvailable(bool available);
    void fillItem(QTableWidgetItem *item);
    void refreshService(OvService *service);
    void logFocusedProgram() const;
    void setFocusedCell(int row, int column);

    // What the guide's control drives: keys, moves, requests and find.
    void handleAction(Action *action, bool cardVisible);
    void moveFocus(int actionType);
    void restoreFocusedCell();
    void showFocusedProgramInfo();
    void playFocusedService();
    void openFind();
    void startFind();
    void clickBackButton();
    void clickListViewButton();
    void clickSelectTimeButton();
    void setInteractive(bool on);
    void setButtonsEnabled(bool on);
    bool isInteractive() const { return interactive; }
    bool isListMode() const { return listMode; }
    void markFindResults(const QList<OvProgram *> &matches, const QString &text, bool mark);
    bool showFindMatch(OvProgram *match, bool select, int index);
    QTableWidgetItem *findItemByProgramId(int column, int id);
    bool isScrolling() const;
    void resetScroller();
    int gridLeft() const;
    // No-op hook for a blur of the grid behind cards and the selector.
    void setBlurred(bool) {}

    // Layout and filling steps, also run by the guide's control.
    void computeColumnWidth();
    void applyColumnWidths();
    void updateScrollerGeometry();
    int lastVisibleColumn() const;
    void startDribbler(bool force);
    void refreshRows(int first, int end);
    void refreshVisibleRows();
    void refreshColumn(int column);
    void refreshCell(int row, int column);

    // For the control and tests.
    QTableWidget *tableWidget() const { return table; }
    ESGGridBuilder *gridBuilder() const { return builder; }
    ESGServiceHeaderSection *serviceHeader() const { return header; }
    ESGProgramItemDelegate *itemDelegate() const { return delegate; }
    AdvancedKineticScroller *kineticScroller() const { return scroller; }
    GraphicsWidgetBar *topBarWidget() const { return topBar; }
    GraphicsWidgetBar *findBarWidget() const { return findBar; }
    QGraphicsWidget *dateArea() const { return primeTimeArea; }
    TextInputWidget *findInputWidget() const { return findInput; }
    ButtonBase *matchesButtonWidget() const { return matchesButton; }
    ButtonBase *previousFindButtonWidget() const { return previousFindButton; }
    ButtonBase *nextFindButtonWidget() const { return nextFindButton; }
    ButtonBase *closeFindButtonWidget() const { return closeFindButton; }
    int focusedRow() const { return focusRow; }
    int focusedColumn() const { return focusColumn; }
    OvProgram *currentMatch() const { return currentMatchProgram; }
    int pendingPlay() const { return pendingPlayColumn; }
    QString dateText() const;
    ButtonBase *findButtonWidget() const { return findButton; }
    ButtonBase *selectTimeButtonWidget() const { return selectTimeButton; }
    ButtonBase *listViewButtonWidget() const { return listViewButton; }
    ButtonBase *backButtonWidget() const { return backButton; }
    ClockWidget *clockWidget() const { return clock; }
    int currentColumnWidth() const { return columnWidth; }
    int visibleColumnCount() const { return columnsPerPage; }
    int rowsPerDribble() const { return rowsPerPage; }
    bool isDribbling() const { return dribbling; }
    bool isRebuildPending() const { return rebuildPending; }
    TimeBlock selectedTimeBlock() const { return selectedBlock; }
    QTableWidgetItem *focusedCellItem() const { return focusedItem; }
    QTimer *rebuildTimer() { return &tptTimer; }
    QTimer *dribblerTimer() { return &tableDribblerTimer; }
    QTimer *dateTimer() { return &primeTimeUpdaterTimer; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

signals:
    void signal_play(OvService *service);
    void signal_backButtonClicked();
    void signal_showTimeSelector();
    void signal_showProgramInfoCard(OvService *service, OvProgram *program, QRectF rect);
    void signal_hideProgramInfoCard();
    void signal_newFind(QString text);
    void signal_previousFindClicked();
    void signal_nextFindClicked();
    void signal_closeFindClicked();
    void signal_primeTimeDateChanged();

public slots:
    void slot_swipeEvent(SwipeGesture *gesture, QObject *origin);
    void slot_findButtonClicked(bool checked);
    // The timers' ticks; tests call them directly.
    void slot_tptTimerTimeout();
    void slot_tableDribblerTimeout();
    void slot_primeTimeUpdaterTimeout();

private slots:
    void slot_backButtonClicked(bool checked);
    void slot_listViewButtonClicked(bool checked);
    void slot_timeSelectorButtonClicked(bool checked);
    void slot_previousFindButtonClicked(bool checked);
    void slot_nextFindButtonClicked(bool checked);
    void slot_closeFindButtonClicked(bool checked);
    void slot_servicesListUpdated(MediaList *list);
    void slot_serviceUpdated(MediaList *list);
    void slot_containedListUpdated(MediaListGroup *group, MediaList *list);
    void slot_esgTableServiceHeaderClicked(int column);
    void slot_esgTableCellPressed(int row, int column);
    void slot_programStateChanged(OvService *service, OvProgram *program);
    void slot_esgTPTFinished();
    void slot_autoScrollFinished();
    void slot_pageMoved();
    void slot_contextMenuRequested(QPoint position);
    void slot_playDelayTimerTimeout();
    void slot_primeTimeDateChanged();
    void slot_itemClicked(QTableWidgetItem *item);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void createWidgets();
    void loadTheme();
    void layoutTopBar();
    void layoutFindBar();
    void scrollToSelectedTime();
    int rowOnAirAt(int column, const QDateTime &at) const;
    bool isOnAirAt(int row, int column, const QDateTime &at) const;
    void refocusOnAir();
    void refocusProgram(int id, int nearRow);
    // The grid's right margin: the theme's plus what the columns leave over.
    void setColumnRemainder(int remainder);
    int currentRowHeight() const;
    bool hasServices() const;
    void refreshVisibleColumnsOfRow(int row);
    void clearSelectedService();
    void showProgramInfo(QTableWidgetItem *item);
    void playService(int column);
    void refocusRememberedCell();
    bool tableHasFocus() const;
    bool headerHasFocus() const;
    bool findInputHasFocus() const;
    void handleBarsAndHeader(Action *action);
    void handleFindBarAction(Action *action, bool cardVisible);
    void handleGuideAction(Action *action);
    void focusForward();
    void focusBackward();
    // Items a shrinking table is about to delete are forgotten first.
    void forgetItemsBeyond(int rows, int columns);

    OvServices *services = nullptr;
    Properties *properties = nullptr;
    ESGGridBuilder *builder = nullptr;
    QTableWidget *table = nullptr;
    QGraphicsProxyWidget *tableProxy = nullptr;
    ESGServiceHeaderSection *header = nullptr;
    ESGProgramItemDelegate *delegate = nullptr;
    AdvancedKineticScroller *scroller = nullptr;
    QGraphicsAnchorLayout *mainLayout = nullptr;
    QGraphicsAnchorLayout *gridLayout = nullptr;
    QGraphicsWidget *topArea = nullptr;
    GraphicsWidgetBar *topBar = nullptr;
    GraphicsWidgetBar *findBar = nullptr;
    TitleGraphicsWidget *guideTitle = nullptr;
    TitleGraphicsWidget *findTitle = nullptr;
    ClockWidget *clock = nullptr;
    QGraphicsWidget *primeTimeArea = nullptr;
    QGraphicsTextItem *primeTimeText = nullptr;
    TextInputWidget *findInput = nullptr;
    ButtonBase *listViewButton = nullptr;
    ButtonBase *selectTimeButton = nullptr;
    ButtonBase *backButton = nullptr;
    ButtonBase *findButton = nullptr;
    ButtonBase *matchesButton = nullptr;
    ButtonBase *previousFindButton = nullptr;
    ButtonBase *nextFindButton = nullptr;
    ButtonBase *closeFindButton = nullptr;
    QIcon descriptionViewIcon;
    QIcon listViewIcon;
    QTimer tptTimer;
    QTimer tableDribblerTimer;
    QTimer primeTimeUpdaterTimer;
    bool rebuildPending = false;
    bool dribbling = false;
    bool dribbleAgain = false;
    int dribbleRow = 0;
    int rowsPerPage = 1;
    int columnWidth = 100;
    int columnsPerPage = 0;
    int minimumColumnWidth = 240;
    int smallRowHeight = 58;
    int largeRowHeight = 112;
    bool listMode = false;
    QString timeFormat = QStringLiteral("hh:mm");
    QString primeTimeFormat;
    QString futureDateFormat;
    bool showDateForFuturePrograms = false;
    QColor preselectedColor;
    qreal viewWidth = -1;
    qreal viewHeight = -1;
    TimeBlock selectedBlock;
    QDateTime selectedTime;
    // A time selected before the grid had rows: applied when it fills.
    bool selectionPending = false;
    // The guide put the focus on a cell with nothing on air (that service's
    // schedule had not come): a rebuild moves it to the programme on air.
    bool focusAwaitsSchedule = false;
    QTableWidgetItem *focusedItem = nullptr;
    int focusRow = 0;
    int focusColumn = 0;
    // A guide update may free the service while it is selected.
    QPointer<OvService> selectedService;
    int pendingPlayColumn = -1;
    int playDelay = 500;
    QTableWidgetItem *rememberedItem = nullptr;
    // A guide update may delete the programme while it is the match.
    QPointer<OvProgram> currentMatchProgram;
    QTableWidgetItem *currentMatchItem = nullptr;
    int matchCount = 0;
    bool interactive = true;
    bool buttonsEnabled = true;
    bool useTapAndHoldTrigger = false;
    QString iconsFile;
    // The theme's right margin of the grid, and what was added to it so
    // that the columns fill the table exactly.
    qreal gridRightMargin = 0;
    int columnRemainder = 0;
};
