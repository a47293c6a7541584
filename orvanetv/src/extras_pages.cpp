/*
 * Lays out the two kinds of tab page: one shows information on a media object, the other a related
 * clip that can be clicked or swiped. Each page owns its widgets for its whole life and moves
 * ready-made layouts in and out of its main row as the preview, the content or the recommenders
 * are switched on. setMediaContent stores the list and object, fills the info widget and listens
 * to the list for new logos; clearContent drops both pointers again. When the info widget reports
 * a new height, the page resizes itself to fit its tallest column.
 */
#include "orvanetv/extras_pages.h"

#include "orvanetv/clip_object.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/preview_image_widget.h"
#include "orvanetv/properties.h"
#include "orvanetv/scm_recommender_list_widget.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/swipe_gesture.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Compared with SwipeGesture::direction() in slot_swipeEvent: a left swipe selects the next clip,
// a right swipe the previous one.
const int SWIPE_LEFT = 3;
const int SWIPE_RIGHT = 4;

int themeInt(const Properties *properties, const char *key, int fallback)
{
    return properties ? properties->getInt(key, fallback) : fallback;
}

QString themeString(const Properties *properties, const char *key, const char *fallback)
{
    // The fallback is wrapped in a std::string so that both branches of the conditional have the
    // same type.
    return QString::fromStdString(properties ? properties->getString(key, fallback) : std::string(fallback));
}

QHBoxLayout *createRow()
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return row;
}

QVBoxLayout *createColumn()
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// The large picture both pages show, sized by the theme.
PreviewImageWidget *createPreview(const Properties *properties, QWidget *page)
{
    auto *preview = new PreviewImageWidget(page);
    preview->setMargin(themeInt(properties, "preview-image-border-width", 8));
    const QSize size(themeInt(properties, "preview-image-width", 320), themeInt(properties, "preview-image-height", 240));
    // Equal minimum and maximum fix the size, 320 by 240 by default. The resize makes height()
    // right at once, even while the preview is hidden and no layout has run; the height slots of
    // both pages count on that.
    preview->setMinimumSize(size);
    preview->setMaximumSize(size);
    preview->resize(size);
    preview->setBackgroundColor(ScreenGeometryUtils::parseColor(
        themeString(properties, "preview-image-widget-border-color", "cecece"), QColor(0xCE, 0xCE, 0xCE)));
    return preview;
}

// A page in a tab's scroll area is filled with its window colour: let the
// view's own background show instead.
void showViewBackground(QWidget *page)
{
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    page->setPalette(palette);
}

ExtrMediaInfoWidget *createInfoWidget(Properties *properties, QWidget *page)
{
    auto *info = new ExtrMediaInfoWidget(properties, page);
    info->setClipPreviewVisible(false);
    // Caps the text column at two units plus 4 pixels, so a unit of 300 allows 604. The stretch in
    // the main row takes up what is left over.
    info->setMaximumWidth(2 * ScreenGeometryUtils::defaultUnitWidth() + 4);
    return info;
}

// Puts a parentless layout into another, or takes it out again and back to
// its owner (the page), with the widgets in it shown or hidden.
void attachLayout(QBoxLayout *into, QLayout *layout, int index, bool attach, QWidget *widget)
{
    if (attach) {
        into->insertLayout(index, layout);
        widget->show();
    } else {
        into->removeItem(layout);
        // insertLayout does not accept a layout that still has a parent, so the parent is cleared
        // to let the layout go in again later. From here on nothing deletes it but the page's
        // destructor.
        layout->setParent(nullptr);
        // The widget stays a child of the page when its layout goes, so it would remain visible at
        // its last position if it were not hidden.
        widget->hide();
    }
}

} // namespace

// --- information page ------------------------------------------------------------

ExtrMediaInfoPage::ExtrMediaInfoPage(Properties *properties, QWidget *parent)
    : ExtrMediaWidget(parent)
    , m_properties(properties)
    , m_previewSpacer(themeInt(properties, "preview-image-to-clip-info-spacer", 7))
{
    // The preview row and the recommender column are built complete with their widgets but not put
    // into the main row; setPreviewVisible and setRecommendersVisible insert them later.
    setObjectName(QStringLiteral("ExtrMediaInfoPage"));
    showViewBackground(this);
    m_infoWidget = createInfoWidget(properties, this);
    m_preview = createPreview(properties, this);
    m_preview->setPlayIconVisible(false);
    m_preview->hide();

    m_recommenders = new ScmRecommenderListWidget(properties, this);
    m_recommenders->hide();
    m_recommenderColumn = createColumn();
    m_recommenderColumn->addWidget(m_recommenders);
    // The stretch keeps the recommenders at the top when the page is taller than they are.
    m_recommenderColumn->addStretch();

    m_previewRow = createRow();
    m_previewRow->addWidget(m_preview, 0, Qt::AlignHCenter);
    m_infoColumn = createColumn();
    m_infoColumn->addSpacing(m_previewSpacer);
    m_infoColumn->addWidget(m_infoWidget);
    m_mainRow = createRow();
    m_mainRow->addLayout(m_infoColumn);
    // This stretch separates the two sides: information on the left, and the recommender column,
    // once appended behind it, on the right.
    m_mainRow->addStretch();
    setLayout(m_mainRow);

    connect(m_infoWidget, &ExtrMediaInfoWidget::signal_heightChanged, this,
            &ExtrMediaInfoPage::slot_infoWidgetHeightChanged);
}

// A layout in the main row is destroyed with the page, but a detached one has no parent and must
// be deleted by hand. Deleting a layout does not delete its widgets; those are children of the
// page.
ExtrMediaInfoPage::~ExtrMediaInfoPage()
{
    // Layouts taken out of the page's own are still ours.
    if (!m_previewVisible)
        delete m_previewRow;
    if (!m_recommendersVisible)
        delete m_recommenderColumn;
}

void ExtrMediaInfoPage::setPreviewVisible(bool visible)
{
    if (visible == m_previewVisible)
        return;
    m_previewVisible = visible;
    // Index 0 places the picture above the spacing that already heads the column, which gives the
    // order picture, gap, information.
    attachLayout(m_infoColumn, m_previewRow, 0, visible, m_preview);
    // The picture appears with the first content.
    if (visible && !m_currentObject)
        m_preview->hide();
    updateGeometry();
}

void ExtrMediaInfoPage::setRecommendersVisible(bool visible)
{
    if (visible == m_recommendersVisible)
        return;
    m_recommendersVisible = visible;
    // Using the item count as the index appends the column, so it lands behind the stretch at the
    // right edge.
    attachLayout(m_mainRow, m_recommenderColumn, m_mainRow->count(), visible, m_recommenders);
}

void ExtrMediaInfoPage::setRecommendationHeight(int h)
{
    m_recommenders->setPreferredHeight(h);
}

void ExtrMediaInfoPage::setRecommendations(const QList<SocialMediaRecommendation> &recommendations)
{
    m_recommenders->setRecommendations(recommendations);
}

void ExtrMediaInfoPage::setMediaContent(MediaList *list, MediaObject *object)
{
    // Drops all connections from the old list to this page. Without it an old list could still
    // change the page, and setting the same list twice would run each slot twice.
    if (m_currentList)
        disconnect(m_currentList, nullptr, this, nullptr);
    m_currentList = list;
    m_currentObject = object;
    m_infoWidget->setMediaContent(list, object);
    if (m_previewVisible) {
        const QPixmap picture = list ? list->getScaledLogo(object, 0, 0) : QPixmap();
        // While no logo is available the preview is left as it is; slot_logoUpdated can bring the
        // picture later.
        if (!picture.isNull())
            m_preview->setImage(picture);
        m_preview->show();
    }
    if (list) {
        connect(list, &MediaList::signal_logoUpdated, this, &ExtrMediaInfoPage::slot_logoUpdated);
        connect(list, &MediaList::signal_objectIsToRemoved, this, &ExtrMediaInfoPage::slot_mediaObjectIsToBeRemoved);
    }
}

void ExtrMediaInfoPage::setPreviewImage(const QPixmap &picture)
{
    if (m_previewVisible && !picture.isNull())
        m_preview->setImage(picture);
}

void ExtrMediaInfoPage::clearContent()
{
    m_preview->clearImage();
    m_preview->hide();
    m_infoWidget->clearContent();
    m_recommenders->clear();
    m_currentObject = nullptr;
    m_currentList = nullptr;
}

void ExtrMediaInfoPage::slot_logoUpdated(MediaList *list, MediaObject *object)
{
    // A list reports logos for all its objects, so everything but the object on display is
    // ignored.
    if (!object || object != m_currentObject || !list)
        return;
    // Only clips get their picture renewed here; for other kinds of object the cast gives null.
    if (auto *clip = qobject_cast<ClipObject *>(object))
        setPreviewImage(list->getScaledLogo(clip, 0, 0));
}

// Lets go of the displayed object before its list removes it, since the stored pointers must not
// outlive it. The removal of other objects does not concern the page.
void ExtrMediaInfoPage::slot_mediaObjectIsToBeRemoved(MediaList *, MediaObject *object)
{
    if (!object || object != m_currentObject)
        return;
    ORVANE_WARNING("slot_mediaObjectIsToBeRemoved() - object is about to be removed unexpectedly! Reset view.");
    clearContent();
    m_infoWidget->showNoData();
}

void ExtrMediaInfoPage::slot_infoWidgetHeightChanged(int h)
{
    if (m_previewVisible)
        h += m_preview->height() + m_previewSpacer;
    // The taller column decides. With a reported 400, a preview of 240 and a gap of 7 the left
    // side needs 647; recommenders of 700 make the page 700 high, while recommenders of 500 leave
    // it at 647.
    const int height = std::max(h, m_recommenders->height());
    // The minimum height keeps a surrounding scroll area from squeezing the page below its
    // content.
    setMinimumHeight(height);
    resize(width(), height);
    updateGeometry();
}

void ExtrMediaInfoPage::resizeEvent(QResizeEvent *event)
{
    // The info widget is offered the whole page, but its width stays within the maximum set by
    // createInfoWidget.
    m_infoWidget->resize(event->size());
    ExtrMediaWidget::resizeEvent(event);
}

// --- related-videos page ---------------------------------------------------------

ExtrRelatedVideosPage::ExtrRelatedVideosPage(Properties *properties, QWidget *parent)
    : ExtrMediaWidget(parent)
    , m_properties(properties)
    , m_previewSpacer(themeInt(properties, "preview-image-to-clip-info-spacer", 7))
{
    // The info column is put together in full but not installed, and the main row stays empty
    // until showContent or setRecommendersVisible puts something into it.
    setObjectName(QStringLiteral("ExtrRelatedVideosPage"));
    showViewBackground(this);
    m_infoWidget = createInfoWidget(properties, this);
    m_preview = createPreview(properties, this);

    m_recommenders = new ScmRecommenderListWidget(properties, this);
    m_recommenders->hide();
    m_recommenderColumn = createColumn();
    m_recommenderColumn->addWidget(m_recommenders);
    m_recommenderColumn->addStretch();

    m_swipeRecognizer = new SwipeGestureRecognizer(this);
    // The recognizer sees the page's events first and reports swipes through its signal, which is
    // why the destructor has to take the filter off before deleting it.
    installEventFilter(m_swipeRecognizer);
    connect(m_swipeRecognizer, &SwipeGestureRecognizer::signal_swipeTriggered, this,
            &ExtrRelatedVideosPage::slot_swipeEvent);

    m_previewRow = createRow();
    m_previewRow->addWidget(m_preview, 0, Qt::AlignHCenter);
    m_infoColumn = createColumn();
    m_infoColumn->addLayout(m_previewRow);
    m_infoColumn->addSpacing(m_previewSpacer);
    m_infoColumn->addWidget(m_infoWidget);
    m_mainRow = createRow();
    setLayout(m_mainRow);
    // Nothing of the column shows before showContent.
    m_preview->hide();
    m_infoWidget->hide();

    connect(m_preview, &PreviewImageWidget::signal_clicked, this, &ExtrRelatedVideosPage::slot_previewImageClicked);
    connect(m_infoWidget, &ExtrMediaInfoWidget::signal_heightChanged, this,
            &ExtrRelatedVideosPage::slot_infoWidgetHeightChanged);
}

// The recognizer is disconnected and removed as event filter before it is deleted, so no swipe
// reaches a page that is half gone. An info column that was never shown has no parent and is
// deleted here, and the preview row nested in it goes with it.
ExtrRelatedVideosPage::~ExtrRelatedVideosPage()
{
    disconnect(m_swipeRecognizer, &SwipeGestureRecognizer::signal_swipeTriggered, this,
               &ExtrRelatedVideosPage::slot_swipeEvent);
    removeEventFilter(m_swipeRecognizer);
    delete m_swipeRecognizer;
    if (!m_contentShown)
        delete m_infoColumn;
    if (!m_recommendersVisible)
        delete m_recommenderColumn;
}

// Installs the info column once and for good. Further calls return at the flag, so it may be
// called on each configuration update. The preview stays hidden until setMediaContent has
// something for it.
void ExtrRelatedVideosPage::showContent()
{
    if (m_contentShown)
        return;
    m_contentShown = true;
    // The fixed positions 0 and 1 put column and stretch in front of a recommender column that may
    // already be in the row.
    m_mainRow->insertLayout(0, m_infoColumn);
    m_mainRow->insertStretch(1);
    m_infoWidget->show();
}

void ExtrRelatedVideosPage::setRecommendersVisible(bool visible)
{
    if (visible == m_recommendersVisible)
        return;
    m_recommendersVisible = visible;
    attachLayout(m_mainRow, m_recommenderColumn, m_mainRow->count(), visible, m_recommenders);
    updateGeometry();
}

void ExtrRelatedVideosPage::setRecommendationHeight(int h)
{
    m_recommenders->setPreferredHeight(h);
}

void ExtrRelatedVideosPage::setRecommendations(const QList<SocialMediaRecommendation> &recommendations)
{
    m_recommenders->setRecommendations(recommendations);
}

void ExtrRelatedVideosPage::clearRecommendations()
{
    m_recommenders->clear();
}

// Must run while m_currentList still points to the old list, so callers use it before they
// overwrite or clear that pointer.
void ExtrRelatedVideosPage::disconnectList()
{
    if (m_currentList)
        disconnect(m_currentList, &MediaList::signal_logoUpdated, this, &ExtrRelatedVideosPage::slot_logoUpdated);
}

void ExtrRelatedVideosPage::setMediaContent(MediaList *list, MediaObject *object)
{
    disconnectList();
    // The new pair is stored before it is checked, so a call with a null list or object returns
    // without a logo connection and leaves the info widget untouched.
    m_currentList = list;
    m_currentObject = object;
    if (!list) {
        ORVANE_ERROR("setMediaContent() - invalid media list");
        return;
    }
    if (!object) {
        ORVANE_ERROR("setMediaContent() - invalid media object");
        return;
    }
    m_infoWidget->setMediaContent(list, object);
    // The casts may give null, for a list that is not a playlist or an object that is not a clip;
    // updateView logs that and leaves the picture alone.
    updateView(qobject_cast<PlaylistObject *>(list), qobject_cast<ClipObject *>(object));
    // Before showContent the preview belongs to no installed layout and would appear at an
    // arbitrary place.
    if (m_contentShown)
        m_preview->show();
    connect(list, &MediaList::signal_logoUpdated, this, &ExtrRelatedVideosPage::slot_logoUpdated);
}

void ExtrRelatedVideosPage::updateView(PlaylistObject *playlist, ClipObject *clip)
{
    if (!playlist) {
        ORVANE_ERROR("updateView() - invalid list");
        return;
    }
    if (!clip) {
        ORVANE_ERROR("updateView() - invalid clip");
        return;
    }
    const QPixmap picture = playlist->getScaledLogo(clip, 0, 0);
    // A clip without a logo clears the picture; otherwise that of the clip shown before would stay
    // beside the new text.
    if (picture.isNull())
        m_preview->clearImage();
    else
        m_preview->setImage(picture);
    update();
}

void ExtrRelatedVideosPage::setPreviewImage(const QPixmap &picture)
{
    // The picture goes to the info widget; the large preview of this page is filled by updateView
    // alone.
    m_infoWidget->setPreviewImage(picture);
}

void ExtrRelatedVideosPage::clearContent()
{
    m_preview->clearImage();
    m_preview->hide();
    m_infoWidget->clearContent();
    m_recommenders->clear();
    // Comes before the pointer is cleared, because disconnectList finds the list through it.
    disconnectList();
    m_currentList = nullptr;
    m_currentObject = nullptr;
}

void ExtrRelatedVideosPage::slot_logoUpdated(MediaList *list, MediaObject *object)
{
    if (!object || object != m_currentObject)
        return;
    auto *playlist = qobject_cast<PlaylistObject *>(list);
    auto *clip = qobject_cast<ClipObject *>(object);
    if (playlist && clip)
        updateView(playlist, clip);
}

void ExtrRelatedVideosPage::slot_previewImageClicked()
{
    // The stored pair may be null here when no clip is set, so receivers have to check the object.
    emit signal_previewImageClicked(m_currentList, m_currentObject);
}

void ExtrRelatedVideosPage::slot_swipeEvent(SwipeGesture *gesture, QObject *)
{
    if (!gesture)
        return;
    if (gesture->direction() == SWIPE_LEFT)
        emit signal_selectNext();
    else if (gesture->direction() == SWIPE_RIGHT)
        emit signal_selectPrevious();
}

void ExtrRelatedVideosPage::slot_infoWidgetHeightChanged(int h)
{
    // The preview's fixed height is counted even while it is hidden: a reported 300 gives 300 +
    // 240 + 7 = 547. The page therefore does not jump when the picture appears.
    h += m_preview->height() + m_previewSpacer;
    const int height = std::max(h, m_recommenders->height());
    setMinimumHeight(height);
    resize(width(), height);
}

void ExtrRelatedVideosPage::resizeEvent(QResizeEvent *event)
{
    m_infoWidget->resize(event->size());
    ExtrMediaWidget::resizeEvent(event);
}
