/*
 * Shows one playlist as a title above a list of rows, and turns mouse and focus events on them
 * into signals. setPlaylist() binds the playlist, picks the row painter and marks the title busy;
 * populate() must follow to build the rows and end the busy state. Rows carry clip ids rather than
 * pointers, so clicks and logo updates go back through the playlist to find their clip. The member
 * current remembers a row across rebuilds and focus changes, while loading blocks a second fetch
 * until populate() has run.
 */
#include "orvanetv/playlist_widget.h"

#include "orvanetv/clip_item_delegate.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/log.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/properties.h"
#include "orvanetv/rec_view_item_delegate.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

using Roles = ClipItemDelegate;

// One factory serves all widgets: the function-local static is built on first use and handed out
// by reference, so setRecordingsDelegateFactory() can replace it. A widget picks up the
// replacement the next time its createDelegate() runs; painters already made stay.
PlaylistWidget::DelegateFactory &recordingsFactory()
{
    // Recordings and timers are painted like the recordings screen's cells.
    static PlaylistWidget::DelegateFactory factory = [](Properties *properties) -> PlaylistDelegate * {
        return new RecViewItemDelegate(properties);
    };
    return factory;
}

// properties must not be null here; createDelegate() sets it before applyTheme() reads the first
// key.
QString themeText(Properties *properties, const char *key, const char *fallback)
{
    return QString::fromStdString(properties->getString(key, fallback));
}

} // namespace

void PlaylistWidget::setRecordingsDelegateFactory(DelegateFactory factory)
{
    // An empty function is accepted too: createDelegate() then sends timers and recordings through
    // its other branch, with that branch's theme file.
    recordingsFactory() = std::move(factory);
}

// title and list get their parent from addWidget(); scroller is given none here and lives until
// the destructor deletes it.
PlaylistWidget::PlaylistWidget(QWidget *parent)
    : QWidget(parent)
    , title(new TitleWidget)
    , list(new OvListWidget)
    , scroller(new KineticScroller)
{
    scroller->setPassThrough(true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // The rows do not paint their whole rectangle: the list's viewport must
    // be cleared before they paint, or a repainted row keeps its old text.
    setFocusProxy(list);
    setFocusPolicy(Qt::StrongFocus);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(title);
    box->addWidget(list);
    // Key and focus events of the list reach eventFilter() before the list itself sees them.
    list->installEventFilter(this);
    connect(list, &QListWidget::currentItemChanged, this, &PlaylistWidget::slot_currentItemChanged);
    connect(list, &OvListWidget::signal_mousePressed, this, &PlaylistWidget::slot_mousePressed);
    connect(list, &OvListWidget::signal_mouseReleased, this, &PlaylistWidget::slot_mouseReleased);
    connect(list, &OvListWidget::signal_mouseMoved, this, &PlaylistWidget::slot_mouseMoved);
    connect(title, &TitleWidget::signal_mouseReleased, this, &PlaylistWidget::slot_mouseReleased_title);
}

PlaylistWidget::~PlaylistWidget()
{
    if (painter)
        disconnect(painter, nullptr, this, nullptr);
    // The order matters: the scroller lets go of the list and the event filter is removed while
    // the list still exists, so deleting the list cannot send a focus event back into
    // eventFilter(). The painter is deleted after the list that draws with it, and by hand,
    // because setItemDelegate() takes no ownership.
    scroller->removeScrollArea();
    list->removeEventFilter(this);
    delete title;
    delete list;
    delete scroller;
    delete painter;
}

// --- binding and theme -------------------------------------------------------------

void PlaylistWidget::setPlaylist(PlaylistObject *playlist)
{
    // Dropping the old connection first also covers binding the same playlist twice, which would
    // otherwise run slot_logoUpdated() twice for one logo.
    if (shown)
        disconnect(shown, &MediaList::signal_logoUpdated, this, &PlaylistWidget::slot_logoUpdated);
    // A null playlist is stored as well: title, rows and painter stay as they were, while
    // populate() and requestMoreContent() return early until a playlist is bound.
    shown = playlist;
    if (!playlist) {
        ORVANE_ERROR("setPlaylist() - invalid playlist");
        return;
    }
    // Needs shown to be set, because the playlist's role decides which painter is made.
    createDelegate();
    connect(playlist, &MediaList::signal_logoUpdated, this, &PlaylistWidget::slot_logoUpdated);
    title->setText(playlist->getTitle());
    title->setBusy(true);
}

void PlaylistWidget::createDelegate()
{
    const int role = shown->role;
    PlaylistDelegate *made = nullptr;
    const bool recordings = role == PlaylistObject::ROLE_TIMERS || role == PlaylistObject::ROLE_RECORDINGS;
    if (recordings && recordingsFactory()) {
        properties = ThemeHandler::instance()->getProperties(QStringLiteral("recordings.properties"));
        made = recordingsFactory()(properties);
    } else {
        properties = ThemeHandler::instance()->getProperties(QStringLiteral("mmg.properties"));
        // Roles without a painter of their own keep the one they have, or
        // get the clip painter: the list never runs without one.
        const bool clipRole = role >= PlaylistObject::ROLE_DEFAULT && role <= PlaylistObject::ROLE_CATALOGUE_ORDER;
        // A clip role gets a fresh painter. Another role keeps the present one if that is a
        // ClipItemDelegate; a painter of a different kind, left over from an earlier playlist, is
        // replaced.
        if (clipRole || !painter || !qobject_cast<ClipItemDelegate *>(painter)) {
            auto *clips = new ClipItemDelegate(properties);
            connect(clips, &ClipItemDelegate::signal_downloadLogo, this, &PlaylistWidget::slot_downloadLogo);
            made = clips;
        }
    }
    // made is null when the present painter is kept or the factory returned nothing; the new theme
    // is then applied to the old painter.
    if (made) {
        made->setMode(displayMode);
        PlaylistDelegate *old = painter;
        painter = made;
        // The list is switched over before the old painter is deleted, so it is not left drawing
        // with a destroyed delegate.
        list->setItemDelegate(painter);
        delete old;
    }
    applyTheme(0);
}

// Can run again with another argument, but needs the properties that createDelegate() has chosen.
void PlaylistWidget::applyTheme(int argument)
{
    themeArgument = argument;
    separatorColour = ScreenGeometryUtils::parseColor(themeText(properties, "top-bottom-separator-line-color", "cecece"),
                                                      QColor(0xce, 0xce, 0xce));
    const QFont titleFont =
        ScreenGeometryUtils::parseFont(themeText(properties, "playlist-name-text-font", "Arial, 20, 0, 0;"), true);
    const QColor titleColour = ScreenGeometryUtils::parseColor(
        themeText(properties, "playlist-name-text-font-color", "E6E6E6"), QColor(0xe6, 0xe6, 0xe6));
    if (painter)
        painter->loadTheme(themeArgument);

    title->setFont(titleFont);
    title->textColor = titleColour;
    title->setLineColor(separatorColour);
    // Equal minimum and maximum pin the title's height, which leaves the remaining room to the
    // list.
    const int titleHeight = properties->getInt("title-height", 60);
    title->setMinimumHeight(titleHeight);
    title->setMaximumHeight(titleHeight);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    list->setObjectName(QStringLiteral("PlaylistWidget-ListWidget"));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is hidden but still holds the scroll position, and slot_sliderMoved() compares
    // against its maximum.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With auto scroll off, a change of the current row does not move the view by itself; moveUp()
    // and moveDown() call scrollToItem() for that.
    list->setAutoScroll(false);
    list->setItemDelegate(painter);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    scroller->setScrollArea(list);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
}

void PlaylistWidget::setMode(int mode)
{
    // Stored even without a painter, so that createDelegate() can pass it on to the next one.
    displayMode = mode;
    if (painter)
        painter->setMode(mode);
}

// --- rows -------------------------------------------------------------------------

int PlaylistWidget::starsForRating(double rating)
{
    // Maps a rating to stars in steps of 20 hundredths: 0.5 gives 50, 50 / 20 is 2, and adding 1
    // makes 3 stars. A rating of zero already earns one star, -0.01 and lower give none, and 0.8
    // and above give five.
    const int p = static_cast<int>(rating * 100);
    if (p < 0)
        return 0;
    if (p >= 80)
        return 5;
    return p / 20 + 1;
}

QPixmap PlaylistWidget::previewOf(MediaObject *object)
{
    // A negative width or height means that no usable preview box is known; slot_downloadLogo()
    // stores the box when the painter reports it. Callers read the null pixmap as "no picture
    // yet".
    if (preview.width() < 0 || preview.height() < 0 || !shown)
        return QPixmap();
    const QPixmap logo = shown->getScaledLogo(object, 0, 0);
    if (logo.isNull())
        return QPixmap();
    // Fits the logo inside the box without distortion: 1280 x 720 into 160 x 160 gives 160 x 90.
    return logo.scaled(preview, Qt::KeepAspectRatio, Qt::FastTransformation);
}

void PlaylistWidget::populate()
{
    if (!shown) {
        ORVANE_ERROR("populate() - playlist not set");
        return;
    }
    const QVector<MediaObject *> objects = shown->snapshot();
    if (!shown->getObjects()) {
        ORVANE_ERROR("populate() - invalid clip list");
        return;
    }
    // Clearing the list drops its current item. Unblocked, that would reach
    // slot_currentItemChanged() and overwrite current before restoreCurrentRow() can use it.
    list->blockSignals(true);
    blockSignals(true);
    list->clear();
    MediaObject *cur = shown->getCurrentObject();
    const int playlistId = shown->getAvContent() ? shown->getId() : -1;
    const QSize rowSize(itemWidth, itemHeight);
    for (int i = 0; i < objects.size(); ++i) {
        // An object that is not a clip gets no row, but the numbering below follows the snapshot
        // index: if the second of three objects is skipped, the rows are numbered 1 and 3.
        auto *clip = qobject_cast<ClipObject *>(objects[i]);
        if (!clip) {
            ORVANE_ERROR("populate() -%s, Clip was NULL", qPrintable(shown->getTitle()));
            continue;
        }
        auto *row = new QListWidgetItem;
        row->setSizeHint(rowSize);
        row->setData(Roles::ROLE_TITLE, clip->getTitle());
        row->setData(Roles::ROLE_DESCRIPTION, clip->getDescription());
        row->setData(Roles::ROLE_DURATION, clip->getDuration());
        // This id is the row's link to its clip: findClip() and setPreviewImage() both match on
        // it.
        row->setData(Roles::ROLE_ID, clip->getId());
        row->setData(Roles::ROLE_STARS, starsForRating(clip->getRating()));
        // May still be empty at this point; setPreviewImage() fills it in once the logo and the
        // box size are known.
        row->setData(Roles::ROLE_PREVIEW, previewOf(clip));
        row->setData(Roles::ROLE_PLAYLIST_ID, playlistId);
        row->setData(Roles::ROLE_UPLOADER, clip->getUploader());
        row->setData(Roles::ROLE_ROW_NUMBER, i + 1);
        row->setData(Roles::ROLE_RECOMMENDATIONS, clip->getRecommendationsCount());
        QPixmap fallback = shown->getScaledDefaultLogo(clip, 0, 0);
        if (fallback.width() < 1 || fallback.height() < 1)
            fallback = shown->getScaledDefaultLogo(clip, 32, 32);
        row->setData(Roles::ROLE_LOGO, fallback);
        row->setData(Roles::ROLE_TAP_FOR_MORE, false);
        row->setData(Roles::ROLE_NO_MORE, false);
        row->setData(Roles::ROLE_PLAYING, clip == cur);
        list->addItem(row);
    }
    const int count = shown->count();
    // With a fetch limit of 50, 30 clips and more on offer give a "tap for more" row, and 50 clips
    // give a "no more" row. 30 clips with nothing more on offer get no closing row at all.
    const bool more = shown->hasMoreContent() && count < shown->getFetchLimit();
    const bool noMore = !more && count >= shown->getFetchLimit();
    if (more || noMore) {
        // The closing row carries no clip id, so code that reads ROLE_ID has to test
        // isClosingRow() first.
        auto *closing = new QListWidgetItem;
        closing->setSizeHint(rowSize);
        closing->setData(Roles::ROLE_TAP_FOR_MORE, more);
        closing->setData(Roles::ROLE_NO_MORE, noMore);
        closing->setData(Roles::ROLE_PLAYING, false);
        list->addItem(closing);
    }
    list->blockSignals(false);
    blockSignals(false);
    // Runs before loading is cleared: after a fetch, slot_currentItemChanged() therefore ignores
    // the row change made here and leaves current alone.
    restoreCurrentRow();
    loading = false;
    title->setBusy(false);
    title->update();
}

void PlaylistWidget::restoreCurrentRow()
{
    // hasFocus() follows the focus proxy, so it is true when the inner list has the focus. Without
    // focus no row is highlighted, but current is kept for the FocusIn case in eventFilter().
    if (hasFocus()) {
        list->setCurrentRow(current);
        if (isVisible())
            list->update();
    } else {
        list->clearSelection();
    }
}

void PlaylistWidget::refreshItems()
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setData(Roles::ROLE_PLAYING, false);
    restoreCurrentRow();
}

// Reached from the "tap for more" row and from scrolling to the end, so it may be called
// repeatedly and filters by itself. With a limit of 50, 49 clips and the closing row make 50 rows,
// yet another fetch is still allowed.
void PlaylistWidget::requestMoreContent()
{
    // Clips are counted, not rows: the closing row offering more must not
    // itself use up the last place below the limit.
    if (loading || !shown || shown->count() >= shown->getFetchLimit() || !shown->hasMoreContent() ||
        shown->role == PlaylistObject::ROLE_TIMERS || shown->role == PlaylistObject::ROLE_RECORDINGS)
        return;
    shown->setUpdatePending(true);
    title->setBusy(true);
    title->update();
    // Set before fetchClips(), so that a populate() run from within the fetch can clear it. Set
    // afterwards, it would stay true and block later requests.
    loading = true;
    shown->fetchClips();
}

void PlaylistWidget::setPreviewImage(MediaList *, MediaObject *object)
{
    if (!object) {
        ORVANE_ERROR("setPreviewImage() - invalid clip");
        return;
    }
    const int id = object->getId();
    // Only the matching rows change; the others and the current row stay.
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *row = list->item(i);
        // On a closing row toInt() turns the missing id into 0, which could match a clip with id
        // 0, hence the first test. The loop does not stop at a match, as more than one row may
        // carry the same id.
        if (!isClosingRow(row) && row->data(Roles::ROLE_ID).toInt() == id)
            row->setData(Roles::ROLE_PREVIEW, previewOf(object));
    }
    if (!hasFocus()) {
        list->clearSelection();
        update();
    }
}

void PlaylistWidget::slot_logoUpdated(MediaList *target, MediaObject *object)
{
    setPreviewImage(target, object);
}

// The painter reports its preview box here and thereby asks for the clip's logo. A logo already at
// hand goes into the row at once; otherwise loadLogo() is called and the row is filled when
// signal_logoUpdated arrives.
void PlaylistWidget::slot_downloadLogo(int clipId, const QSize &size)
{
    preview = size;
    if (!shown)
        return;
    auto *clip = qobject_cast<ClipObject *>(shown->findById(clipId));
    if (!clip)
        return;
    // A picture the clip already holds only needed the box to be known.
    if (!previewOf(clip).isNull())
        setPreviewImage(shown, clip);
    else
        clip->loadLogo();
}

int PlaylistWidget::currentRow() const { return list->currentRow(); }

// Gives null for a closing row as well as for a list without a current item, so callers must test
// the result.
ClipObject *PlaylistWidget::currentClip()
{
    QListWidgetItem *item = list->currentItem();
    return item ? findClip(item) : nullptr;
}

ClipObject *PlaylistWidget::findClip(QListWidgetItem *item)
{
    if (!item) {
        ORVANE_ERROR("findClip() - invalid list item");
        return nullptr;
    }
    if (!shown || isClosingRow(item))
        return nullptr;
    // The cast turns an object of another type into null, the same answer as for a closing row.
    return qobject_cast<ClipObject *>(shown->findById(item->data(Roles::ROLE_ID).toInt()));
}

bool PlaylistWidget::isClosingRow(QListWidgetItem *item)
{
    return item->data(Roles::ROLE_TAP_FOR_MORE).toBool() || item->data(Roles::ROLE_NO_MORE).toBool();
}

// --- mouse and keys ---------------------------------------------------------------

void PlaylistWidget::slot_mousePressed(QMouseEvent *event)
{
    // A press on empty space leaves the selection as it is, but the event is still passed on
    // below.
    if (QListWidgetItem *row = list->itemAt(event->pos())) {
        current = list->row(row);
        list->setCurrentItem(row);
        emit signal_selected(this);
    }
    emit signal_mousePressed(event);
}

void PlaylistWidget::slot_mouseReleased(QMouseEvent *event)
{
    ORVANE_DEBUG("slot_mouseReleased");
    QListWidgetItem *row = list->itemAt(event->pos());
    if (event->button() == Qt::LeftButton) {
        ORVANE_DEBUG("LeftButton");
        // The press made its row the current one, so this test drops a release that ends on a
        // different row.
        if (row && row == list->currentItem()) {
            current = list->row(row);
            // A "no more" row falls through to findClip(), which returns null for it, so tapping
            // it emits no gesture.
            if (row->data(Roles::ROLE_TAP_FOR_MORE).toBool()) {
                requestMoreContent();
            } else if (ClipObject *clip = findClip(row)) {
                emit signal_tapGesture(clip);
            }
        }
    } else if (event->button() == Qt::RightButton) {
        ORVANE_DEBUG("RightButton");
        // The row under a right click is made current before the gesture goes out, so receivers
        // find the selection already in place.
        if (row && !isClosingRow(row)) {
            current = list->row(row);
            list->setCurrentItem(row);
            emit signal_selected(this);
            if (ClipObject *clip = findClip(row))
                emit signal_tapAndHoldGesture(shown, clip, QRectF(list->visualItemRect(row)), this);
        }
    }
    emit signal_mouseReleased(event);
}

void PlaylistWidget::slot_mouseMoved(QMouseEvent *event)
{
    // While the scroller reports an upward drag, moves are not passed on to receivers.
    if (!scroller->isUpwardDrag())
        emit signal_mouseMoved(event);
}

void PlaylistWidget::slot_mouseReleased_title(QMouseEvent *)
{
    emit signal_selected(this);
    // The title sends the playlist itself through the signal that rows use for their clips, except
    // when the playlist is empty.
    if (shown && shown->count() > 0)
        emit signal_tapGesture(shown);
}

void PlaylistWidget::slot_currentItemChanged(QListWidgetItem *now, QListWidgetItem *)
{
    // During a fetch the remembered row is kept and the change is merely logged.
    // slot_mousePressed() sets current itself, so a click counts even then.
    if (!loading) {
        current = list->row(now);
        return;
    }
    ORVANE_WARNING("slot_currentItemChanged() - is loading content: %s",
                   shown ? qPrintable(shown->getTitle()) : "");
}

void PlaylistWidget::slot_sliderMoved(int value)
{
    // A list too short to scroll has a maximum of 0, so a value of 0 already counts as the end.
    // Repeated hits are absorbed by the checks in requestMoreContent().
    if (value == list->verticalScrollBar()->maximum())
        requestMoreContent();
}

void PlaylistWidget::moveDown(int n)
{
    // A step past the end is dropped, not shortened: with 10 rows, 5 down from row 7 would be row
    // 12, so current keeps its value. In an empty list item() returns null and nothing scrolls.
    const int row = list->currentRow() + n;
    if (row < list->count())
        current = row;
    if (QListWidgetItem *item = list->item(current))
        list->scrollToItem(item, QAbstractItemView::PositionAtCenter);
}

void PlaylistWidget::moveUp(int n)
{
    // As in moveDown(), a step too far is dropped: 5 up from row 3 would be -2, so current stays.
    const int row = list->currentRow() - n;
    if (row >= 0)
        current = row;
    if (QListWidgetItem *item = list->item(current))
        list->scrollToItem(item, QAbstractItemView::PositionAtCenter);
}

bool PlaylistWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != list)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->text() != QLatin1String("7") && key->text() != QLatin1String("6"))
            return true;
        switch (key->key()) {
        case Qt::Key_Up:
            moveUp(1);
            break;
        case Qt::Key_Down:
            moveDown(1);
            break;
        case Qt::Key_PageUp:
            moveUp(5);
            break;
        case Qt::Key_PageDown:
            moveDown(5);
            break;
        default:
            break;
        }
        return false;
    }
    // This removes the highlight and stops a scroll still in motion; current keeps the row for the
    // next FocusIn. Returning false lets the list handle the event too.
    case QEvent::FocusOut:
        list->clearSelection();
        scroller->stop();
        update();
        return false;
    // Puts the highlight back on the remembered row before receivers hear of the selection.
    case QEvent::FocusIn:
        list->setCurrentRow(current);
        emit signal_selected(this);
        return false;
    default:
        return false;
    }
}

void PlaylistWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    title->resize(width(), title->height());
    list->setMinimumWidth(width());
    // Keeps the minimum from going negative when the widget is lower than its title: height 40
    // with a title of 60 gives 0.
    list->setMinimumHeight(qMax(0, height() - title->height()));
}
