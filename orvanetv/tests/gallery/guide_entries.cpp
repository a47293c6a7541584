// Gallery entry of the programme guide.
#include "gallery_registry.h"

#include "fake_catalogue.h"
#include "strip_fakes.h"

#include "orvanetv/esg_view.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"

#include <QGraphicsScene>

using namespace orvane_test;

namespace {

// The catalogue behind the shot: lives as long as the scene.
class GuideCatalogue : public QObject
{
public:
    // As a child of the scene the catalogue is deleted only after the scene has deleted its items,
    // so the view never outlives the services it was given.
    explicit GuideCatalogue(QObject *parent) : QObject(parent) { services.setUpdateTaskEnabled(false); }
    ~GuideCatalogue() override { services.clear(); }
    // Declared before the list and so destroyed after it: the list is cleared and gone while the
    // plugin still exists.
    FakeBroadcastPlugin plugin;
    OvServices services;
};

// guideShot picks from this with % 12 and from kDescriptions with % 6, so a change of either
// length needs its divisor changed too.
const char *const kTitles[] = {"Morning News",   "Weather",        "Nature: The Deep Sea", "Cooking Today",
                               "Sports Roundup", "Film: Northern Lights", "Documentary Hour", "Quiz Night",
                               "Evening News",   "Jazz Session",   "Late Talk",            "Kids Corner"};
const char *const kDescriptions[] = {
    "The latest news from home and abroad, with the weather.",
    "A look at the week ahead.",
    "Divers meet the creatures of the ocean floor.",
    "Three quick suppers from one market basket.",
    "Highlights of the day's matches and races.",
    "A lighthouse keeper and a stranger wait out the winter storm.",
};

// Twelve services over two days, programmes of 30 to 90 minutes; the
// fourth service cannot be played.
GalleryShot guideShot(QSize screen)
{
    GalleryShot shot;
    auto *scene = new QGraphicsScene(QRectF(QPointF(0, 0), QSizeF(screen)));
    scene->setBackgroundBrush(Qt::black);
    auto *catalogue = new GuideCatalogue(scene);
    const QDateTime now(QDate::currentDate(), QTime(20, 10));
    ModelClock::setNowFunction([now] { return now; });
    const QDateTime first(now.date(), QTime(0, 0));
    for (int s = 0; s < 12; ++s) {
        FakeService *service =
            catalogue->plugin.addService(QStringLiteral("Channel %1").arg(s + 1).toStdString(), s + 1);
        service->setPlayable(s != 3);
        // Starting at 23:30 the day before leaves no gap at midnight: service 0 has a programme
        // ending at 00:00, service 1 one that runs until 00:30.
        QDateTime at = first.addSecs(-30 * 60);
        for (int p = 0; at < first.addDays(2); ++p) {
            // Lengths cycle through 30, 60 and 90 minutes, shifted by one per service: service 0
            // begins 30, 60, 90 and service 1 begins 60, 90, 30, so the cells of neighbouring rows
            // differ.
            const int minutes = 30 + 30 * ((p + s) % 3);
            // As 5 and 12 share no factor, a service runs through all twelve titles before one
            // repeats: service 0 takes 0, 5, 10, 3, 8 and so on.
            const int title = (p * 5 + s * 7) % 12;
            Program *program =
                service->addProgram(at, at.addSecs(minutes * 60), kTitles[title]);
            program->setDescription(kDescriptions[title % 6]);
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
    shot.scene = scene;
    // Once laid out: the evening's block at the top and every visible row
    // filled, as the dribbler leaves it.
    shot.afterShow = [view, now] {
        // Calling the timer's slot by hand fills the rows at once, whatever the length of the
        // wait. The time is selected last, when the rows are there.
        view->startDribbler(true);
        while (view->isDribbling())
            view->slot_tableDribblerTimeout();
        view->setSelectedTime(now);
    };
    return shot;
}

} // namespace

ORVANE_GALLERY_ENTRY("guide", "programme guide: 12 services over two days, the fourth not playable", guideShot);
