/*
 * Controls the extras screen: one view for programs, one for clips, a related-videos page that is
 * a tab in both, and a strip of related clips along the bottom. setMediaObject picks view and page
 * by object type, fills them and asks the notifiers for related clips and recommendations; the
 * answers arrive later through slots and are matched to what is on show. start puts the chosen
 * view into the scene and stop takes it out again. configurationUpdated is what supplies the
 * notifiers, so related clips and recommendations appear only after it has run.
 */
#include "orvanetv/extras_view_control.h"

#include "orvanetv/action.h"
#include "orvanetv/extras_pages.h"
#include "orvanetv/extras_view.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list.h"
#include "orvanetv/media_object_bar.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMutexLocker>

namespace {

// These three are compared with the getType() of a plug-in configuration in configurationUpdated.
const int BROADCAST_PLUGIN = 1;
const int STREAMING_PLUGIN = 2;
const int SOCIAL_MEDIA_PLUGIN = 3;
const int MASK_REFRESH_MS = 200;
const int BOTTOM_AREA_GAP = 10;

} // namespace

// Builds both views and all pages up front, so switching between programs and clips later only
// changes pointers. The signals are connected last, when the setup no longer causes page changes
// that the slots would act on.
ExtrasViewControl::ExtrasViewControl(QObject *parent)
    : AbstractViewControl(parent)
    , m_properties(ThemeHandler::instance()->getProperties(QStringLiteral("extras.properties")))
{
    Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    // Mask mode is on unless the theme sets composite_rendering to 1; a missing key counts as 0
    // and leaves it on.
    m_maskMode = general->getInt("composite_rendering", 0) != 1;

    m_maskTimer.setInterval(MASK_REFRESH_MS);
    // Starting a running single-shot timer begins its interval anew, so several quick visibility
    // changes end in one refresh, 200 ms after the last.
    m_maskTimer.setSingleShot(true);
    connect(&m_maskTimer, &QTimer::timeout, this, &ExtrasViewControl::slot_visibilityChanged);

    m_scene = new QGraphicsScene;
    m_programView = new ExtrasView(m_properties);
    m_clipView = new ExtrasView(m_properties);
    m_programPage = new ExtrMediaInfoPage(m_properties);
    m_clipPage = new ExtrMediaInfoPage(m_properties);
    m_relatedPage = new ExtrRelatedVideosPage(m_properties);
    m_relatedBar = new MediaObjectBar;
    // Has to come before the bar's height is read below.
    m_relatedBar->createLayout();

    // The space both views keep free for the strip: a bar 180 high reserves 190.
    const int bottom = static_cast<int>(m_relatedBar->geometry().height() + BOTTOM_AREA_GAP);
    m_programView->setBottomAreaHeight(bottom);
    m_programView->addTab(tr("extras.tab.programinfo"), m_programPage);
    m_programView->addTab(tr("extras.tab.relatedvideos"), m_relatedPage);
    m_clipView->setBottomAreaHeight(bottom);
    m_clipView->addTab(tr("extras.tab.clipinfo"), m_clipPage);
    // The same page object as in the program view, so filling it once serves whichever view is
    // current.
    m_clipView->addTab(tr("extras.tab.relatedvideos"), m_relatedPage);

    // Read after the bottom area is set, as that area reduces the room for pages. Both views are
    // set up alike, so the height of one serves for all pages.
    const int recommendationHeight = m_programView->pageAreaHeight();
    for (ExtrMediaInfoPage *page : {m_programPage, m_clipPage})
        page->setRecommendationHeight(recommendationHeight);
    m_relatedPage->setRecommendationHeight(recommendationHeight);
    // Only the clip page shows the large picture; the program page stays without one.
    m_clipPage->setPreviewVisible(true);

    const QSize screen = ScreenGeometryUtils::screenSize();
    m_programView->resize(screen);
    m_clipView->resize(screen);
    m_relatedBar->setUseTapAndHold(false);

    for (ExtrasView *view : {m_programView, m_clipView}) {
        connect(view, &ExtrasView::signal_closeButtonClicked, this, &ExtrasViewControl::slot_closeButtonClicked);
        connect(view, &ExtrasView::signal_pageChanged, this, &ExtrasViewControl::slot_pageChanged);
    }
    connect(m_relatedBar, &MediaObjectBar::signal_selectedItemEnterAction, this,
            &ExtrasViewControl::slot_selectedItemClicked);
    connect(m_relatedBar, &MediaObjectBar::signal_itemSelected, this, &ExtrasViewControl::slot_itemSelected);
    connect(m_relatedPage, &ExtrRelatedVideosPage::signal_selectPrevious, this, &ExtrasViewControl::slot_selectPrevious);
    connect(m_relatedPage, &ExtrRelatedVideosPage::signal_selectNext, this, &ExtrasViewControl::slot_selectNext);
    connect(m_relatedPage, &ExtrRelatedVideosPage::signal_previewImageClicked, this,
            &ExtrasViewControl::slot_selectedItemClicked);

    setObjectName(QStringLiteral("orvane-extras-view-control"));
}

ExtrasViewControl::~ExtrasViewControl()
{
    m_maskTimer.stop();
    // The view may have been given another scene in the meantime, and that one must stay.
    if (m_graphicsView && m_graphicsView->scene() == m_scene)
        m_graphicsView->setScene(nullptr);
    // The bar and a view may sit in the scene, and the related page is a tab
    // of both views: take each out of what holds it, then delete it once.
    for (QGraphicsItem *item : m_scene->items())
        if (!item->parentItem())
            m_scene->removeItem(item);
    for (ExtrasView *view : {m_programView, m_clipView}) {
        // Disconnected first, so that a page change reported while the tabs are taken apart cannot
        // reach slot_pageChanged and show or hide the strip.
        disconnect(view, nullptr, this, nullptr);
        view->removeTab(m_relatedPage);
    }
    delete m_programView;
    delete m_clipView;
    delete m_programPage;
    delete m_clipPage;
    delete m_relatedPage;
    delete m_relatedBar;
    delete m_scene;
}

void ExtrasViewControl::clearPages()
{
    m_programPage->clearContent();
    m_clipPage->clearContent();
    m_relatedPage->clearContent();
}

// Switches to the view that fits the object and fills it. Programs and schedulings use the program
// view, clips and playlists the clip view, and an unknown type is logged and treated like a clip.
// All pages are emptied first, so nothing of the previous object remains if a later step gives up.
void ExtrasViewControl::setMediaObject(MediaObject *object)
{
    if (!object) {
        ORVANE_ERROR("setMediaObject() - invalid media object");
        return;
    }
    MediaList *list = object->getParentList();
    QMutexLocker hold(&m_mutex);
    clearPages();

    const int type = object->getObjectType();
    switch (type) {
    case MediaObject::TYPE_TV_PROGRAM:
    case MediaObject::TYPE_RADIO_PROGRAM:
    case MediaObject::TYPE_SCHEDULING:
        m_currentView = m_programView;
        m_currentPage = m_programPage;
        break;
    case MediaObject::TYPE_CLIP:
    case MediaObject::TYPE_PLAYLIST:
        m_currentView = m_clipView;
        m_currentPage = m_clipPage;
        break;
    default:
        ORVANE_ERROR("setMediaObject() - got unknown object: %d", type);
        m_currentView = m_clipView;
        m_currentPage = m_clipPage;
        break;
    }

    // An object without a parent list still selects its view, but the pages stay empty.
    if (!list) {
        ORVANE_WARNING("setMediaObject() - invalid media objects: %p,%p", static_cast<void *>(list),
                       static_cast<void *>(object));
        return;
    }
    m_currentList = list;
    m_currentObject = object;
    m_currentPage->setMediaContent(list, object);
    // The answer comes back through slot_notifySocialMediaRecommendations, which finds the right
    // page by the object.
    if (m_socialPresent)
        emit signal_getSocialMediaRecommendationsForProgram(list, object);
    if (m_streamingNotifier) {
        // The first clip found goes onto the page directly; the strip is filled by
        // slot_relatedContentUpdated.
        MediaList *related = m_streamingNotifier->searchClips(list, object, PlaylistObject::ROLE_RELATED);
        if (related) {
            m_relatedPage->setMediaContent(related, related->getObjectAt(0));
            // The plug-in's report may come before its clips reach the
            // list: the list's own updates fill page and strip as well.
            const auto queued = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection);
            // The slot takes m_mutex, which is held here, so a direct call in the middle of this
            // method would ask for the same lock again. Queued, it runs from the event loop after
            // the lock is released. The unique flag keeps a list returned by several searches from
            // being connected more than once.
            connect(related, &MediaList::signal_objectInserted, this, &ExtrasViewControl::slot_relatedContentUpdated,
                    queued);
            connect(related, &MediaList::signal_listUpdated, this, &ExtrasViewControl::slot_relatedContentUpdated,
                    queued);
        }
    }
}

void ExtrasViewControl::init()
{
    // The strip is animated only without mask mode, that is with composite_rendering set to 1.
    if (!m_maskMode)
        m_relatedBar->setAnimated(true);
}

// These connections are matched by their text at run time: a signature changed on one side only
// still compiles, but the connection fails with a warning. Signal, slot and the strings here must
// change together.
void ExtrasViewControl::connectSocialNotifier(NtfSocialMediaStatus *notifier)
{
    const auto unique = Qt::UniqueConnection;
    connect(this, SIGNAL(signal_getSocialMediaRecommendationsForProgram(MediaList *, MediaObject *)), notifier,
            SLOT(slot_getSocialMediaRecommendationsForProgram(MediaList *, MediaObject *)), unique);
    connect(notifier, SIGNAL(signal_loginFirstStepCompleted(void *, QString, QString, bool)), this,
            SLOT(slot_loginFirstStepCompleted(void *, QString, QString, bool)), unique);
    connect(notifier,
            SIGNAL(signal_notifySocialMediaRecommendations(MediaList *, MediaObject *, QList<SocialMediaRecommendation>)),
            this, SLOT(slot_notifySocialMediaRecommendations(MediaList *, MediaObject *, QList<SocialMediaRecommendation>)),
            unique);
    connect(notifier, SIGNAL(signal_recommendationMessageReceived(QString, QString, QString)), this,
            SLOT(slot_recommendationMessageReceived(QString, QString, QString)), unique);
    connect(notifier, SIGNAL(signal_socialMediaPluginLoaded(void *, QString, bool, QString, QString)), this,
            SLOT(slot_socialMediaPluginLoaded(void *, QString, bool, QString, QString)), unique);
    connect(notifier, SIGNAL(signal_userLoggedIn(void *, QString, QString, QString)), this,
            SLOT(slot_userLoggedIn(void *, QString, QString, QString)), unique);
    connect(notifier, SIGNAL(signal_userLoggedOut(void *, QString, QString)), this,
            SLOT(slot_userLoggedOut(void *, QString, QString)), unique);
}

// Takes over the notifiers of the loaded plug-ins and adapts the pages to them. Null entries and
// plug-ins without a usable notifier are passed over. With several streaming plug-ins, the last
// one that has a notifier is used.
void ExtrasViewControl::configurationUpdated(const QList<BasePluginCfgObject *> &configurations)
{
    m_socialPresent = false;
    bool streamingFound = false;
    for (BasePluginCfgObject *configuration : configurations) {
        if (!configuration)
            continue;
        switch (configuration->getType()) {
        case BROADCAST_PLUGIN:
            m_broadcastPresent = true;
            break;
        case STREAMING_PLUGIN: {
            auto *notifier = qobject_cast<NtfStreaming *>(configuration->getNotifier(NtfStreaming::TYPE_ID));
            if (!notifier)
                break;
            // The old notifier is let go before the new one is stored. If both are the same,
            // disconnecting and connecting again leaves exactly one connection rather than one
            // more for each update.
            if (m_streamingNotifier)
                disconnect(m_streamingNotifier, &NtfStreaming::signal_relatedContentUpdated, this,
                           &ExtrasViewControl::slot_relatedContentUpdated);
            m_streamingNotifier = notifier;
            // Queued: a search may report back before it returns.
            connect(notifier, &NtfStreaming::signal_relatedContentUpdated, this,
                    &ExtrasViewControl::slot_relatedContentUpdated, Qt::QueuedConnection);
            streamingFound = true;
            break;
        }
        case SOCIAL_MEDIA_PLUGIN: {
            AbstractNotifier *found = configuration->getNotifier(NtfSocialMediaStatus::TYPE_ID);
            auto *notifier = qobject_cast<NtfSocialMediaStatus *>(found);
            if (!notifier || found->typeId() != NtfSocialMediaStatus::TYPE_ID)
                break;
            // A notifier connected by an earlier update keeps the
            // recommenders on as well.
            if (!m_socialNotifiers.contains(notifier)) {
                connectSocialNotifier(notifier);
                m_socialNotifiers.append(notifier);
            }
            m_socialPresent = true;
            break;
        }
        default:
            break;
        }
    }
    if (streamingFound) {
        m_relatedPage->showContent();
    } else {
        // Without streaming there is nothing to relate, so the tab is taken out of both views; the
        // page itself lives on until the destructor.
        m_programView->removeTab(m_relatedPage);
        m_clipView->removeTab(m_relatedPage);
    }
    // The pages ignore a value they already have, so repeating this with each update does not
    // disturb their layouts.
    m_programPage->setRecommendersVisible(m_socialPresent);
    m_clipPage->setRecommendersVisible(m_socialPresent);
    m_relatedPage->setRecommendersVisible(m_socialPresent);
}

// Offers a key first to the strip, if that has the focus, and then to the current view. Afterwards
// the action is marked as used, except for CLOSE_ORVANE. Actions this control sent itself are
// ignored, otherwise its own CLOSE_VIEW or PLAY could come back to it.
void ExtrasViewControl::handleAction(Action *action)
{
    if (!action || action->origin() == this || !m_active)
        return;
    const bool barShown = m_relatedBar->isVisible();
    if (barShown && m_relatedBar->listHasFocus()) {
        // ENTER is caught before the bar sees it, because playing needs the fallback to the clip
        // on the page.
        if (action->type() == Action::ENTER) {
            playChosenRelatedClip();
            action->setType(Action::NO_ACTION);
            return;
        }
        // The type is read again below: an action the bar has turned into NO_ACTION ends in the
        // default case, while one it left alone still reaches the tabs.
        m_relatedBar->handleAction(action);
    }

    switch (action->type()) {
    case Action::CLOSE_ORVANE:
        // Returns with the type unchanged, so the request to close stays visible to whoever
        // handles the action next.
        return;
    case Action::BACK:
        if (m_currentView)
            m_currentView->clickCloseButton();
        break;
    case Action::LEFT:
        if (m_currentView)
            m_currentView->previousTab();
        break;
    case Action::RIGHT:
        if (m_currentView)
            m_currentView->nextTab();
        break;
    case Action::ENTER:
        if (m_currentView)
            m_currentView->handleAction(action);
        break;
    case Action::FOCUS_NEXT:
    case Action::FOCUS_PREVIOUS:
        // Focus has just two places, the strip and the tabs, so next and previous both swap
        // between them. The focus is asked for again because the bar may have given it up while
        // handling the action. With the strip hidden the key has no effect.
        if (barShown && m_relatedBar->listHasFocus()) {
            if (m_currentView)
                m_currentView->selectCurrentTab();
        } else if (barShown) {
            m_relatedBar->setListFocus(true);
            // ENTER then plays the clip the page shows.
            m_relatedBar->chooseObject(m_relatedPage->currentList(), m_relatedPage->currentObject());
        }
        break;
    default:
        break;
    }
    action->setType(Action::NO_ACTION);
}

void ExtrasViewControl::start(QGraphicsView *view, bool)
{
    m_fullScreenView = qobject_cast<FullScreenView *>(view);
    // No object has been set yet, so the plug-ins decide: the program view if broadcast is
    // present, otherwise the clip view if there is streaming. With neither, start returns and the
    // control stays inactive.
    if (!m_currentView) {
        if (m_broadcastPresent) {
            m_currentView = m_programView;
            m_currentPage = m_programPage;
        } else if (m_streamingNotifier) {
            m_currentView = m_clipView;
            m_currentPage = m_clipPage;
        } else {
            ORVANE_ERROR("start() - nothing to display");
            return;
        }
    }
    // The view may still be in the scene from an earlier start, and an item must not be added
    // twice.
    if (m_currentView->scene() != m_scene)
        m_scene->addItem(m_currentView);
    m_scene->setSceneRect(m_currentView->geometry());
    if (view) {
        m_graphicsView = view;
        view->setScene(m_scene);
        view->update();
    }
    if (m_currentView->currentPage() == m_relatedPage)
        m_currentView->setFocusedPage(m_relatedPage);
    // Set last, so keys and strip selections are accepted only once the view is in the scene.
    m_active = true;
}

void ExtrasViewControl::stop()
{
    // Removing the view from the scene does not delete it. It belongs to this control again, ready
    // for the next start.
    if (m_currentView && m_currentView->scene() == m_scene)
        m_scene->removeItem(m_currentView);
    // Cleared before the strip is emptied, so slot_itemSelected turns away any selection reported
    // on the way.
    m_active = false;
    m_relatedBar->clearList();
    m_relatedPage->clearContent();
    // Both views go back to their information tab, so the next start does not open on the emptied
    // related page.
    m_programView->setFocusedPage(m_programPage);
    m_clipView->setFocusedPage(m_clipPage);
}

void ExtrasViewControl::reset(bool)
{
    clearPages();
}

void ExtrasViewControl::resize(int width, int height)
{
    // Sizes of zero or below are ignored, and the last valid layout stays in place.
    if (width <= 0 || height <= 0)
        return;
    m_programView->resize(width, height);
    m_clipView->resize(width, height);
    // Must follow the resizing of the views, since the page area is derived from their new size.
    m_relatedPage->setRecommendationHeight(m_programView->pageAreaHeight());
    m_relatedPage->update();
    m_relatedBar->setBarGeometry(width, height);
    m_relatedBar->setBottomAligned(true);
    m_scene->setSceneRect(0, 0, width, height);
}

bool ExtrasViewControl::setOverlayVisible(MediaObjectBar *bar, bool show)
{
    if (show) {
        // The strip takes the keys only when asked to (FOCUS_NEXT): LEFT
        // and RIGHT keep switching tabs.
        QGraphicsItem *focused = m_scene->focusItem();
        // The focus item is looked up before this call because showing the bar may move the focus.
        bar->show();
        // If something outside the bar had the focus it gets it back. If nothing had it, or the
        // bar itself did, the bar's list gives it up instead.
        if (focused && focused != bar && !bar->isAncestorOf(focused))
            focused->setFocus(Qt::OtherFocusReason);
        else
            bar->setListFocus(false);
    } else {
        bar->hide();
    }
    // The bar is added only while it stands alone. With a parent item or parent object, its place
    // is decided by that parent.
    if (bar->scene() != m_scene && !bar->parentItem() && !bar->parent())
        m_scene->addItem(bar);
    // The mask is refreshed at once and again when the timer runs out, so it also takes in what
    // has changed up to then.
    if (m_maskMode) {
        if (m_fullScreenView)
            m_fullScreenView->slot_handleMask(false);
        m_maskTimer.start();
    }
    return true;
}

void ExtrasViewControl::raiseRelatedBar()
{
    // Strip and view are both items of the scene, where the higher value is drawn on top: a view
    // at 0 puts the strip at 1.
    if (m_currentView)
        m_relatedBar->setZValue(m_currentView->zValue() + 1.0);
}

void ExtrasViewControl::slot_visibilityChanged()
{
    // The full-screen view is null when start was given some other kind of view, or none.
    if (m_maskMode && m_fullScreenView)
        m_fullScreenView->slot_handleMask(false);
}

void ExtrasViewControl::slot_pageChanged(QWidget *page)
{
    // The strip belongs to the related page alone, so turning to any other tab hides it.
    if (page == m_relatedPage) {
        setOverlayVisible(m_relatedBar, true);
        raiseRelatedBar();
    } else {
        setOverlayVisible(m_relatedBar, false);
    }
}

void ExtrasViewControl::slot_closeButtonClicked()
{
    // The strip is hidden and the page emptied before the signal goes out, because a receiver may
    // stop this control while handling it.
    setOverlayVisible(m_relatedBar, false);
    m_relatedPage->clearContent();
    emit signal_handleAction(new Action(this, Action::CLOSE_VIEW));
}

// Fills strip and page with the related clips. It is reached from the notifier as well as from the
// list's own insert and update signals, so it may run many times for one search. It therefore
// reads the current state afresh each time and uses only the first list with the related role.
void ExtrasViewControl::slot_relatedContentUpdated()
{
    QMutexLocker hold(&m_mutex);
    if (!m_streamingNotifier)
        return;
    const QList<PlaylistObject *> lists = m_streamingNotifier->playlistsByRole(PlaylistObject::ROLE_RELATED);
    if (lists.isEmpty())
        return;
    PlaylistObject *first = lists.first();
    // The strip receives the list even when it is empty, so it does not go on showing the clips of
    // an earlier search.
    m_relatedBar->setMediaList(first);
    if (first->count() < 1)
        return;
    ORVANE_DEBUG("slot_relatedContentUpdated() - %d related clips", first->count());
    // Asked before the page is filled, as the answer changes with it. Only an empty page takes the
    // first clip; on later updates the clip the user has chosen stays.
    const bool filled = !m_relatedPage->hasContent();
    if (filled)
        m_relatedPage->setMediaContent(first, first->getObjectAt(0));
    if (!m_currentView)
        return;
    const bool relatedShown = m_currentView->currentPage() == m_relatedPage;
    if (relatedShown)
        raiseRelatedBar();
    else
        setOverlayVisible(m_relatedBar, false);
    // The page may have been filled behind the information tab: its
    // recommenders must be there when that tab turns.
    if (m_socialPresent && (relatedShown || filled))
        askRelatedRecommendations();
}

void ExtrasViewControl::askRelatedRecommendations()
{
    MediaObject *shown = m_relatedPage->currentObject();
    if (!shown)
        return;
    // Cleared before asking: if the notifier answered within the emit, clearing afterwards would
    // wipe the new recommendations.
    m_relatedPage->clearRecommendations();
    emit signal_getSocialMediaRecommendationsForProgram(m_relatedPage->currentList(), shown);
}

void ExtrasViewControl::slot_itemSelected(MediaList *list, MediaObject *object)
{
    // The strip can still report a selection while it is being emptied by stop; that must not
    // refill the page just cleared.
    if (!m_active) {
        ORVANE_WARNING("slot_itemSelected() catched while view is inactive!");
        return;
    }
    QMutexLocker hold(&m_mutex);
    m_relatedPage->setMediaContent(list, object);
    raiseRelatedBar();
    if (m_socialPresent) {
        m_relatedPage->clearRecommendations();
        emit signal_getSocialMediaRecommendationsForProgram(list, object);
    }
}

// A swipe on the page moves the strip, not the page itself. The page follows when the bar reports
// the selected item to slot_itemSelected, which keeps the two in step.
void ExtrasViewControl::slot_selectPrevious()
{
    m_relatedBar->selectPrevious(1);
}

void ExtrasViewControl::slot_selectNext()
{
    m_relatedBar->selectNext(1);
}

void ExtrasViewControl::playChosenRelatedClip()
{
    // Without a chosen tile (a strip not yet refilled) the clip the page
    // shows plays, while its list still holds it.
    MediaObject *object = m_relatedBar->activateCurrentItem();
    MediaList *list = m_relatedPage->currentList();
    // Looking the clip up in its list makes sure that one removed in the meantime is not played.
    if (!object && list && list->indexOf(m_relatedPage->currentObject()) >= 0)
        object = m_relatedPage->currentObject();
    // The object may still be null at this point; the slot then does nothing.
    slot_selectedItemClicked(list, object);
}

// All three ways to play end here: the strip's enter action, a click on the preview and the ENTER
// key. The object alone decides what is played, so the list is not used.
void ExtrasViewControl::slot_selectedItemClicked(MediaList *, MediaObject *object)
{
    if (!object)
        return;
    auto *action = new Action(this, Action::PLAY);
    action->setMediaObject(object);
    emit signal_handleAction(action);
}

// Answers may come late, when another object is already on show. Comparing with each page's
// current object drops those, and each page that shows the object gets the recommendations, not
// just the first.
void ExtrasViewControl::slot_notifySocialMediaRecommendations(MediaList *, MediaObject *object,
                                                              QList<SocialMediaRecommendation> recommendations)
{
    if (!object)
        return;
    for (ExtrMediaInfoPage *page : {m_programPage, m_clipPage})
        if (page->currentObject() == object)
            page->setRecommendations(recommendations);
    if (m_relatedPage->currentObject() == object)
        m_relatedPage->setRecommendations(recommendations);
}

// This slot and the four below do nothing, but connectSocialNotifier names them in its
// connections; without them those would fail at run time.
void ExtrasViewControl::slot_recommendationMessageReceived(QString, QString, QString) {}

void ExtrasViewControl::slot_loginFirstStepCompleted(void *, QString, QString, bool) {}

void ExtrasViewControl::slot_userLoggedIn(void *, QString, QString, QString) {}

void ExtrasViewControl::slot_userLoggedOut(void *, QString, QString) {}

void ExtrasViewControl::slot_socialMediaPluginLoaded(void *, QString, bool, QString, QString) {}
