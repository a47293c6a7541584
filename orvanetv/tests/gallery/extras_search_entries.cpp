// Gallery entries of the extras and search screens, each a whole screen of
// its control over doubles: the programme view, the clip view with its
// picture and recommenders, the related-videos tab with its strip, and a
// search with results.
#include "gallery_registry.h"

#include "card_notifier_fakes.h"
#include "extras_fakes.h"
#include "fake_catalogue.h"
#include "strip_fakes.h"

#include "orvanetv/action.h"
#include "orvanetv/extras_view_control.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/search_view.h"
#include "orvanetv/search_view_control.h"
#include "orvanetv/text_widgets.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineEdit>

#include <memory>

using namespace orvane_test;

namespace {

// A screen's control on a view of its own; the models go after the control.
class ScreenHolder : public QGraphicsView
{
public:
    // A frame or scroll bars would take room from the viewport. Without them it is as large as the
    // widget, which show() relies on when it sets the scene rectangle.
    ScreenHolder()
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setBackgroundBrush(QColor(0x10, 0x18, 0x24));
    }
    ~ScreenHolder() override
    {
        // The view lets go of the scene before the control is destroyed, so it cannot paint a
        // screen that is half taken down.
        setScene(nullptr);
        control.reset();
    }
    // A list of base pointers does not convert to a list of derived ones, so it is rebuilt item by
    // item. The cast is unchecked: every config in the set must really be a BasePluginCfgObject.
    QList<BasePluginCfgObject *> baseConfigs()
    {
        QList<BasePluginCfgObject *> list;
        for (AbstractPluginCfgObject *config : configs.configs)
            list << static_cast<BasePluginCfgObject *>(config);
        return list;
    }
    void act(int type)
    {
        // The action lives on the stack and ends with this call, so a handler must neither keep
        // nor delete it.
        Action action(nullptr, type);
        control->handleAction(&action);
    }

    // Declared before the service, which is set up on one of its channels, so the plugin is
    // destroyed after it.
    FakeBroadcastPlugin plugin;
    OvService service;
    ClipPlaylist clips{PlaylistObject::ROLE_DEFAULT, QStringLiteral("Nature channel")};
    ClipPlaylist related{PlaylistObject::ROLE_RELATED, QStringLiteral("Related")};
    ClipPlaylist results{PlaylistObject::ROLE_SEARCH, QStringLiteral("Last search")};
    ConfigSet configs;
    // This pointer and the next stay null until addStreaming() and addSocial() run; a shot may use
    // them only after that.
    SearchingStreamingNtf *streaming = nullptr;
    FakeSocialNtf *social = nullptr;
    std::unique_ptr<AbstractViewControl> control;
};

const char *const kClipTexts[][3] = {
    {"Otters at play", "A family of otters on the river bank.\nFilmed at dawn over three weeks.", "River Films"},
    {"Night of the owls", "Owls hunting in the moonlight.", "Birdwatch"},
    {"The old forest", "A walk through one of the oldest forests.\nWith the sounds of the woods.", "Green Lens"},
    {"Salmon run", "The long way up the river.", "River Films"},
    {"Wild bees", "How bees find their way home.", "Meadow Media"},
};

// Fills a list from the table, starting at row first and wrapping after five rows. With first 1
// and count 4 it takes rows 1 to 4, with the numbers 1207, 2407, 3607 and 4807.
void fillClips(ClipPlaylist *playlist, int first, int count)
{
    for (int i = 0; i < count; ++i) {
        const auto &texts = kClipTexts[(first + i) % 5];
        ClipObject *clip = playlist->addClip(texts[0], texts[1], texts[2], static_cast<unsigned int>(1200 * (i + 1) + 7));
        // The logo number follows the table row, not the place in the list, so a clip has the same
        // picture in whichever list it appears.
        playlist->setObjectLogo(clip, fakeLogo(first + i + 1, QSize(320, 180)));
    }
}

void addStreaming(ScreenHolder *holder)
{
    holder->streaming = new SearchingStreamingNtf;
    // Only a pointer is stored, so the list may be filled after this call, as the shots do.
    holder->streaming->related = &holder->related;
    holder->configs.add(2, {holder->streaming});
}

void addSocial(ScreenHolder *holder)
{
    holder->social = new FakeSocialNtf;
    for (const char *name : {"Anna Virtanen", "Pedro Silva", "Chris Miller"}) {
        SocialMediaRecommendation recommendation;
        recommendation.name = QString::fromLatin1(name);
        recommendation.pluginName = QStringLiteral("Chirp");
        holder->social->recommendations << recommendation;
    }
    holder->configs.add(3, {holder->social});
}

// Brings the control to the state the extras shots share: initialised, configured and sized. The
// media object is set after this and before show().
ExtrasViewControl *startExtras(ScreenHolder *holder, QSize screen)
{
    auto *control = new ExtrasViewControl;
    // The holder owns the control from here on, and its destructor deletes it.
    holder->control.reset(control);
    control->init();
    control->configurationUpdated(holder->baseConfigs());
    control->resize(screen.width(), screen.height());
    holder->resize(screen);
    return control;
}

void show(ScreenHolder *holder)
{
    holder->control->start(holder, false);
    // A fixed rectangle keeps items that reach past the screen from scrolling or shifting the
    // view. It reads the holder's size, so the holder must be resized before this.
    holder->setSceneRect(QRectF(QPointF(0, 0), QSizeF(holder->size())));
}

GalleryShot programmeShot(QSize screen)
{
    auto *holder = new ScreenHolder;
    holder->configs.add(1, {});
    addStreaming(holder);
    fillClips(&holder->related, 0, 3);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    FakeService *channel = holder->plugin.addService("Channel One", 1);
    // Times are relative to now, so the progress is the same on each run: 900 of 2700 seconds have
    // passed, one third.
    FakeProgram *news = channel->addProgram(now.addSecs(-900), now.addSecs(1800), "Evening news");
    news->setDescription("The day's news from home and abroad.\nWeather and sport at the end.");
    holder->service.init(channel, 0);
    // The programme is added to the channel before this call, so that loading finds it and
    // getProgramAt(0) can return it.
    holder->service.loadPrograms();
    holder->service.setObjectLogo(&holder->service, fakeLogo(1, QSize(48, 32)));
    ExtrasViewControl *control = startExtras(holder, screen);
    control->setMediaObject(holder->service.getProgramAt(0));
    show(holder);
    GalleryShot shot;
    shot.widget = holder;
    return shot;
}

GalleryShot clipShot(QSize screen, bool relatedTab)
{
    auto *holder = new ScreenHolder;
    addStreaming(holder);
    addSocial(holder);
    fillClips(&holder->clips, 0, 1);
    // Takes the four rows after the chosen clip's row 0, so the clip is not listed among its own
    // related videos.
    fillClips(&holder->related, 1, 4);
    holder->clips.setObjectDefaultLogo(holder->clips.getObjectAt(0), fakeLogo(9, QSize(48, 32)));
    ExtrasViewControl *control = startExtras(holder, screen);
    control->setMediaObject(holder->clips.getObjectAt(0));
    show(holder);
    GalleryShot shot;
    shot.widget = holder;
    if (relatedTab) {
        shot.afterShow = [holder] {
            // The order matters: the signal announces the related clips, processEvents() lets
            // queued work finish, and only then does the right key move to their tab.
            emit holder->streaming->signal_relatedContentUpdated();
            QCoreApplication::processEvents();
            holder->act(Action::RIGHT);
        };
    }
    return shot;
}

GalleryShot searchShot(QSize screen)
{
    auto *holder = new ScreenHolder;
    addStreaming(holder);
    fillClips(&holder->results, 0, 5);
    // The streaming double holds a pointer to this list to answer the search that afterShow
    // starts.
    holder->streaming->results << &holder->results;
    auto *control = new SearchViewControl;
    holder->control.reset(control);
    control->configurationUpdated(holder->baseConfigs());
    control->resize(screen.width(), screen.height());
    holder->resize(screen);
    show(holder);
    GalleryShot shot;
    shot.widget = holder;
    // The control belongs to the holder, so both captured pointers stay valid as long as the
    // shot's widget does.
    shot.afterShow = [holder, control] {
        control->searchView()->focusTextInput();
        control->searchView()->textInput()->lineEdit()->setText(QStringLiteral("nature"));
        // The search is started by calling the slot directly, not by typing; the line above only
        // makes the field show the same word.
        control->slot_newSearch(QStringLiteral("nature"));
        // Rows learn their picture size from their first paint.
        holder->grab();
        // Lets work that the paint has queued finish before the picture is taken.
        QCoreApplication::processEvents();
    };
    return shot;
}

} // namespace

ORVANE_GALLERY_ENTRY("extras-programme", "Extras screen on a programme: channel, time, progress and description",
                     programmeShot);
// This entry and the next share clipShot(): false stops at the first tab, true goes on to the
// related videos once the screen is shown.
ORVANE_GALLERY_ENTRY("extras-clip", "Extras screen on a clip: picture, uploader, views, length and recommenders",
                     [](QSize screen) { return clipShot(screen, false); });
ORVANE_GALLERY_ENTRY("extras-related", "Extras related-videos tab with the chosen clip and the strip",
                     [](QSize screen) { return clipShot(screen, true); });
ORVANE_GALLERY_ENTRY("search-results", "Search screen after a search: the bar and a result list with pictures",
                     searchShot);
