#pragma once

#include "orvanetv/basic_bar.h"

#include <QAbstractItemView>
#include <QColor>
#include <QFont>
#include <QMutex>
#include <QPointer>
#include <QStyledItemDelegate>

class Action;
class KineticScroller;
class MediaList;
class MediaObject;
class OvListWidget;
class Properties;
class QGraphicsGridLayout;
class QGraphicsPixmapItem;
class QGraphicsProxyWidget;
class QListWidgetItem;
class QMouseEvent;

// Paints one strip tile from its item roles: logo or title, the playing and
// recorded tints, faded unplayable tiles, clip badges and the "$" mark.
class MediaObjectBarDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    MediaObjectBarDelegate();
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The frame around the selected tile, the cursor of keys; width 0 draws none.
    void setFocusFrame(const QColor &colour, int width);

signals:
    // A tile without a logo of its own; once per paint.
    void signal_downloadLogo(int objectId);

private:
    QColor m_focusColour;
    int m_focusWidth = 0;
};

// The horizontal strip of a MediaList's objects (channels, clips,
// recordings) along the bottom of a screen. It follows the list, widens the
// playing tile and reports selection and activation; growing playlists are
// asked for more clips while the tiles do not fill one and a half screens.
class MediaObjectBar : public BasicBar
{
    Q_OBJECT

public:
    enum TileRole {
        ROLE_SHOW_TITLE = Qt::UserRole + 1,
        ROLE_ID = Qt::UserRole + 2,
        ROLE_PLAYING = Qt::UserRole + 3,
        ROLE_LOGO = Qt::UserRole + 4,
        ROLE_TITLE = Qt::UserRole + 5,
        ROLE_ROW_NUMBER = Qt::UserRole + 6,
        ROLE_DURATION = Qt::UserRole + 7,
        ROLE_IS_CLIP = Qt::UserRole + 8,
        ROLE_OWN_LOGO = Qt::UserRole + 9,
        ROLE_PROTECTED = Qt::UserRole + 10,
        ROLE_PLAYABLE = Qt::UserRole + 11,
        ROLE_RECORDED = Qt::UserRole + 12,
        ROLE_CHANNEL_NUMBER = Qt::UserRole + 13
    };
    static constexpr int TILE_TYPE = 1001;

    explicit MediaObjectBar(QGraphicsWidget *parent = nullptr);
    ~MediaObjectBar() override;

    void createLayout();

    // Null empties the strip as clearList does.
    void setMediaList(MediaList *list);
    MediaList *mediaList() const;
    void clearList();
    void stop();
    void start();
    void resume() { start(); }

    void setPlayingObject(MediaList *list, MediaObject *object);
    void clearPlayingMark();
    void selectCurrentObject();
    void selectObject(MediaList *list, MediaObject *object);
    // Selects the object's tile so that ENTER activates it; announces nothing.
    bool chooseObject(MediaList *list, MediaObject *object);
    void selectNext(int n);
    void selectPrevious(int n);
    MediaObject *currentObject();
    MediaObject *activateCurrentItem();
    void handleAction(Action *action);
    void requestMoreContent();
    void setUseTapAndHold(bool on) { tapAndHold = on; }
    bool useTapAndHold() const { return tapAndHold; }
    // One left click selects and activates a tile, as a tap does.
    void setClickActivates(bool on) { clickActivates = on; }
    bool isClickActivating() const { return clickActivates; }

    void setBarGeometry(int width, int sceneHeight) override;
    void hide() override;
    virtual bool listHasFocus();
    virtual void setListFocus(Qt::FocusReason reason);
    // True focuses the list for Qt::OtherFocusReason; false drops its focus.
    void setListFocus(bool focus);

    // For owners and tests that look at the strip.
    OvListWidget *listWidget() const { return list; }
    KineticScroller *kineticScroller() const { return scroller; }
    QGraphicsPixmapItem *leftArrowItem() const { return leftArrow; }
    QGraphicsPixmapItem *rightArrowItem() const { return rightArrow; }
    int selectedRow() const { return selected; }
    int playingRow() const { return playing; }
    bool isStopped() const { return stopped; }
    bool isRequestingMore() const { return requestingMore; }
    MediaObjectBarDelegate *tileDelegate() const { return delegate; }

signals:
    void signal_itemSelected(MediaList *list, MediaObject *object);
    void signal_selectedItemClicked(MediaList *list, MediaObject *object);
    void signal_selectedItemEnterAction(MediaList *list, MediaObject *object);

public slots:
    void slot_listUpdated(MediaList *list);
    void slot_logoUpdated(MediaList *list, MediaObject *object);
    void slot_currentObjectChanged(MediaList *list, MediaObject *object);
    void slot_objectStateChanged(MediaList *list, MediaObject *object);
    void slot_mouseReleased(QMouseEvent *event);
    void slot_itemDoubleClicked(QListWidgetItem *tile);
    void slot_sliderMoved(int value);
    void slot_downloadLogo(int objectId);
    void slot_currentRowChanged(int row);
    void slot_itemSelectionChanged();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    void readThemeSizes();
    void renderArrows();
    // The end arrows at the bar's current ends, vertically centred.
    void placeArrows();
    // The width the tiles show in, between the arrows.
    int tileRoomWidth() const;
    void logPlacement() const;
    void fillList();
    int rowOfId(const QVariant &id) const;
    void logChannelNumbers() const;
    void setItemPlaying(QListWidgetItem *tile, MediaObject *object, bool isPlaying);
    void refreshTile(MediaObject *object);
    void connectList(MediaList *list);
    void disconnectList(MediaList *list);
    // Moves the selection to target; the object to announce, or false.
    bool moveSelection(int target, MediaObject **announced);
    void selectRow(int row, QAbstractItemView::ScrollHint hint);
    void stepSelection(int n, bool forward);
    void selectTile(QListWidgetItem *tile);
    int pageSize() const;

    MediaObjectBarDelegate *delegate;
    OvListWidget *list;
    QGraphicsProxyWidget *proxy;
    QGraphicsGridLayout *grid;
    QGraphicsPixmapItem *leftArrow = nullptr;
    QGraphicsPixmapItem *rightArrow = nullptr;
    KineticScroller *scroller = nullptr;
    qreal sizesScale = 1;
    int itemWidth;
    int itemHeight;
    int imageWidth;
    int imageHeight;
    int playingItemWidth;
    int playingImageWidth;
    int playingImageHeight;
    bool requestingMore = false;
    QFont itemFont;
    QColor itemTextColour;
    QColor playingBackground;
    QMutex mutex;
    Properties *properties;
    QPointer<MediaList> shown;
    QListWidgetItem *currentTile = nullptr;
    int selected = 0;
    int playing = 0;
    bool alwaysShowTitle;
    bool refilling = false;
    bool tapAndHold;
    bool clickActivates = false;
    bool stopped = false;
};
