#pragma once

#include "orvanetv/view.h"

#include <QColor>
#include <QDate>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QTime>

class Action;
class ClipObject;
class ClockWidget;
class GraphicsWidgetBar;
class KineticScroller;
class MediaList;
class MediaObject;
class NtfRecorder;
class OvListWidget;
class Properties;
class QEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMouseEvent;
class QPushButton;
class QScrollArea;
class QTimeEdit;
class QWheelEvent;
class QWidget;
class TextIconButton;

// The full-screen dialog for a new timer or a change to one: a name, the
// services, a strip of days and three time editors (start, duration, end)
// that follow each other. The record button sends the timer through the
// recorder notifier and asks to be closed; the owner hides the dialog.
//
// The editors hold times of day; the duration is what is sent, so a timer
// that ends after midnight keeps its length.
class RecordTimedView : public View
{
    Q_OBJECT

public:
    RecordTimedView();
    ~RecordTimedView() override;

    void createLayout();
    void setRecordNtf(NtfRecorder *notifier);
    void prepareNewRecording(MediaList *services);
    void prepareEditRecording(MediaList *services, ClipObject *timer);
    void actionReceived(Action *action);
    int setServiceList(MediaList *services);
    void setupServiceItem(MediaList *services, QListWidgetItem *item, MediaObject *service);
    void fillDays();
    // The day list counted again from today, the edited timer's own date
    // kept in it, and the selected date kept where it still is.
    void refillDays(const QDate &selected);
    void focusPrevious();
    void focusNext();
    void selectNextService();
    void selectPreviousService();
    QGraphicsWidget *createTitle();

    void show() override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    // A wheel event: true when it was used.
    virtual bool handleWheel(QWheelEvent *event);

    // For the owner's tests and screenshots.
    bool isEditMode() const { return m_editMode; }
    int duration() const { return m_duration; }
    QLineEdit *nameEditor() const { return m_nameEdit; }
    OvListWidget *servicesList() const { return m_servicesList; }
    QListWidget *dayList() const { return m_dayList; }
    QTimeEdit *startEditor() const { return m_startEdit; }
    QTimeEdit *durationEditor() const { return m_durationEdit; }
    QTimeEdit *endEditor() const { return m_endEdit; }
    QPushButton *recordButton() const { return m_recordButton; }
    TextIconButton *backButton() const { return m_backButton; }
    QLabel *serviceNameLabel() const { return m_serviceName; }
    QLabel *logoLabel() const { return m_logo; }
    GraphicsWidgetBar *topBar() const { return m_topBar; }
    ClockWidget *clock() const { return m_clock; }
    QList<QDate> days() const { return m_days; }
    const QList<QWidget *> &focusChain() const { return m_focusChain; }
    MediaObject *selectedService() const { return m_selectedService; }
    // The focused member of the chain, the back button (as its widget) or null.
    QWidget *focusedWidget() const;
    bool isBackFocused() const { return m_backFocused; }
    void focusWidget(QWidget *widget);
    void focusBackButton();

signals:
    void signal_close();

public slots:
    void slot_backButtonClicked(bool checked);
    void slot_mouseReleased(QMouseEvent *event);
    void slot_itemDoubleClicked(QListWidgetItem *item);
    void slot_recordClicked();
    void slot_startTimeChanged(QTime time);
    void slot_durationChanged(QTime time);
    void slot_endTimeChanged(QTime time);
    void slot_currentDayChanged(int row);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int intProperty(const char *key, int fallback) const;
    QString stringProperty(const char *key, const char *fallback) const;
    QFont fontProperty(const char *key, const char *fallback) const;
    QColor colourProperty(const char *key, const char *fallback) const;
    QLabel *makeLabel(const QString &text, QWidget *parent);
    void selectService(int row);
    void showServiceOf(MediaObject *object);
    void showTimes();
    void setEditorTime(QTimeEdit *editor, const QTime &time);
    void makeVisible(QWidget *widget);
    void moveDay(int step);
    bool isTimeEditor(QWidget *widget) const;
    int focusableAfter(int at, int step) const;
    static int wrapSeconds(int seconds);

    bool m_editMode = false;
    QPointer<NtfRecorder> m_notifier;
    Properties *m_properties = nullptr;
    QTime m_startTime;
    QTime m_endTime;
    int m_duration = 3600;
    QPointer<MediaList> m_serviceList;
    QPointer<MediaObject> m_selectedService;
    QList<QDate> m_days;
    // The day the list was counted from.
    QDate m_daysFrom;
    // The edited timer's start as it came: unchanged, it is sent as it is.
    QDateTime m_editedStart;
    QString m_dayFormat;
    int m_daysForward = 7;
    QPointer<ClipObject> m_editedTimer;

    int m_itemWidth = 110;
    int m_itemHeight = 80;
    int m_imageWidth = 100;
    int m_imageHeight = 56;
    QFont m_itemFont;
    QFont m_dayFont;
    QFont m_nameFont;
    QFont m_buttonFont;
    QColor m_itemTextColour;

    GraphicsWidgetBar *m_topBar = nullptr;
    TextIconButton *m_backButton = nullptr;
    ClockWidget *m_clock = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_content = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    OvListWidget *m_servicesList = nullptr;
    QLabel *m_logo = nullptr;
    QLabel *m_serviceName = nullptr;
    QListWidget *m_dayList = nullptr;
    QTimeEdit *m_startEdit = nullptr;
    QTimeEdit *m_durationEdit = nullptr;
    QTimeEdit *m_endEdit = nullptr;
    QPushButton *m_recordButton = nullptr;
    KineticScroller *m_servicesScroller = nullptr;
    KineticScroller *m_areaScroller = nullptr;
    KineticScroller *m_dayScroller = nullptr;
    QList<QWidget *> m_focusChain;
    bool m_backFocused = false;
    // Until control returns to the event loop after show().
    bool m_openingKey = false;
};
