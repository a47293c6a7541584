// Gallery entries of the list cards: languages, recommendations, related
// clips and Wi-Fi receivers, each at rest at its place.
#include "gallery_registry.h"

#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/ctx_card_animations.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/ctx_recommendation_card.h"
#include "orvanetv/ctx_related_content_card.h"
#include "orvanetv/ctx_settings_card.h"
#include "orvanetv/ctx_wifi_receiver_card.h"
#include "orvanetv/playlist_object.h"

#include <QGraphicsScene>
#include <QListWidget>

namespace {

// Each shot function builds a black scene with the background picture, puts one card control on it
// through stagedControl, and feeds that control fixed sample data. It ends with settleTransition,
// so the picture shows a card that has stopped moving. The scene is the root of ownership: it
// holds the stage item, whose destructor deletes the control, so a shot only has to hand back the
// scene pointer. The entries at the end register the shot functions by name.
QGraphicsScene *listCardScene(QSize screen)
{
    auto *scene = new QGraphicsScene(QRectF(QPointF(0, 0), QSizeF(screen)));
    scene->setBackgroundBrush(Qt::black);
    auto *picture = new BackGroundGraphicsWidget;
    scene->addItem(picture);
    picture->showBackground();
    return scene;
}

// Owns a card control for the life of the scene.
class ListCardStage : public QGraphicsWidget
{
public:
    // Takes over the control, so the caller must not delete it. The card becomes a child item and
    // enters the scene together with the stage; the z value of 10 lifts both above siblings left
    // at the default of 0.
    explicit ListCardStage(CtxBaseCardControl *control)
        : m_control(control)
    {
        control->contextCard()->setParentItem(this);
        setZValue(10);
    }
    // This body runs before the base class deletes the child items, so the control goes while its
    // card still hangs on the stage.
    ~ListCardStage() override { delete m_control; }

private:
    CtxBaseCardControl *m_control;
};

// Calls init() before the stage's constructor asks for contextCard(). The returned pointer is
// borrowed; it keeps the control's own type so that the shots can reach calls such as
// showSettingsCard().
template <class Control>
Control *stagedControl(QGraphicsScene *scene)
{
    auto *control = new Control;
    control->init();
    scene->addItem(new ListCardStage(control));
    return control;
}

// Jumps transition 3 to its end instead of waiting for its time line, so it has to come after the
// call that shows the card.
void settleTransition(CtxBaseCardControl *control)
{
    control->contextCard()->transition(3)->finishNow();
}

GalleryShot languageShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = listCardScene(screen);
    auto *control = stagedControl<CtxSettingsCardCtrl>(shot.scene);
    control->showSettingsCard(0);
    // The second argument repeats one of the listed names, here the third of five, so that the
    // selection is not simply the first row.
    control->card()->setAudioLanguages({"English", "Deutsch", "Suomi", "Svenska", "Français"}, "Suomi");
    settleTransition(control);
    return shot;
}

// pluginShot passes the addresses of these two, one for each plug-in. At namespace scope they
// outlive the scene, so the pointers stay valid and distinct.
int chirp = 1;
int friends = 2;

GalleryShot pluginShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = listCardScene(screen);
    auto *control = stagedControl<CtxRecommendationCardCtrl>(shot.scene);
    control->showRecommendCard();
    // One row for each login state: true comes with a user name, false with empty strings.
    control->slot_socialMediaPluginLoaded(&chirp, "Twitter", true, "evening_viewer", QString());
    control->slot_socialMediaPluginLoaded(&friends, "Facebook", false, QString(), QString());
    settleTransition(control);
    return shot;
}

// Sets two fields and leaves the others at their defaults. The bytes are read as UTF-8, which
// matters for a name such as Chloé with its accented letter.
SocialMediaRecommendation recommender(const char *name, const char *plugin)
{
    SocialMediaRecommendation r;
    r.name = QString::fromUtf8(name);
    r.pluginName = QString::fromUtf8(plugin);
    return r;
}

GalleryShot recommendersShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = listCardScene(screen);
    auto *control = stagedControl<CtxRecommendationCardCtrl>(shot.scene);
    control->showRecommendersCard();
    control->recommenderCard()->addRecommenders({recommender("Anna Virtanen", "twitter"),
                                                 recommender("Ben Okafor", "facebook"),
                                                 recommender("Chloé Martin", "linkedin")});
    settleTransition(control);
    return shot;
}

// init() is not called on these clips; the title answered here is the data they bring to a row.
class GalleryClip : public ClipObject
{
public:
    explicit GalleryClip(const char *name) : m_title(QString::fromUtf8(name)) {}
    QString getTitle() override { return m_title; }

private:
    QString m_title;
};

// Deletes its clips with itself; lives as long as the scene.
class GalleryPlaylist : public PlaylistObject
{
public:
    GalleryPlaylist() { role = ROLE_RELATED; }
    ~GalleryPlaylist() override { clear(); }
    int getObjectType() override { return TYPE_PLAYLIST; }
    QString getTitle() override { return QStringLiteral("Related"); }
};

GalleryShot relatedShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = listCardScene(screen);
    auto *control = stagedControl<CtxRelatedContentCardCtrl>(shot.scene);
    auto *playlist = new GalleryPlaylist;
    // The scene deletes its items in its own destructor and its QObject children only after that,
    // so the stage and its control are gone before the playlist they show.
    playlist->setParent(shot.scene);
    for (const char *title : {"Harbour at dawn", "Northern lights timelapse", "Cooking with rye", "Ferry crossing"})
        playlist->insertObject(new GalleryClip(title));
    control->showCard(-2);
    control->card()->setPlaylist(playlist);
    settleTransition(control);
    return shot;
}

GalleryShot wifiShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = listCardScene(screen);
    auto *control = stagedControl<CtxWifiReceiverCardCtrl>(shot.scene);
    control->setReceivers({"Receiver (living room)", "Receiver (kitchen)", "Receiver (attic)"});
    control->showReceiverCard();
    // Emits the click signal by hand because setCurrentRow() does not send itemClicked. Rows count
    // from 0, so item(1) is the second one, and the list must already be filled.
    emit control->card()->list()->itemClicked(control->card()->list()->item(1));
    control->card()->list()->setCurrentRow(1);
    settleTransition(control);
    return shot;
}

} // namespace

ORVANE_GALLERY_ENTRY("card-language", "language card: audio languages, the current one selected, Select and Cancel",
                     languageShot);
ORVANE_GALLERY_ENTRY("card-recommend-via", "recommendation card: plug-in rows with login state and placeholders",
                     pluginShot);
ORVANE_GALLERY_ENTRY("card-recommenders", "recommendation card: people who recommended, with plug-in icons",
                     recommendersShot);
ORVANE_GALLERY_ENTRY("card-related", "related-content card: search field, arrows and clip rows", relatedShot);
ORVANE_GALLERY_ENTRY("card-wifi-receivers", "Wi-Fi receiver card: receivers, a chosen row, Select and Cancel",
                     wifiShot);
