#pragma once

#include <QColor>
#include <QListWidget>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <functional>

class ClipObject;
class KineticScroller;
class MediaList;
class MediaObject;
class OvListWidget;
class PlaylistDelegate;
class PlaylistObject;
class Properties;
class QMouseEvent;
class TitleWidget;

// One playlist as a vertical list: a title with a busy wheel, one row per
// clip and a closing row that offers more clips or says there are none.
// Mouse input becomes tap and tap-and-hold gestures for the owner; keys
// reach the rows only in the form the owner sends them (text "7" or "6").
class PlaylistWidget : public QWidget
{
    Q_OBJECT

public:
    // Makes the row painter of timers and recordings lists; without one they
    // get the clip painter.
    using DelegateFactory = std::function<PlaylistDelegate *(Properties *)>;
    static void setRecordingsDelegateFactory(DelegateFactory factory);

    explicit PlaylistWidget(QWidget *parent = nullptr);
    ~PlaylistWidget() override;

    void setPlaylist(PlaylistObject *playlist);
    PlaylistObject *playlist() const { return shown; }
    void setMode(int mode);
    int mode() const { return displayMode; }
    void populate();
    void requestMoreContent();
    void setPreviewImage(MediaList *list, MediaObject *object);
    void refreshItems();
    int currentRow() const;
    ClipObject *currentClip();
    ClipObject *findClip(QListWidgetItem *item);

    // Star count 0 to 5 of a rating fraction.
    static int starsForRating(double rating);

    // Row height, written by the owner before the rows are filled.
    int itemHeight = 100;

    // For owners and tests that look inside.
    OvListWidget *listWidget() const { return list; }
    TitleWidget *titleWidget() const { return title; }
    PlaylistDelegate *delegate() const { return painter; }
    KineticScroller *kineticScroller() const { return scroller; }
    bool isLoading() const { return loading; }
    QSize previewSize() const { return preview; }
    Properties *themeProperties() const { return properties; }

signals:
    void signal_tapGesture(MediaObject *object);
    void signal_tapAndHoldGesture(MediaList *list, MediaObject *object, QRectF rect, PlaylistWidget *widget);
    void signal_selected(QWidget *widget);
    void signal_mousePressed(QMouseEvent *event);
    void signal_mouseReleased(QMouseEvent *event);
    void signal_mouseMoved(QMouseEvent *event);

public slots:
    void slot_currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous);
    void slot_mousePressed(QMouseEvent *event);
    void slot_mouseReleased(QMouseEvent *event);
    void slot_mouseMoved(QMouseEvent *event);
    void slot_mouseReleased_title(QMouseEvent *event);
    void slot_downloadLogo(int clipId, const QSize &size);
    void slot_logoUpdated(MediaList *list, MediaObject *object);
    void slot_sliderMoved(int value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createDelegate();
    void applyTheme(int argument);
    void moveUp(int n);
    void moveDown(int n);
    void restoreCurrentRow();
    QPixmap previewOf(MediaObject *object);
    static bool isClosingRow(QListWidgetItem *item);

    Properties *properties = nullptr;
    PlaylistObject *shown = nullptr;
    PlaylistDelegate *painter = nullptr;
    int themeArgument = 0;
    int displayMode = 1;
    TitleWidget *title;
    OvListWidget *list;
    KineticScroller *scroller;
    QColor separatorColour;
    int itemWidth = 50;
    int current = 0;
    bool loading = false;
    QSize preview{-1, -1};
};
