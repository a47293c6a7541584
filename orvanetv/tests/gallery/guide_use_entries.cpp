// Gallery entries of the programme guide in use: the find bar with a
// highlighted match, and the time selector over the grid.
#include "gallery_registry.h"

#include "fake_catalogue.h"
#include "strip_fakes.h"

#include "orvanetv/esg_view.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/time_selector_view.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QLineEdit>

using namespace orvane_test;

namespace {

// Holds the data behind one guide scene. Its parent is the scene, which deletes its items before
// its child objects, so the view is gone before the services are.
class GuideUseCatalogue : public QObject
{
public:
    explicit GuideUseCatalogue(QObject *parent) : QObject(parent) { services.setUpdateTaskEnabled(false); }
    ~GuideUseCatalogue() override { services.clear(); }
    // The order of these two matters: members are destroyed in reverse, so the list goes first,
    // while the plugin still exists.
    FakeBroadcastPlugin plugin;
    OvServices services;
};

// Only entries 2 and 5 end in " Me", which is what findShot collects. buildGuide picks with % 10,
// so the divisor must follow the length.
const char *const kTitles[] = {"Morning News", "Weather",    "Record Me",   "Cooking Today", "Sports Roundup",
                               "Remind Me",    "Quiz Night", "Evening News", "Jazz Session", "Late Talk"};

// What a shot needs after the build. The pointers are borrowed: the scene owns the catalogue and
// the view, so a copy held by afterShow is valid as long as the scene is.
struct GuideUseScene
{
    QGraphicsScene *scene;
    GuideUseCatalogue *catalogue;
    ESGView *view;
    QDateTime now;
};

// Builds the guide with its data set but its rows not yet filled; the shots call fillGuide for
// that from afterShow, once the view has been laid out.
GuideUseScene buildGuide(QSize screen)
{
    auto *scene = new QGraphicsScene(QRectF(QPointF(0, 0), QSizeF(screen)));
    scene->setBackgroundBrush(Qt::black);
    auto *catalogue = new GuideUseCatalogue(scene);
    const QDateTime now(QDate::currentDate(), QTime(20, 10));
    ModelClock::setNowFunction([now] { return now; });
    const QDateTime first(now.date(), QTime(0, 0));
    for (int s = 0; s < 8; ++s) {
        FakeService *service =
            catalogue->plugin.addService(QStringLiteral("Channel %1").arg(s + 1).toStdString(), s + 1);
        QDateTime at = first;
        for (int p = 0; at < first.addDays(2); ++p) {
            const int minutes = 30 + 30 * ((p + s) % 3);
            // Steps of 3 through ten titles reach each of them, and 2 + 3 = 5 puts a "Remind Me"
            // right after a "Record Me": service 0 takes 0, 3, 6, 9, 2, 5.
            service->addProgram(at, at.addSecs(minutes * 60), kTitles[(p * 3 + s * 7) % 10]);
            at = at.addSecs(minutes * 60);
        }
    }
    OvServices &services = catalogue->services;
    services.setServices(catalogue->plugin.getServices(), 0, 0);
    for (int s = 0; s < services.size(); ++s)
        services.setObjectLogo(services.getServiceAt(s), fakeLogo(s + 1));
    services.setCurrentObject(services.getServiceAt(0));
    auto *view = new ESGView;
    scene->addItem(view);
    view->setViewSize(screen.width(), screen.height());
    view->setServices(&services);
    view->setVisible(true);
    return {scene, catalogue, view, now};
}

// The shot waits for the grid to come to rest.
void settle(ESGView *view)
{
    // Scrolling goes on only while events are processed. The limit of five seconds ends the loop
    // even if the view never reports rest, and the rows are refreshed either way.
    QElapsedTimer clock;
    clock.start();
    while (view->isScrolling() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    view->refreshVisibleRows();
}

void fillGuide(ESGView *view, const QDateTime &now)
{
    // Runs the dribbler to its end by calling its timer slot directly, so no timer has to fire.
    // The selected time comes after it, when the rows exist.
    view->startDribbler(true);
    while (view->isDribbling())
        view->slot_tableDribblerTimeout();
    view->setSelectedTime(now);
}

// "Me" found: every "Record Me" and "Remind Me" of the first columns marked,
// the second match highlighted and focused.
GalleryShot findShot(QSize screen)
{
    GuideUseScene guide = buildGuide(screen);
    GalleryShot shot;
    shot.scene = guide.scene;
    shot.afterShow = [guide] {
        fillGuide(guide.view, guide.now);
        guide.view->openFind();
        guide.view->findInputWidget()->lineEdit()->setText(QStringLiteral("Me"));
        QList<OvProgram *> matches;
        OvServices &services = guide.catalogue->services;
        for (int s = 0; s < services.size(); ++s) {
            OvService *service = services.getServiceAt(s);
            for (int p = 0; p < service->size(); ++p) {
                OvProgram *program = service->getProgramAt(p);
                // Keeps starts from 17:10 up to but not including 23:10, service by service, then
                // by programme. On a day without a clock change the first match is Channel 4's
                // "Remind Me" at 18:00 and the second Channel 5's "Record Me" at 18:00.
                if (program->getTitle().endsWith(QLatin1String(" Me")) &&
                    program->getStartDateTime() >= guide.now.addSecs(-3 * 3600) &&
                    program->getStartDateTime() < guide.now.addSecs(3 * 3600))
                    matches << program;
            }
        }
        guide.view->markFindResults(matches, QStringLiteral("Me"), true);
        // The size test guards at(1). If the first call returns false, the same call is made once
        // more and its result is not looked at.
        if (matches.size() > 1 && !guide.view->showFindMatch(matches.at(1), true, 1))
            guide.view->showFindMatch(matches.at(1), true, 1);
        settle(guide.view);
    };
    return shot;
}

// The day and hour picker centred over the grid, as the guide shows it.
GalleryShot selectorShot(QSize screen)
{
    GuideUseScene guide = buildGuide(screen);
    // The scene takes the selector over in addItem, so afterShow may keep the bare pointer.
    auto *selector = new TimeSelectorView;
    selector->createWidgets();
    selector->loadTheme();
    guide.scene->addItem(selector);
    GalleryShot shot;
    shot.scene = guide.scene;
    shot.afterShow = [guide, selector, screen] {
        fillGuide(guide.view, guide.now);
        guide.view->setInteractive(false);
        // Half the screen less half the selector, for example 640 - 200 = 440 for one 400 wide on
        // a 1280 screen. The size is read here, after the layout, and not when the scene is built.
        selector->setPos(screen.width() * 0.5 - selector->size().width() * 0.5,
                         screen.height() * 0.5 - selector->size().height() * 0.5);
        selector->show();
    };
    return shot;
}

} // namespace

ORVANE_GALLERY_ENTRY("guide-find", "programme guide: find bar, \"Me\" marked, the second match highlighted", findShot);
ORVANE_GALLERY_ENTRY("guide-selector", "programme guide: the time selector over the grid", selectorShot);
