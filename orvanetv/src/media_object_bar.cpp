/*
 * Shows a media list as a horizontal strip of tiles between two arrows. fillList() and
 * setItemPlaying() copy an object's data into item roles, and the delegate paints from those roles
 * without touching the object. List signals lead to a refill or to a refresh of single tiles,
 * while keys, mouse and wheel move the selection and activate tiles. The selected row, the tile
 * chosen for activation and the playing row are tracked separately. Arrows and scroller exist only
 * after createLayout(), which is why other methods test them for null.
 */
#include "orvanetv/media_object_bar.h"

#include "orvanetv/action.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include <QFontMetrics>
#include <QGraphicsGridLayout>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneWheelEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// Used for the picture, title and badges of content that cannot be played.
const qreal kFadedOpacity = 0.17;
const int kWheelStep = 100;

// Theme files give sizes at the base scale. The fallback goes through the same scaling, so it must
// be given at the base scale as well.
int themePixels(Properties *properties, const char *key, int fallback)
{
    return static_cast<int>(ScreenGeometryUtils::scaled(properties->getInt(key, fallback)));
}

QString themeText(Properties *properties, const char *key, const char *fallback)
{
    return QString::fromStdString(properties->getString(key, fallback));
}

} // namespace

// ---------------------------------------------------------------------------
// Tile painter

MediaObjectBarDelegate::MediaObjectBarDelegate()
    : QStyledItemDelegate(nullptr)
{
}

// A width of zero, or a negative one that is raised to zero, turns the frame off in paint().
void MediaObjectBarDelegate::setFocusFrame(const QColor &colour, int width)
{
    m_focusColour = colour;
    m_focusWidth = qMax(0, width);
}

// Paints in layers, later ones covering earlier ones: base item, playing and recorded tints, logo,
// title, clip badges, channel number, protection mark and focus frame. Opacity is set back to 1
// after a faded layer so that it does not leak into the next one.
void MediaObjectBarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    using R = MediaObjectBar;
    const QRect r = option.rect;
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere;
    const bool playable = index.data(R::ROLE_PLAYABLE).toBool();
    const bool showTitle = index.data(R::ROLE_SHOW_TITLE).toBool();
    const QString title = index.data(R::ROLE_TITLE).toString();
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    const QFontMetrics fm(font);

    painter->save();
    QStyledItemDelegate::paint(painter, option, index);

    if (index.data(R::ROLE_PLAYING).toBool())
        painter->fillRect(r, index.data(Qt::BackgroundRole).value<QBrush>());
    // The tint is translucent and lies over the playing background, so both states remain visible
    // on one tile.
    if (index.data(R::ROLE_RECORDED).toBool())
        painter->fillRect(r, QColor(255, 0, 0, 135));

    const QPixmap logo = index.data(R::ROLE_LOGO).value<QPixmap>();
    const bool hasLogo = !logo.isNull();
    // Centres the logo in the tile. For a 110x80 tile at the origin and a 100x56 logo the box
    // starts at (5, 12). The size is capped at the tile's, so a larger logo is squeezed to fit.
    QRect box(r.x() + (r.width() / 2 - logo.width() / 2), r.y() + (r.height() / 2 - logo.height() / 2),
              qMin(logo.width(), r.width()), qMin(logo.height(), r.height()));
    bool logoAtTop = false;
    QRect titleArea;
    if (hasLogo && showTitle) {
        const QRect below(QPoint(r.x(), box.bottom() + 1), r.bottomRight());
        const QRect tb = fm.boundingRect(below, flags, title);
        // Centres logo and title as one block. In the 80 pixel tile, a 56 pixel logo and a title
        // measured at 15 give 40 - 35.5, cut to a top of 4.
        const int newTop = static_cast<int>(r.y() + r.height() / 2 - (logo.height() + tb.height()) * 0.5);
        if (newTop > r.y() && logo.height() + tb.height() < r.height()) {
            box.moveTop(newTop);
        } else {
            // Both do not fit together, so the logo goes to the top edge and the title is placed
            // from the bottom further down.
            box.moveTop(r.y());
            logoAtTop = true;
        }
    }
    if (hasLogo) {
        if (!playable)
            painter->setOpacity(kFadedOpacity);
        painter->drawPixmap(box, logo);
        painter->setOpacity(1);
    }
    // A tile without its own logo asks for it when it is painted, so logos are requested for tiles
    // that come into view. Painting is const and the signal is not, hence the cast.
    if (!index.data(R::ROLE_OWN_LOGO).toBool())
        emit const_cast<MediaObjectBarDelegate *>(this)->signal_downloadLogo(index.data(R::ROLE_ID).toInt());

    // Without a logo the title is drawn even if it was not asked for; otherwise the tile would be
    // blank.
    if (showTitle || !hasLogo) {
        titleArea = r;
        if (hasLogo) {
            titleArea.setTop(box.top() + logo.height());
            if (logoAtTop) {
                const QRect below(QPoint(r.x(), box.top() + logo.height()), r.bottomRight());
                const QRect tb2 = fm.boundingRect(below, flags, title);
                // Measured from the lower edge with 10 pixels to spare, so a tall title runs over
                // the logo: 30 pixels of text in an 80 pixel tile start at 40, while a 56 pixel
                // logo ends at 56.
                titleArea = QRect(QPoint(tb2.left(), r.y() + r.height() - tb2.height() - 10), tb2.bottomRight());
            }
        }
        const QBrush textBrush = index.data(Qt::ForegroundRole).value<QBrush>();
        painter->setBrush(textBrush);
        painter->setPen(QPen(textBrush, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setFont(font);
        if (!playable)
            painter->setOpacity(kFadedOpacity);
        painter->drawText(titleArea, flags, title);
        painter->setOpacity(1);
    }

    // The badges sit on the corners of the logo box. setItemPlaying() turns the title on for tiles
    // without their own logo, so a tile that gets here has a picture to carry them.
    if (index.data(R::ROLE_IS_CLIP).toBool() && !showTitle) {
        painter->setFont(font);
        painter->setPen(Qt::white);
        const QString number = QString::number(index.data(R::ROLE_ROW_NUMBER).toInt());
        const QRect numberBox(box.topLeft(), QSize(fm.horizontalAdvance(number), fm.height()));
        painter->fillRect(numberBox, Qt::black);
        painter->drawText(numberBox, Qt::AlignHCenter | Qt::AlignVCenter, number);
        const QString duration = index.data(R::ROLE_DURATION).toString();
        // Content without a known duration has an empty string here and gets no box.
        if (!duration.isEmpty()) {
            const int width = fm.horizontalAdvance(duration);
            const QRect durationBox(box.left() + box.width() - width, box.top() + box.height() - fm.height(), width,
                                    fm.height());
            painter->fillRect(durationBox, Qt::black);
            painter->drawText(durationBox, Qt::AlignHCenter | Qt::AlignVCenter, duration);
        }
    }

    // Tiles that are not services lack this role, which reads as 0 and draws no number.
    const int channelNumber = index.data(R::ROLE_CHANNEL_NUMBER).toInt();
    if (channelNumber > 0) {
        // The broadcaster's number in the top left corner, scrambled or not.
        const QString number = QString::number(channelNumber);
        const QRect numberBox(r.topLeft() + QPoint(2, 2), QSize(fm.horizontalAdvance(number) + 4, fm.height()));
        painter->setOpacity(playable ? 1.0 : kFadedOpacity);
        painter->fillRect(numberBox, QColor(0, 0, 0, 160));
        painter->setPen(Qt::white);
        painter->setFont(font);
        painter->drawText(numberBox, Qt::AlignHCenter | Qt::AlignVCenter, number);
        painter->setOpacity(1);
    }

    if (index.data(R::ROLE_PROTECTED).toBool()) {
        const QString mark = QStringLiteral("$");
        // A disc round the mark at the logo's top right, kept inside the tile.
        const int diameter = qMin(qMax(fm.horizontalAdvance(mark), fm.height()) + qMax(2, fm.height() / 4),
                                  qMin(r.width(), r.height()));
        QRect disc(0, 0, diameter, diameter);
        disc.moveTopRight(hasLogo ? box.topRight() : r.topRight());
        // The logo's corner may lie too near the tile's edge. In a tile of rows 0 to 79, a disc of
        // 20 may start at row 60 at the lowest.
        disc.moveTop(qBound(r.top(), disc.top(), r.bottom() - diameter + 1));
        disc.moveRight(qBound(r.left() + diameter - 1, disc.right(), r.right()));
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 50));
        painter->drawEllipse(disc);
        painter->setPen(Qt::white);
        painter->setFont(font);
        if (!playable)
            painter->setOpacity(kFadedOpacity);
        painter->drawText(disc, Qt::AlignCenter, mark);
        painter->setOpacity(1);
    }
    if ((option.state & QStyle::State_Selected) && m_focusWidth > 0) {
        const int half = m_focusWidth / 2;
        painter->setOpacity(1);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(m_focusColour, m_focusWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        // The pen is centred on the rectangle's outline, so the outline is moved inwards to keep
        // the stroke inside the tile. With width 3 it moves 1 pixel at the left and top and 2 at
        // the right and bottom, because drawRect() puts those lines one pixel further out.
        painter->drawRect(r.adjusted(half, half, -half - (m_focusWidth % 2), -half - (m_focusWidth % 2)));
    }
    painter->restore();
}

// ---------------------------------------------------------------------------
// Strip

MediaObjectBar::MediaObjectBar(QGraphicsWidget *parent)
    : BasicBar(parent)
    , delegate(new MediaObjectBarDelegate)
    , properties(ThemeHandler::instance()->getProperties(QStringLiteral("mediaobjectbar.properties")))
{
    setFocusPolicy(Qt::NoFocus);
    setBottomAligned(true);
    connect(delegate, &MediaObjectBarDelegate::signal_downloadLogo, this, &MediaObjectBar::slot_downloadLogo);

    Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    tapAndHold = general->getInt("use_tap_and_hold_mediabar", 0) == 1;
    alwaysShowTitle = properties->getBool("always-show-title", false);
    // Reads the frame settings into the delegate as well, so the delegate has to exist by now.
    readThemeSizes();
    itemTextColour = ScreenGeometryUtils::parseColor(themeText(properties, "item-text-color", "FFFFFF"), Qt::white);
    playingBackground =
        ScreenGeometryUtils::parseColorWithAlpha(themeText(properties, "item-playing-bg-color", "4C8AA57D"));

    // Grid, list and proxy are made here but joined to the bar in createLayout(); until then the
    // destructor has to free them itself.
    grid = new QGraphicsGridLayout;
    list = new OvListWidget;
    list->setObjectName(QStringLiteral("MediaObjectBar-ListWidget"));
    proxy = new QGraphicsProxyWidget;
    proxy->setAttribute(Qt::WA_OpaquePaintEvent, true);
    proxy->setWidget(list);
}

// Tile, picture and font sizes at the current scale.
void MediaObjectBar::readThemeSizes()
{
    // Remembered so that setBarGeometry() can tell whether the sizes below still fit the current
    // scale.
    sizesScale = ScreenGeometryUtils::scaleFactor();
    itemWidth = themePixels(properties, "list-item-width", 110);
    delegate->setFocusFrame(ScreenGeometryUtils::parseColor(themeText(properties, "item-focus-frame-color", "2A9D8F"),
                                                            QColor(0x2A, 0x9D, 0x8F)),
                            themePixels(properties, "item-focus-frame-width", 3));
    itemHeight = themePixels(properties, "list-item-height", 80);
    imageWidth = themePixels(properties, "list-image-width", 100);
    imageHeight = themePixels(properties, "list-image-height", 56);
    playingItemWidth = themePixels(properties, "list-playing-item-width", 150);
    playingImageWidth = themePixels(properties, "list-playing-image-width", 125);
    playingImageHeight = themePixels(properties, "list-playing-image-height", 80);
    itemFont = ScreenGeometryUtils::parseFont(themeText(properties, "item-font", "Arial, 12, 0, 0;"), true);
}

MediaObjectBar::~MediaObjectBar()
{
    // Done first, so that no list signal reaches a bar that is already being taken apart.
    if (shown)
        disconnectList(shown);
    if (scroller) {
        // The scroller lets go of the list before either of them is deleted.
        scroller->removeScrollArea();
        delete scroller;
    }
    if (layout() == grid) {
        // The bar owns its layout and, through it, the proxy.
        delete list;
    } else {
        // createLayout() has not run, so nothing else owns these two. Deleting the proxy also
        // deletes the list embedded in it.
        delete grid;
        delete proxy;
    }
    // A view does not own its delegate. It is freed last, when the list that uses it is gone.
    delete delegate;
}

void MediaObjectBar::createLayout()
{
    ORVANE_DEBUG("MediaObjectBar::createLayout");
    setContentsMargins(0, 0, 0, 0);
    setBorderLineVisible(true);
    proxy->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);

    leftArrow = new QGraphicsPixmapItem(this);
    rightArrow = new QGraphicsPixmapItem(this);

    list->setMaximumHeight(itemHeight);
    list->setFlow(QListView::LeftToRight);
    list->setViewMode(QListView::IconMode);
    // Icon mode switches on free movement and wrapping unless they are set explicitly. Both are
    // set here to keep the tiles in one fixed row.
    list->setMovement(QListView::Static);
    list->setWrapping(false);
    list->setSelectionBehavior(QAbstractItemView::SelectItems);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setWordWrap(true);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Scrolling is left to selectRow() and the kinetic scroller.
    list->setAutoScroll(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setLayoutMode(QListView::Batched);
    list->setFocusPolicy(Qt::NoFocus);
    list->setContentsMargins(0, 0, 0, 0);
    proxy->setContentsMargins(0, 0, 0, 0);
    list->setAutoFillBackground(false);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setItemDelegate(delegate);

    leftArrow->hide();
    rightArrow->hide();
    // Raised above the proxy, so that the list does not cover the arrows.
    leftArrow->setZValue(1);
    rightArrow->setZValue(1);

    connect(list, &OvListWidget::signal_mouseReleased, this, &MediaObjectBar::slot_mouseReleased);
    connect(list, &QListWidget::itemDoubleClicked, this, &MediaObjectBar::slot_itemDoubleClicked);
    // Keeps the arrows in step with the scroll position and asks for more content at the right
    // end.
    connect(list->horizontalScrollBar(), &QScrollBar::valueChanged, this, &MediaObjectBar::slot_sliderMoved);

    scroller = new KineticScroller;
    scroller->setScrollArea(list);

    // The arrows must have their pictures before the layout is activated, since their widths
    // become the grid's side margins.
    renderArrows();
    grid->addItem(proxy, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
    setLayout(grid);
    grid->invalidate();
    grid->activate();
}

// --- binding ---------------------------------------------------------------

void MediaObjectBar::renderArrows()
{
    const QString svg =
        VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
        QStringLiteral("icons/icons.svg");
    const qreal scale = ScreenGeometryUtils::iconScale();
    const auto arrow = [&svg, scale](const QString &id) { return SvgTool::instance()->renderElement(svg, id, scale); };
    leftArrow->setPixmap(arrow(QStringLiteral("icon_arrow_left")));
    rightArrow->setPixmap(arrow(QStringLiteral("icon_arrow_right")));
    // The tiles run between the arrows, never under them.
    grid->setContentsMargins(leftArrow->boundingRect().width(), 0, rightArrow->boundingRect().width(), 0);
    placeArrows();
}

// Width left for tiles between the arrows: a bar 1280 wide with two arrows of 30 leaves 1220.
// Before createLayout() there are no arrows, and the whole width counts.
int MediaObjectBar::tileRoomWidth() const
{
    const qreal arrows = leftArrow && rightArrow
                             ? leftArrow->boundingRect().width() + rightArrow->boundingRect().width()
                             : 0;
    return int(size().width() - arrows);
}

// A change of display mode changes the scale: tiles, pictures and arrows
// are sized again before the bar takes its height, or the list would hold
// the bar at the old height and push it over the screen's edge.
void MediaObjectBar::setBarGeometry(int width, int sceneHeight)
{
    // A change of size at the same scale skips the costly part. readThemeSizes() stores the new
    // scale, so the work is done once per change.
    if (!qFuzzyCompare(sizesScale, ScreenGeometryUtils::scaleFactor())) {
        readThemeSizes();
        // Before createLayout() the new sizes are enough, because there is nothing on screen to
        // rebuild.
        if (leftArrow) {
            list->setMaximumHeight(itemHeight);
            renderArrows();
            // Pictures are scaled when a tile is filled, so the tiles have to be built again for
            // the new sizes.
            if (shown)
                fillList();
            grid->invalidate();
        }
    }
    BasicBar::setBarGeometry(width, sceneHeight);
    logPlacement();
}

// Puts the arrows at the two ends, centred vertically. It relies on the bar's current size and so
// runs again after a resize and after new arrow pictures.
void MediaObjectBar::placeArrows()
{
    if (!leftArrow || !rightArrow)
        return;
    const QSizeF own = size();
    leftArrow->setPos(0, (own.height() - leftArrow->boundingRect().height()) / 2);
    rightArrow->setPos(own.width() - rightArrow->boundingRect().width(),
                       (own.height() - rightArrow->boundingRect().height()) / 2);
}

// Written only where the bar's geometry is applied: arrows rendered for a
// new scale are placed on the old geometry first.
void MediaObjectBar::logPlacement() const
{
    if (!leftArrow || !rightArrow)
        return;
    const auto geometry = [](const QRectF &r) {
        return QStringLiteral("%1x%2+%3+%4").arg(qRound(r.width())).arg(qRound(r.height())).arg(qRound(r.x())).arg(
            qRound(r.y()));
    };
    ORVANE_DEBUG("strip %s: arrows %s and %s", qPrintable(geometry(sceneBoundingRect())),
                 qPrintable(geometry(leftArrow->sceneBoundingRect())),
                 qPrintable(geometry(rightArrow->sceneBoundingRect())));
}

void MediaObjectBar::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    BasicBar::resizeEvent(event);
    placeArrows();
    logPlacement();
}

// Must match disconnectList() signal for signal. These connections are not unique, so connecting
// the same list twice would run the slots twice; setMediaList() prevents that by comparing with
// the list shown.
void MediaObjectBar::connectList(MediaList *target)
{
    connect(target, &MediaList::signal_listUpdated, this, &MediaObjectBar::slot_listUpdated);
    connect(target, &MediaList::signal_logoUpdated, this, &MediaObjectBar::slot_logoUpdated);
    connect(target, &MediaList::signal_currentObjectChanged, this, &MediaObjectBar::slot_currentObjectChanged);
    connect(target, &MediaList::signal_objectStateChanged, this, &MediaObjectBar::slot_objectStateChanged);
}

void MediaObjectBar::disconnectList(MediaList *target)
{
    disconnect(target, &MediaList::signal_listUpdated, this, &MediaObjectBar::slot_listUpdated);
    disconnect(target, &MediaList::signal_logoUpdated, this, &MediaObjectBar::slot_logoUpdated);
    disconnect(target, &MediaList::signal_currentObjectChanged, this, &MediaObjectBar::slot_currentObjectChanged);
    disconnect(target, &MediaList::signal_objectStateChanged, this, &MediaObjectBar::slot_objectStateChanged);
}

void MediaObjectBar::setMediaList(MediaList *target)
{
    if (!target) {
        clearList();
    } else if (target != shown) {
        if (shown)
            disconnectList(shown);
        // The old list is disconnected first and the new one connected after the fill, so updates
        // from a list that is no longer shown do not arrive.
        shown = target;
        fillList();
        connectList(target);
    }
    // Also reached when the same list is set again: the tiles stay, but a short playlist may load
    // further.
    requestMoreContent();
}

MediaList *MediaObjectBar::mediaList() const { return shown; }

void MediaObjectBar::clearList()
{
    list->clear();
    // Clearing the widget deleted the item, so the pointer must not survive it.
    currentTile = nullptr;
    if (leftArrow)
        leftArrow->hide();
    if (rightArrow)
        rightArrow->hide();
    if (shown)
        disconnectList(shown);
    // Reset last, because disconnecting still needs the list.
    shown = nullptr;
}

// Ends the movement and lets go of the list. While stopped, tiles are neither filled nor
// activated. start() merely lifts the block, so setMediaList() has to be called again to show
// something.
void MediaObjectBar::stop()
{
    stopped = true;
    if (scroller)
        scroller->stop();
    clearList();
}

void MediaObjectBar::start() { stopped = false; }

// --- tiles -----------------------------------------------------------------

void MediaObjectBar::fillList()
{
    if (stopped)
        return;
    QMutexLocker hold(&mutex);
    // A list update may land between choosing a tile and ENTER: the chosen
    // clip stays chosen wherever its tile lands.
    const QVariant chosenId = currentTile ? currentTile->data(ROLE_ID) : QVariant();
    // Clearing and adding items would otherwise send selection signals for half-built content. The
    // refilling flag does the same job for selectObject().
    list->blockSignals(true);
    refilling = true;
    list->clear();
    currentTile = nullptr;
    if (leftArrow)
        leftArrow->hide();
    if (rightArrow)
        rightArrow->hide();

    int stripWidth = 0;
    if (MediaList *source = shown.data()) {
        for (int i = 0; i < source->count(); ++i) {
            MediaObject *object = source->getObjectAt(i);
            if (!object)
                continue;
            auto *tile = new QListWidgetItem(nullptr, TILE_TYPE);
            // Tiles start as not playing; the one for the current object is redone below with the
            // larger picture and width.
            setItemPlaying(tile, object, false);
            tile->setData(ROLE_ROW_NUMBER, i + 1);
            tile->setData(ROLE_IS_CLIP, object->getObjectType() == MediaObject::TYPE_CLIP);
            list->addItem(tile);
        }
        MediaObject *current = source->getCurrentObject();
        // Both lookups are checked against the widget, since the current object may have no tile
        // here.
        const int row = current ? source->indexOf(current) : -1;
        if (row >= 0 && row < list->count()) {
            playing = row;
            setItemPlaying(list->item(row), current, true);
        }
        for (int i = 0; i < list->count(); ++i)
            stripWidth += list->item(i)->sizeHint().width();
        if (debugEnabled())
            logChannelNumbers();
    }
    // The right arrow appears when the tiles do not fit. With 19 tiles of 110 and a playing one of
    // 150 the strip is 2240 wide, too much for a room of 1220. The left arrow waits until the
    // strip is scrolled.
    if (list->count() > 0 && rightArrow && stripWidth > tileRoomWidth())
        rightArrow->show();

    // The earlier tile is found again by id, because its item was deleted and its row may have
    // moved. If it is gone, currentTile stays null and ENTER does nothing until a tile is chosen
    // again.
    const int chosenRow = rowOfId(chosenId);
    if (chosenRow >= 0) {
        selected = chosenRow;
        currentTile = list->item(chosenRow);
    }
    refilling = false;
    list->blockSignals(false);
    list->setCurrentRow(selected);
    update();
    // A refill is the answer to a fetch, so the next request may go out.
    requestingMore = false;
}

// The services' tiles with the numbers they show ("-" for none), as
// "strip tiles: 1 One | - Two", for the journeys that check them across
// settings and restarts.
void MediaObjectBar::logChannelNumbers() const
{
    QStringList tiles;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem *tile = list->item(i);
        const QVariant numberData = tile->data(ROLE_CHANNEL_NUMBER);
        // setItemPlaying() gives this role to services alone, so tiles of other kinds are left out
        // of the line.
        if (!numberData.isValid())
            continue;
        const int number = numberData.toInt();
        tiles << (number > 0 ? QString::number(number) : QStringLiteral("-")) + QLatin1Char(' ') +
                     tile->data(ROLE_TITLE).toString();
    }
    if (!tiles.isEmpty())
        ORVANE_DEBUG("strip tiles: %s", qPrintable(tiles.join(QStringLiteral(" | "))));
}

// An invalid id stands for no chosen tile and gives -1, so the caller needs no check of its own.
int MediaObjectBar::rowOfId(const QVariant &id) const
{
    if (!id.isValid())
        return -1;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(ROLE_ID) == id)
            return i;
    return -1;
}

// Writes an object's data into its tile, in the playing or the normal form. The roles are a copy:
// a later change in the object shows up only after another call.
void MediaObjectBar::setItemPlaying(QListWidgetItem *tile, MediaObject *object, bool isPlaying)
{
    if (stopped || !tile || !object)
        return;
    const int boxWidth = isPlaying ? playingImageWidth : imageWidth;
    const int boxHeight = isPlaying ? playingImageHeight : imageHeight;
    MediaList *source = shown.data();
    // The list does the lookup and scaling. A null result means that the object has no logo yet,
    // which selects the fallback branch below.
    const QPixmap logo = source ? source->getScaledLogo(object, boxWidth, boxHeight) : QPixmap();
    const QSize tileSize(isPlaying ? playingItemWidth : itemWidth, itemHeight);

    tile->setBackground(QBrush(Qt::NoBrush));
    tile->setData(Qt::BackgroundRole, isPlaying ? QBrush(playingBackground) : QBrush(Qt::transparent));
    const QString title = object->getTitle();
    if (logo.isNull()) {
        const QPixmap fallback =
            source ? source->getScaledDefaultLogo(object, boxWidth, static_cast<int>(boxHeight * 0.66)) : QPixmap();
        if (!fallback.isNull())
            tile->setData(ROLE_LOGO, fallback);
        tile->setData(ROLE_TITLE, title);
        tile->setData(ROLE_SHOW_TITLE, true);
        // Makes the painter ask for the real logo.
        tile->setData(ROLE_OWN_LOGO, false);
    } else {
        tile->setData(ROLE_TITLE, title);
        // Recordings and scheduled items show their title next to the logo; other kinds do so when
        // the theme asks for it.
        tile->setData(ROLE_SHOW_TITLE, object->isRecording() ||
                                           object->getObjectType() == MediaObject::TYPE_SCHEDULING ||
                                           alwaysShowTitle);
        tile->setData(ROLE_LOGO, logo);
        tile->setData(ROLE_OWN_LOGO, true);
    }
    tile->setData(Qt::FontRole, itemFont);
    tile->setData(ROLE_PROTECTED, object->isProtected());
    tile->setData(ROLE_DURATION, object->getDurationTimeString());
    tile->setData(ROLE_ID, object->getId());
    tile->setData(ROLE_PLAYING, isPlaying);
    tile->setData(ROLE_PLAYABLE, object->isPlayable());
    tile->setData(ROLE_RECORDED, object->isRecorded());
    // The number the viewer types, not the sort key (0: none).
    if (auto *service = qobject_cast<OvService *>(object))
        tile->setData(ROLE_CHANNEL_NUMBER, service->channelNumber());
    tile->setSizeHint(tileSize);
    tile->setData(Qt::ForegroundRole, QBrush(itemTextColour));
}

// Moves the playing mark from one tile to another. With row 2 playing and row 5 taking over, tile
// 2 returns to the normal width and tile 5 gets the wider one.
void MediaObjectBar::setPlayingObject(MediaList *target, MediaObject *object)
{
    if (target != shown || !target) {
        ORVANE_ERROR("setPlayingObject called with wrong list");
        return;
    }
    if (!object) {
        ORVANE_ERROR("setPlayingObject called without object");
        return;
    }
    MediaObject *old = target->getObjectAt(playing);
    // The row alone is not enough: clearPlayingMark() takes the mark off but leaves the row
    // number, and the same object must be markable again afterwards.
    const bool marked = playing >= 0 && playing < list->count() && list->item(playing)->data(ROLE_PLAYING).toBool();
    if (old == object && marked)
        return;
    // Looked up before the old tile is touched, so an object without a tile leaves the present
    // mark alone.
    const int row = target->indexOf(object);
    if (row < 0 || row >= list->count())
        return;
    if (old && playing < list->count())
        setItemPlaying(list->item(playing), old, false);
    playing = row;
    setItemPlaying(list->item(row), object, true);
    // Lays the tiles out anew for the changed widths.
    list->setFlow(QListView::LeftToRight);
}

// Goes through the tiles by id instead of by row, so it finds the tile wherever it stands and
// covers several tiles with the same id.
void MediaObjectBar::refreshTile(MediaObject *object)
{
    MediaList *source = shown.data();
    if (!source || !object)
        return;
    const int id = object->getId();
    const bool isCurrent = source->getCurrentObject() == object;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *tile = list->item(i);
        if (tile->data(ROLE_ID).toInt() == id)
            setItemPlaying(tile, object, isCurrent);
    }
}

void MediaObjectBar::slot_listUpdated(MediaList *target)
{
    if (target && target == shown)
        fillList();
}

void MediaObjectBar::slot_logoUpdated(MediaList *target, MediaObject *object)
{
    if (stopped || !target || target != shown)
        return;
    // While this is set, selectObject() leaves the selection alone.
    refilling = true;
    {
        QMutexLocker hold(&mutex);
        refreshTile(object);
    }
    refilling = false;
}

// Returns the playing tile to its normal form and width. The row number is kept, so
// setPlayingObject() also checks the mark on the tile.
void MediaObjectBar::clearPlayingMark()
{
    MediaList *source = shown.data();
    if (!source || playing < 0 || playing >= list->count())
        return;
    QListWidgetItem *tile = list->item(playing);
    if (!tile->data(ROLE_PLAYING).toBool())
        return;
    setItemPlaying(tile, source->getObjectAt(playing), false);
    list->setFlow(QListView::LeftToRight);
}

void MediaObjectBar::slot_currentObjectChanged(MediaList *target, MediaObject *object)
{
    if (!target || target != shown)
        return;
    // Another list took over the playing: this one plays nothing now.
    if (!object) {
        clearPlayingMark();
        return;
    }
    // The mark is moved first, because it changes tile widths and the selection then scrolls to
    // the tile.
    setPlayingObject(target, object);
    selectObject(target, object);
}

void MediaObjectBar::slot_objectStateChanged(MediaList *target, MediaObject *object)
{
    if (stopped)
        return;
    if (!target || target != shown) {
        ORVANE_ERROR("objectStateChanged for object which was not contained here");
        return;
    }
    if (!object)
        return;
    const int row = target->indexOf(object);
    if (row < 0 || row >= list->count())
        return;
    QListWidgetItem *tile = list->item(row);
    // The list may have changed since the last fill, so the row can belong to a different tile.
    // Comparing ids avoids writing one object's data into another's tile.
    if (tile->data(ROLE_ID).toInt() == object->getId())
        setItemPlaying(tile, object, target->getCurrentObject() == object);
}

void MediaObjectBar::slot_downloadLogo(int objectId)
{
    MediaList *source = shown.data();
    if (!source)
        return;
    // Works on a copy, since loading a logo may cause signals that lead back to the list.
    for (MediaObject *object : source->snapshot())
        if (object && object->getId() == objectId)
            object->loadLogo();
}

// --- selection ---------------------------------------------------------------

void MediaObjectBar::selectCurrentObject()
{
    MediaList *source = shown.data();
    if (!source)
        return;
    MediaObject *current = source->getCurrentObject();
    if (!current)
        return;
    const int row = source->indexOf(current);
    if (row < 0 || row >= list->count())
        return;
    selectRow(row, QAbstractItemView::PositionAtCenter);
}

// Follows the playing object without touching currentTile, so the selected tile is not yet one
// that activateCurrentItem() accepts. chooseObject() sets both.
void MediaObjectBar::selectObject(MediaList *target, MediaObject *object)
{
    if (!target || target != shown || refilling || !object || !target->containsId(object->getId()))
        return;
    const int row = target->indexOf(object);
    if (row < 0 || row >= list->count())
        return;
    selectRow(row, QAbstractItemView::EnsureVisible);
}

// Sets the row in the bar and in the widget together and brings the tile into view. The caller has
// to make sure the row exists.
void MediaObjectBar::selectRow(int row, QAbstractItemView::ScrollHint hint)
{
    selected = row;
    list->setCurrentRow(row);
    list->scrollToItem(list->item(row), hint);
}

// Selects a tile as if the viewer had picked it, so that a following ENTER activates it. No
// selection signal is sent from here; the result tells whether the object has a tile.
bool MediaObjectBar::chooseObject(MediaList *target, MediaObject *object)
{
    if (!target || target != shown || !object)
        return false;
    const int row = target->indexOf(object);
    if (row < 0 || row >= list->count())
        return false;
    selectRow(row, QAbstractItemView::EnsureVisible);
    currentTile = list->item(row);
    return true;
}

// Reports the object through the second argument and leaves the sending to the caller, who holds
// the mutex at this point. On false that argument is untouched.
bool MediaObjectBar::moveSelection(int target, MediaObject **announced)
{
    if (target < 0 || target >= list->count())
        return false;
    selectRow(target, QAbstractItemView::PositionAtCenter);
    currentTile = list->item(target);
    *announced = shown ? shown->getObject(target) : nullptr;
    return true;
}

void MediaObjectBar::selectNext(int n) { stepSelection(n, true); }

void MediaObjectBar::selectPrevious(int n) { stepSelection(n, false); }

void MediaObjectBar::stepSelection(int n, bool forward)
{
    MediaObject *announced = nullptr;
    bool moved;
    {
        QMutexLocker hold(&mutex);
        // A strip still gliding from a swipe would move away from the tile selected here.
        if (scroller)
            scroller->stop();
        if (!list->hasFocus())
            list->setFocus(Qt::ShortcutFocusReason);
        const int count = list->count();
        if (selected < 0 || selected > count)
            selected = 0;
        // Steps stop at the ends. With 20 tiles, 5 forward from row 17 gives 19 and 5 back from
        // row 3 gives 0. In an empty strip the target is 0, which moveSelection() refuses.
        const int target = forward ? qMin(selected + n, qMax(count - 1, 0)) : qMax(selected - n, 0);
        moved = moveSelection(target, &announced);
        update();
    }
    // Outside the lock: a receiver may move the selection again.
    if (moved)
        emit signal_itemSelected(shown, announced);
}

MediaObject *MediaObjectBar::currentObject()
{
    MediaList *source = shown.data();
    // The row may be left over from a longer list, so it is checked against the present one.
    if (!source || selected < 0 || selected >= source->count())
        return nullptr;
    return source->getObject(selected);
}

// Activates a tile when the widget's selection and the chosen tile agree. A selection that merely
// followed the playing object is therefore not activated. Returns the object after sending the
// click signal, or null if nothing was activated.
MediaObject *MediaObjectBar::activateCurrentItem()
{
    MediaList *source = shown.data();
    if (stopped || !source)
        return nullptr;
    const QList<QListWidgetItem *> chosen = list->selectedItems();
    if (chosen.isEmpty() || chosen.first() != currentTile)
        return nullptr;
    const int row = list->row(currentTile);
    if (row < 0 || row >= list->count())
        return nullptr;
    selected = row;
    list->setCurrentRow(row);
    MediaObject *object = source->getObject(row);
    if (!object)
        return nullptr;
    emit signal_selectedItemClicked(source, object);
    return object;
}

// Number of normal tiles across the screen: 1920 / 110 gives 17. The check guards against dividing
// by zero.
int MediaObjectBar::pageSize() const
{
    return itemWidth > 0 ? ScreenGeometryUtils::screenSize().width() / itemWidth : 1;
}

// Handled actions are set to NO_ACTION so that later handlers do not act on them again. Actions
// that this bar sent itself are ignored, as are those that arrive while it is hidden.
void MediaObjectBar::handleAction(Action *action)
{
    if (!action || !isVisible() || action->origin() == this)
        return;
    switch (action->type()) {
    case Action::LEFT:
        selectPrevious(1);
        action->setType(Action::NO_ACTION);
        break;
    case Action::RIGHT:
        selectNext(1);
        action->setType(Action::NO_ACTION);
        break;
    // Pages go the way the channel keys step: up is forward.
    case Action::NEXT_CHANNEL:
        selectNext(pageSize());
        action->setType(Action::NO_ACTION);
        break;
    case Action::PREV_CHANNEL:
        selectPrevious(pageSize());
        action->setType(Action::NO_ACTION);
        break;
    case Action::ENTER:
        // Without focus the key is left for others. With focus it is used up, even if no tile
        // could be activated.
        if (list->hasFocus()) {
            // Read before activation, because a receiver of the click signal may switch the bar to
            // another list.
            MediaList *source = shown.data();
            if (MediaObject *object = activateCurrentItem())
                emit signal_selectedItemEnterAction(source, object);
            action->setType(Action::NO_ACTION);
        }
        break;
    case Action::FOCUS_NEXT:
    // The action keeps its type here, so others can still react to the change of focus.
    case Action::FOCUS_PREVIOUS:
        list->setFocus(Qt::OtherFocusReason);
        break;
    default:
        break;
    }
}

void MediaObjectBar::requestMoreContent()
{
    MediaList *source = shown.data();
    if (stopped || !source || requestingMore)
        return;
    if (!(source->getObjectType() & 0x20) || !source->hasMoreContent())
        return;
    // Stops once the tiles cover one and a half screens. On a screen 1920 wide that is 2880: 26
    // tiles of 110 make 2860 and fetch more, 27 make 2970 and do not.
    if (list->count() * itemWidth >= 1.5 * ScreenGeometryUtils::screenSize().width())
        return;
    ORVANE_DEBUG("MediaObjectBar:: Requesting More Content");
    if (auto *playlist = qobject_cast<PlaylistObject *>(source)) {
        // Set before the fetch, so that an answer arriving during the call can reset it through
        // fillList().
        requestingMore = true;
        playlist->fetchClips();
    }
}

// --- mouse, wheel, arrows --------------------------------------------------------

void MediaObjectBar::selectTile(QListWidgetItem *tile)
{
    currentTile = tile;
    selected = list->row(tile);
    list->setCurrentItem(tile);
    emit signal_itemSelected(shown, shown ? shown->getObject(selected) : nullptr);
}

void MediaObjectBar::slot_mouseReleased(QMouseEvent *event)
{
    if (!event)
        return;
    QListWidgetItem *tile = list->itemAt(event->pos());
    if (!tile)
        return;
    // In this mode a single left click selects and activates. In the other one the first click
    // selects and a click on the tile already chosen activates. The right button selects in both.
    if (tapAndHold || clickActivates) {
        if (event->button() == Qt::LeftButton) {
            selectTile(tile);
            activateCurrentItem();
        } else if (event->button() == Qt::RightButton) {
            selectTile(tile);
        }
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // Worked out before selectTile(), which would make the answer true for any tile.
        const bool second = tile == list->currentItem() && tile == currentTile;
        selectTile(tile);
        if (second)
            activateCurrentItem();
    } else if (event->button() == Qt::RightButton) {
        selectTile(tile);
    }
}

void MediaObjectBar::slot_itemDoubleClicked(QListWidgetItem *tile)
{
    // The first click activated already.
    if (tapAndHold || clickActivates || !tile)
        return;
    selectTile(tile);
    activateCurrentItem();
}

void MediaObjectBar::slot_sliderMoved(int value)
{
    QScrollBar *bar = list->horizontalScrollBar();
    const int minimum = bar->minimum();
    const int maximum = bar->maximum();
    if (leftArrow && rightArrow) {
        if (value == minimum)
            leftArrow->hide();
        if (value == maximum)
            rightArrow->hide();
        // An empty range means that the tiles fit, so neither arrow is brought back.
        if (maximum != minimum) {
            if (value > minimum && !leftArrow->isVisible())
                leftArrow->show();
            if (value < maximum && !rightArrow->isVisible())
                rightArrow->show();
        }
    }
    // Reaching the right end is the cue to load the next part of a playlist.
    if (value == maximum)
        requestMoreContent();
}

void MediaObjectBar::slot_currentRowChanged(int row)
{
    if (isVisible() && !refilling && row >= 0 && row < list->count())
        selected = row;
}

void MediaObjectBar::slot_itemSelectionChanged()
{
    if (shown && !refilling)
        emit signal_itemSelected(shown, shown->getObject(selected));
}

bool MediaObjectBar::event(QEvent *event)
{
    int delta = 0;
    bool vertical = false;
    if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Wheel movement with a horizontal part is left to the base class.
        vertical = wheel->angleDelta().y() != 0 && wheel->angleDelta().x() == 0;
        delta = wheel->angleDelta().y();
    } else if (event->type() == QEvent::GraphicsSceneWheel) {
        auto *wheel = static_cast<QGraphicsSceneWheelEvent *>(event);
        vertical = wheel->orientation() == Qt::Vertical;
        delta = wheel->delta();
    }
    if (!vertical)
        return BasicBar::event(event);
    event->accept();
    // A usual wheel notch of 120 passes the threshold and moves one tile, up for the next and down
    // for the previous. Smaller movements, such as 60, are taken but move nothing.
    if (delta > kWheelStep)
        selectNext(1);
    else if (delta < -kWheelStep)
        selectPrevious(1);
    return true;
}

void MediaObjectBar::showEvent(QShowEvent *event)
{
    BasicBar::showEvent(event);
    // ENTER is handled only while the list has focus, so it is given focus as soon as the bar
    // appears.
    list->setFocus(Qt::OtherFocusReason);
    if (debugEnabled())
        logChannelNumbers();
}

void MediaObjectBar::hide()
{
    // Keeps a glide from going on in a hidden strip, where it could still reach the end and
    // request content.
    if (scroller)
        scroller->stop();
    BasicBar::hide();
}

bool MediaObjectBar::listHasFocus() { return list->hasFocus(); }

void MediaObjectBar::setListFocus(Qt::FocusReason reason) { list->setFocus(reason); }

void MediaObjectBar::setListFocus(bool focus)
{
    if (focus)
        list->setFocus(Qt::OtherFocusReason);
    else
        list->clearFocus();
}
