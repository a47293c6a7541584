// Gallery entries of the maintenance screen: each first-run page in the
// wizard frame, the receiver and country pages, waiting for a receiver and
// a scan in progress.
#include "gallery_registry.h"

#include "orvanetv/action.h"
#include "orvanetv/maintenance_view_control.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/screen_geometry_utils.h"

#include <QGraphicsView>

namespace {

// Builds the maintenance view around notifier doubles with fixed answers and brings it to a chosen
// page. makeStage wires the view, the control, the configuration and the notifiers together. An
// entry then drives the control by calling it directly, by sending it NEXT_CHANNEL actions, or by
// emitting a double's signal as a working notifier would. The shot carries the view as its widget,
// and deleting the view takes down the rest through QObject parents.
class GalleryScan : public NtfScan
{
    Q_OBJECT

public:
    // QMap sorts by key, so the order written here is not the order of iteration, which runs
    // Denmark, Finland, France, Full Scan, Germany, Norway, Sweden.
    QMap<QString, QString> countriesAndFlags() override
    {
        return {{"Full Scan", "fullscan"}, {"Denmark", "dk"},  {"Finland", "fi"}, {"Germany", "de"},
                {"Norway", "no"},          {"Sweden", "se"},   {"France", "fr"}};
    }
    // Drops the value, so a choice made on the country page leaves this double unchanged.
    void setSelectedCountry(std::string) override {}
};

class GalleryStatistics : public NtfBroadcastStatistics
{
    Q_OBJECT

public:
    int pluginStatus() override { return 5; }
};

// The caller picks the type id, so one class serves as both the plain and the Wi-Fi receiver.
class GalleryReceiver : public NtfReceiver
{
    Q_OBJECT

public:
    explicit GalleryReceiver(int typeId) : NtfReceiver(typeId) {}
};

// The view owns the control, the control its scene and the doubles.
struct Stage
{
    QGraphicsView *view;
    MaintenanceViewControl *control;
    GalleryScan *scan;
    // The plain receiver; the Wi-Fi one is not handed out, as no entry emits its signals.
    GalleryReceiver *receiver;
};

// The order counts: the configuration gets its type and its notifiers before
// configurationUpdated() passes it to the control, and the control has had init() by then. With
// wifi set, the configuration carries a fourth notifier.
Stage makeStage(QSize screen, bool wifi)
{
    auto *view = new QGraphicsView;
    view->setFrameShape(QFrame::NoFrame);
    // Scroll bars would take room from the viewport, and the shot has to show the whole screen
    // area.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *control = new MaintenanceViewControl;
    control->setParent(view);
    auto *configuration = new BasePluginCfgObject;
    configuration->setParent(control);
    configuration->setType(1);
    auto *scan = new GalleryScan;
    auto *statistics = new GalleryStatistics;
    auto *receiver = new GalleryReceiver(NtfReceiver::RECEIVER_TYPE_ID);
    // The casts give the braced list one element type; three different pointer types would leave
    // the loop's list without a type to deduce.
    for (AbstractNotifier *notifier : {static_cast<AbstractNotifier *>(scan), static_cast<AbstractNotifier *>(statistics),
                                       static_cast<AbstractNotifier *>(receiver)}) {
        notifier->setParent(configuration);
        configuration->addNotifier(notifier);
    }
    if (wifi) {
        auto *wifiReceiver = new GalleryReceiver(NtfReceiver::WIFI_RECEIVER_TYPE_ID);
        wifiReceiver->setParent(configuration);
        configuration->addNotifier(wifiReceiver);
    }
    control->init();
    control->setVersionString(QStringLiteral("1.0 (gallery)"));
    control->configurationUpdated({configuration});
    control->start(view, false);
    control->resize(screen.width(), screen.height());
    // Pins the visible area to the screen, starting at 0,0. Left unset, the view follows the
    // scene's own rectangle, which by default grows with its items.
    view->setSceneRect(QRectF(QPointF(0, 0), QSizeF(screen)));
    return {view, control, scan, receiver};
}

// Each press gets an Action on the stack that lives only for that turn of the loop, so the pointer
// is valid only during handleAction(). A count of 0 leaves the page as it is.
void pressNext(MaintenanceViewControl *control, int times)
{
    for (int i = 0; i < times; ++i) {
        Action action(nullptr, Action::NEXT_CHANNEL);
        control->handleAction(&action);
    }
}

// nextPresses counts from the licence page. Without Wi-Fi, 0 stays there, 1 reaches the about page
// and 2 the first instruction page; with Wi-Fi, 1 reaches the receiver steps instead.
GalleryShot wizardAt(QSize screen, bool wifi, int nextPresses)
{
    Stage stage = makeStage(screen, wifi);
    stage.control->startIntroView(true);
    pressNext(stage.control, nextPresses);
    GalleryShot shot;
    shot.widget = stage.view;
    return shot;
}

} // namespace

ORVANE_GALLERY_ENTRY("maintenance-wizard-licence", "First run: the licence page in the wizard frame",
                     [](QSize screen) { return wizardAt(screen, false, 0); });
ORVANE_GALLERY_ENTRY("maintenance-wizard-wifi-receiver", "First run: the Wi-Fi receiver steps",
                     [](QSize screen) { return wizardAt(screen, true, 1); });
ORVANE_GALLERY_ENTRY("maintenance-wizard-about", "First run: about, with the version",
                     [](QSize screen) { return wizardAt(screen, false, 1); });
ORVANE_GALLERY_ENTRY("maintenance-wizard-instruction", "First run: the first instruction page",
                     [](QSize screen) { return wizardAt(screen, false, 2); });
ORVANE_GALLERY_ENTRY("maintenance-wizard-country", "First run: the country page, Full Scan chosen",
                     [](QSize screen) {
                         Stage stage = makeStage(screen, false);
                         // Goes straight to the page, with neither startIntroView() nor presses
                         // before it.
                         stage.control->showLocationPage(false);
                         GalleryShot shot;
                         shot.widget = stage.view;
                         return shot;
                     });
ORVANE_GALLERY_ENTRY("maintenance-wizard-receiver", "The receiver page with two receivers found",
                     [](QSize screen) {
                         Stage stage = makeStage(screen, false);
                         QStringList receivers;
                         receivers << QStringLiteral("Living room, type = DVB-T, id = 1")
                                   << QStringLiteral("ZEMTAWIFI, type = DVB-T, id = 2");
                         emit stage.receiver->signal_receiversFound(receivers);
                         emit stage.receiver->signal_receiversFound(receivers);
                         GalleryShot shot;
                         shot.widget = stage.view;
                         return shot;
                     });
ORVANE_GALLERY_ENTRY("maintenance-waiting", "Maintenance screen waiting for a receiver", [](QSize screen) {
    Stage stage = makeStage(screen, false);
    stage.control->slot_receiverWait();
    GalleryShot shot;
    shot.widget = stage.view;
    return shot;
});
ORVANE_GALLERY_ENTRY("maintenance-scanning", "Maintenance screen in the middle of a channel scan", [](QSize screen) {
    Stage stage = makeStage(screen, false);
    // The start signal comes first, so that the updates below reach a control that already knows
    // of a running scan.
    emit stage.scan->signal_scanningStarted();
    QStringList first;
    first << "Zemta One" << "Zemta Two" << "Zemta News";
    QStringList second;
    second << "Zemta Sport" << "Zemta Kids";
    // The fourth argument is a running total, while the list holds only the names new in this
    // update: 3 with three names, then 3 + 2 = 5 with two more. Keep the two in step when changing
    // the names.
    emit stage.scan->signal_scanStatusUpdate(false, true, 40, 3, 474000, first);
    emit stage.scan->signal_scanStatusUpdate(false, true, 55, 5, 498000, second);
    GalleryShot shot;
    shot.widget = stage.view;
    return shot;
});

#include "maintenance_entries.moc"
