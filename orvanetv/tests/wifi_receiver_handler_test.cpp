// The Wi-Fi receiver handler over a device record of the test's own (its
// requests run on the caller's thread, as the middleware's do) and the fake
// browse backend; answers are given from threads of the test.
#include "orvanetv/notifiers.h"
#include "orvanetv/service_browser.h"
#include "orvanetv/wifi_receiver_handler.h"

#include <zemta/pemu_interfaces.h>
#include <zemta/zemta.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

// A private config folder, set before Qt reads it.
const QString &configHome()
{
    // The lambda runs once, on the first call, so the whole program shares one folder. mkdtemp
    // writes the name it made into the pattern, which is why that is a writable array. If no
    // folder can be made, /tmp itself is used.
    static const QString home = [] {
        char pattern[] = "/tmp/orvane-wifi-XXXXXX";
        const char *made = mkdtemp(pattern);
        const QString path = QString::fromLocal8Bit(made ? made : "/tmp");
        qputenv("XDG_CONFIG_HOME", path.toLocal8Bit());
        return path;
    }();
    return home;
}
// Initialising this constant calls configHome() before main, and so before a test opens its first
// QSettings. SetUp checks it.
const bool configHomeSet = !configHome().isEmpty();

// The two names form the path of the settings file, so they have to match those the handler uses.
const char kOrganisation[] = "Zemta Technologies";
const char kApplication[] = "ZemtaHub";

// The device: remembers requests; set-address can be held until released.
struct FakeDevice {
    // Guards the fields below: execute may run on the browse worker while a test looks at them.
    std::mutex lock;
    // Serves two waits: the test waiting for a worker to enter set-address, and the worker waiting
    // to be let go.
    std::condition_variable changed;
    std::vector<uint32_t> requests;
    std::string address;
    uint16_t port = 0;
    std::string accessPoint;
    std::string passphrase;
    bool holdAddress = false;
    bool inAddress = false;

    // A static function, since the interface holds a plain function pointer; context leads back to
    // the device. Each request is recorded before its data is looked at, so unknown types show up
    // in requests too.
    static int execute(uint32_t type, void *data, void *context)
    {
        auto *self = static_cast<FakeDevice *>(context);
        std::unique_lock<std::mutex> hold(self->lock);
        self->requests.push_back(type);
        if (type == ZEMTA_DEVICE_REQUEST_SET_ADDRESS && data) {
            // The address block starts with a zero-terminated text and has a 16-bit port at byte
            // 48. The port is copied byte by byte because the block need not be aligned for it.
            const auto *block = static_cast<const uint8_t *>(data);
            self->address = reinterpret_cast<const char *>(block);
            std::memcpy(&self->port, block + 48, sizeof self->port);
            self->inAddress = true;
            // Tells waitInAddress that a worker is inside. The wait that follows gives up the lock
            // while it sleeps, so the test can still read the requests or call release(). With
            // holdAddress false it returns at once.
            self->changed.notify_all();
            self->changed.wait(hold, [&] { return !self->holdAddress; });
            self->inAddress = false;
        }
        if (type == ZEMTA_DEVICE_REQUEST_ADD_ACCESS_POINT && data) {
            const auto *block = static_cast<const char *>(data);
            // The name field has 32 bytes and the passphrase field, at byte 36, has 64. strnlen
            // stops at those limits because a full field may have no terminating zero.
            self->accessPoint.assign(block, strnlen(block, 32));
            self->passphrase.assign(block + 36, strnlen(block + 36, 64));
        }
        self->changed.notify_all();
        return 0;
    }
    // Returns a copy made under the lock, so a worker can go on adding requests while the caller
    // compares.
    std::vector<uint32_t> taken()
    {
        std::lock_guard<std::mutex> hold(lock);
        return requests;
    }
    void release()
    {
        std::lock_guard<std::mutex> hold(lock);
        holdAddress = false;
        changed.notify_all();
    }
    // Blocks without handling events and gives up after ten seconds with false.
    bool waitInAddress()
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return inAddress; });
    }
};

// Runs the event loop of the calling thread until the condition holds, since queued signals and
// posted calls arrive only there. The condition is tested first, so one that already holds returns
// true without handling an event.
bool waitUntil(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

const uint8_t kLoopback[4] = {127, 0, 0, 1};

// Joins a fake device, a real control over it, a handler and its notifier. The interface and the
// record are members, so they outlive the control that points to them. The test's thread plays the
// GUI thread, and short-lived threads play the middleware.
class WifiReceiverHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(configHomeSet);
        QCoreApplication::setOrganizationName(kOrganisation);
        QCoreApplication::setApplicationName(kApplication);
        // The settings file lasts for the whole run. It is cleared before a handler exists,
        // because a handler reads the remembered receiver name when it is constructed.
        QSettings(QSettings::UserScope, kOrganisation, kApplication).clear();
        // Chosen before the first browse, so no test looks at the real network.
        service_browser_use_backend(SERVICE_BROWSER_FAKE);
        service_browser_fake_clear();

        interface.name = "Wifi box";
        // The device declares request types 1 to 14.
        interface.request_type_count = 14;
        for (uint32_t i = 0; i < 14; ++i)
            interface.request_types[i] = 1 + i;
        // execute() gets this pointer back as its context and finds the device by it.
        interface.context = &device;
        interface.execute = &FakeDevice::execute;
        record.name = interface.name;
        record.request_type_count = interface.request_type_count;
        std::memcpy(record.request_types, interface.request_types, sizeof interface.request_types);
        record.device = &interface;
        control = new WifiReceiverControl(&record);
    }
    void TearDown() override
    {
        // The order matters. A worker held in set-address has to be let go first, or ending its
        // browse would wait for it. The handler goes next, as it uses the notifier and the
        // control, and the browser is emptied last. Deleting a null pointer does nothing, so a
        // test may already have deleted its handler.
        device.release();
        delete handler;
        delete ntf;
        delete control;
        service_browser_stop_and_forget();
        service_browser_fake_clear();
    }

    // A handler over the control and its notifier, as the plug-in handler binds them.
    void makeHandler(bool withControl = true)
    {
        handler = new WifiReceiverHandler;
        if (withControl)
            handler->setControl(control);
        // The two know each other: the notifier is built with the handler and then handed back to
        // it. The spy is set up before a test announces a type, so that it misses no offer.
        ntf = new NtfWifiReceiverImpl(handler);
        handler->setReceiverNtf(ntf);
        offers = std::make_unique<QSignalSpy>(ntf, &NtfReceiver::signal_wifiReceiverSelect);
    }
    // Announces the service type from a middleware-like thread.
    void announceType(const std::string &type)
    {
        // The join means the call has returned, but whatever it queued for the GUI thread waits
        // until the test handles events.
        std::thread([&] { handler->notifyServiceDiscoveryInfo(0, type); }).join();
    }
    // Each offer carries the whole list found so far, so the last one is enough.
    QStringList lastOffer() const { return offers->isEmpty() ? QStringList() : offers->last().at(0).toStringList(); }

    FakeDevice device;
    pemu_device_interface interface{};
    zemta_device record{};
    WifiReceiverControl *control = nullptr;
    WifiReceiverHandler *handler = nullptr;
    NtfWifiReceiverImpl *ntf = nullptr;
    std::unique_ptr<QSignalSpy> offers;
};

TEST_F(WifiReceiverHandlerTest, WithoutAControlNothingIsSentAndAccessPointsFail)
{
    makeHandler(false);
    QSignalSpy added(ntf, &NtfReceiver::signal_accessPointAdded);
    QSignalSpy deleted(ntf, &NtfReceiver::signal_accessPointDeleted);
    EXPECT_FALSE(handler->isNetworkListSupported());
    EXPECT_FALSE(handler->requestServiceDiscoveryInfo());
    EXPECT_FALSE(handler->listNetworks());
    EXPECT_EQ(nullptr, handler->control());
    handler->addAccessPoint("home", 2, "secret");
    handler->deleteAccessPoint("home");
    handler->setAddress("Box", "10.0.0.2", 5555);
    // No events were handled since the calls, so these failures are signalled at once and not
    // through the queue.
    ASSERT_EQ(1, added.size());
    EXPECT_FALSE(added.first().at(0).toBool());
    ASSERT_EQ(1, deleted.size());
    EXPECT_FALSE(deleted.first().at(0).toBool());
    // Without a control, setAddress neither sends anything nor remembers the name "Box".
    EXPECT_TRUE(device.taken().empty());
    EXPECT_FALSE(QSettings(QSettings::UserScope, kOrganisation, kApplication).contains("receiver/name"));
}

TEST_F(WifiReceiverHandlerTest, AddressReachesTheDeviceAndTheProgramsSettings)
{
    makeHandler();
    handler->setAddress(QString::fromUtf8("Küchen-Empfänger"), "192.168.1.20", 5556);
    EXPECT_EQ("192.168.1.20", device.address);
    EXPECT_EQ(5556, device.port);
    EXPECT_EQ(QString::fromUtf8("Küchen-Empfänger"), handler->receiverName());

    // The path is the config folder, then the organisation as a folder, then the application's
    // name with ".conf".
    const QString file = configHome() + "/" + kOrganisation + "/" + kApplication + ".conf";
    EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    // The program's main settings object, as the controller opens it.
    QSettings main(QSettings::UserScope, kOrganisation, kApplication);
    EXPECT_EQ(QString::fromUtf8("Küchen-Empfänger"), main.value("receiver/name").toString());
    EXPECT_EQ("192.168.1.20", main.value("receiver/address").toString());
    EXPECT_EQ(5556, main.value("receiver/port").toInt());

    // A new handler remembers the name.
    WifiReceiverHandler again;
    EXPECT_EQ(QString::fromUtf8("Küchen-Empfänger"), again.receiverName());
}

TEST_F(WifiReceiverHandlerTest, BrowseStartsOnceATypeIsKnown)
{
    makeHandler();
    // An empty type still moves the discovery state to 2, but there is nothing to browse for.
    announceType("");
    EXPECT_EQ(2, handler->discoveryState());
    QCoreApplication::processEvents();
    EXPECT_FALSE(handler->isBrowsing()) << "no type, no browse";

    // A second announcement does not start a browse by itself.
    announceType("_testrx._tcp");
    QCoreApplication::processEvents();
    EXPECT_FALSE(handler->isBrowsing());
    EXPECT_EQ(0, service_browser_fake_browse_count());

    // Uses the type from the second announcement; the handler kept it although it did not start by
    // itself.
    handler->startServiceDiscovery();
    EXPECT_TRUE(handler->isBrowsing());
    // The browse itself begins on a worker, a little after isBrowsing() turns true, so the count
    // has to be waited for.
    ASSERT_TRUE(waitUntil([] { return service_browser_fake_browse_count() == 1; }));
    char type[32];
    service_browser_fake_last_type(type, sizeof type);
    EXPECT_STREQ("_testrx._tcp", type);
    handler->startServiceDiscovery();
    EXPECT_EQ(1, service_browser_fake_browse_count()) << "a second start while browsing is ignored";
}

TEST_F(WifiReceiverHandlerTest, FoundReceiversAreOfferedOnceEachAndChosen)
{
    makeHandler();
    const uint8_t other[4] = {10, 0, 0, 7};
    // Announced before the browse begins: the fake keeps it and delivers it once a browse runs.
    service_browser_fake_announce("Test Receiver", kLoopback, 5555);
    announceType("_testrx._tcp");
    ASSERT_TRUE(waitUntil([&] { return offers->size() == 1; }));
    EXPECT_EQ(QStringList{"Test Receiver"}, lastOffer());

    // The same instance again is not offered again; a UTF-8 name arrives intact.
    WifiReceiverHandler::onServiceFound(kLoopback, 5555, "Test Receiver", handler);
    service_browser_fake_announce("Küchen-Empfänger", other, 5556);
    ASSERT_TRUE(waitUntil([&] { return offers->size() == 2; }));
    // The names stand in the order in which they were found.
    EXPECT_EQ((QStringList{"Test Receiver", QString::fromUtf8("Küchen-Empfänger")}), lastOffer());

    // An unknown name sends nothing and leaves the browse and its list as they are.
    EXPECT_FALSE(handler->selectReceiver("Nobody"));
    EXPECT_TRUE(device.taken().empty());

    EXPECT_TRUE(handler->selectReceiver(QString::fromUtf8("Küchen-Empfänger")));
    EXPECT_EQ("10.0.0.7", device.address);
    EXPECT_EQ(5556, device.port);
    EXPECT_FALSE(handler->isBrowsing());
    EXPECT_FALSE(service_browser_is_running());
    EXPECT_TRUE(handler->foundNames().isEmpty());
    EXPECT_FALSE(handler->selectReceiver(QString::fromUtf8("Küchen-Empfänger"))) << "the list was emptied";

    // The empty choice forgets the receiver.
    EXPECT_FALSE(handler->selectReceiver(QString()));
    QSettings main(QSettings::UserScope, kOrganisation, kApplication);
    EXPECT_EQ(QString(), main.value("receiver/name").toString());
    EXPECT_EQ(QString(), main.value("receiver/address").toString());
    EXPECT_EQ(0, main.value("receiver/port").toInt());
}

TEST_F(WifiReceiverHandlerTest, RememberedReceiverIsSetAtOnce)
{
    // Written before makeHandler(), because the handler reads the remembered name in its
    // constructor.
    QSettings(QSettings::UserScope, kOrganisation, kApplication).setValue("receiver/name", "Test Receiver");
    makeHandler();
    const uint8_t other[4] = {10, 0, 0, 7};
    service_browser_fake_announce("Stranger", other, 7000);
    service_browser_fake_announce("Test Receiver", kLoopback, 5555);
    announceType("_testrx._tcp");
    // One request shows that the stranger, announced first, was offered and not sent to the
    // device.
    ASSERT_TRUE(waitUntil([&] { return device.taken().size() == 1; }));
    EXPECT_EQ("127.0.0.1", device.address);
    EXPECT_EQ(5555, device.port);
    // The offer reaches the GUI thread by its event queue, the device directly.
    ASSERT_TRUE(waitUntil([&] { return offers->size() == 1; })) << "only the stranger found first is offered";
    EXPECT_EQ(QStringList{"Stranger"}, lastOffer());

    // The device confirms: the browse ends and the notifier hears it.
    QSignalSpy set(ntf, &NtfReceiver::signal_addressSet);
    std::thread([&] { handler->notifyAddressSet(true); }).join();
    // The end of the browse is posted to the GUI thread, so events have to be handled until both
    // effects are seen.
    ASSERT_TRUE(waitUntil([&] { return set.size() == 1 && !service_browser_is_running(); }));
    EXPECT_TRUE(set.first().at(0).toBool());
    EXPECT_EQ(1, offers->size()) << "the remembered receiver is never offered";
}

TEST_F(WifiReceiverHandlerTest, ConfirmationWhileTheWorkerWaitsInTheDeviceDoesNotBlock)
{
    {
        // Set before a browse exists, so that the worker is held at its first set-address.
        std::lock_guard<std::mutex> hold(device.lock);
        device.holdAddress = true;
    }
    QSettings(QSettings::UserScope, kOrganisation, kApplication).setValue("receiver/name", "Test Receiver");
    makeHandler();
    service_browser_fake_announce("Test Receiver", kLoopback, 5555);
    announceType("_testrx._tcp");
    // This wait handles events, which the start of the browse needs. The next one does not, as the
    // worker reaches the device without the GUI thread.
    ASSERT_TRUE(waitUntil([&] { return handler->isBrowsing(); }));
    ASSERT_TRUE(device.waitInAddress()) << "the worker sits in set-address";

    // The middleware's thread confirms while the worker waits in the device.
    std::atomic<bool> returned{false};
    // The confirmation comes from a third thread, while the worker is still held inside execute().
    std::thread middleware([&] {
        handler->notifyAddressSet(true);
        returned = true;
    });
    // No events here: the GUI thread's wait for the worker is posted and
    // would sit behind the held device.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!returned && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(returned.load()) << "notifyAddressSet waited for the worker";
    middleware.join();
    // Ending the browse waits for the worker, which can return only once the device lets it go.
    device.release();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return !service_browser_is_running(); }, 5000));
    // Once the device has let go, the browse should end promptly.
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(WifiReceiverHandlerTest, DeletedHandlerHearsNothingAndTheTypeMayBeFreed)
{
    makeHandler();
    announceType("_testrx._tcp");
    ASSERT_TRUE(waitUntil([&] { return handler->isBrowsing(); }));
    delete handler;
    // Cleared so that TearDown does not delete the handler again.
    handler = nullptr;
    // Announced after the handler is gone. A callback still registered for it would now be called
    // with a dangling pointer.
    service_browser_fake_announce("Late", kLoopback, 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(service_browser_is_running());

    // The browser keeps its own copy of the type.
    const int browses = service_browser_fake_browse_count();
    char *type = strdup("_other._tcp");
    ASSERT_TRUE(service_browser_start(type));
    // Overwritten before it is freed, so that a browser which kept the pointer would show x's
    // instead of text that happens to survive in freed memory.
    std::memset(type, 'x', std::strlen(type));
    free(type);
    // Compared with the earlier count, because the handler's own browse has already been counted.
    ASSERT_TRUE(waitUntil([&] { return service_browser_fake_browse_count() == browses + 1; }));
    char seen[32];
    service_browser_fake_last_type(seen, sizeof seen);
    EXPECT_STREQ("_other._tcp", seen);
    service_browser_stop();
}

TEST_F(WifiReceiverHandlerTest, ConfigurationNamesTheReceiverOrReportsTheNetworks)
{
    makeHandler();
    QSignalSpy configured(ntf, &NtfReceiver::signal_configuredNetworksFound);
    std::vector<WifiApInfo> points(2);
    points[0].ssid = "home";
    points[0].encryptionMethod = 3;
    points[1].ssid = "guest";
    points[1].encryptionMethod = 0;

    // In mode 1 the first access point, "home", becomes the receiver's name, in memory and in the
    // settings, and no networks are reported.
    std::thread([&] { handler->notifyConfiguration(1, "", 0, points); }).join();
    // Gives a queued signal the chance to arrive; without it the count of 0 would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(0, configured.size());
    EXPECT_EQ("home", handler->receiverName());
    EXPECT_EQ("home", QSettings(QSettings::UserScope, kOrganisation, kApplication).value("receiver/name").toString());

    // Mode 0 reports instead: the receiver's name, then names and encryption methods as two lists
    // of equal order, so "home" goes with 3 and "guest" with 0.
    std::thread([&] { handler->notifyConfiguration(0, "", 0, points); }).join();
    ASSERT_TRUE(waitUntil([&] { return configured.size() == 1; }));
    EXPECT_EQ("home", configured.first().at(0).toString());
    EXPECT_EQ((QStringList{"home", "guest"}), configured.first().at(1).toStringList());
    EXPECT_EQ((QList<int>{3, 0}), configured.first().at(2).value<QList<int>>());

    // With an empty list there is no first access point to take the name from, so this reports as
    // mode 0 does.
    std::thread([&] { handler->notifyConfiguration(1, "", 0, {}); }).join();
    ASSERT_TRUE(waitUntil([&] { return configured.size() == 2; })) << "mode 1 without access points reports";
}

TEST_F(WifiReceiverHandlerTest, SingleFoundReceiverIsAdoptedInMemoryOnly)
{
    makeHandler();
    service_browser_fake_announce("Only", kLoopback, 5555);
    announceType("_testrx._tcp");
    ASSERT_TRUE(waitUntil([&] { return offers->size() == 1; }));
    // Takes over the name of the only receiver found, but neither sends its address to the device
    // nor writes the settings.
    handler->adoptSingleReceiver();
    EXPECT_EQ("Only", handler->receiverName());
    EXPECT_TRUE(device.taken().empty());
    EXPECT_FALSE(QSettings(QSettings::UserScope, kOrganisation, kApplication).contains("receiver/name"));
}

// Network names, passphrases and receiver names travel as UTF-8 both ways;
// a remembered name from the configuration matches its DNS-SD announcement.
TEST_F(WifiReceiverHandlerTest, NamesAndPassphrasesAreUtf8BothWays)
{
    makeHandler();
    // Each Cyrillic letter takes two bytes in UTF-8, so twelve letters and a space make 25 bytes,
    // which fit the 32-byte name field.
    const QString network = QString::fromUtf8("Домашняя сеть");
    const QString passphrase = QString::fromUtf8("пароль-секрет");
    handler->addAccessPoint(network, 3, passphrase);
    EXPECT_EQ(device.accessPoint, network.toUtf8().toStdString());
    EXPECT_EQ(device.passphrase, passphrase.toUtf8().toStdString());

    QSignalSpy found(ntf, &NtfReceiver::signal_networksFound);
    std::vector<WifiApInfo> points(1);
    points[0].ssid = "Café ☕";
    std::thread([&] { handler->notifyNetworksList(points); }).join();
    ASSERT_TRUE(waitUntil([&] { return found.size() == 1; }));
    EXPECT_EQ(QStringList{QString::fromUtf8("Café ☕")}, found.first().at(1).toStringList());

    // Mode 1 makes this the remembered name, which the announcement below then has to match byte
    // for byte.
    points[0].ssid = "Küchen-Empfänger";
    std::thread([&] { handler->notifyConfiguration(1, "", 0, points); }).join();
    EXPECT_EQ(QString::fromUtf8("Küchen-Empfänger"), handler->receiverName());
    // Adding the access point has already sent a request, so the test waits for one more than the
    // count so far.
    const int before = static_cast<int>(device.taken().size());
    service_browser_fake_announce("Küchen-Empfänger", kLoopback, 5557);
    announceType("_testrx._tcp");
    ASSERT_TRUE(waitUntil([&] { return static_cast<int>(device.taken().size()) == before + 1; }));
    EXPECT_EQ(5557, device.port);
    EXPECT_EQ(0, offers->size()) << "the remembered receiver is set, not offered";
}

// Before its control closes the handler lets go of it: a worker sitting in
// the device has left it when releaseControl returns, and nothing later
// reaches the device.
TEST_F(WifiReceiverHandlerTest, ReleasingTheControlEndsTheBrowseFirst)
{
    {
        // Holds the worker in the device, so that releaseControl() meets a browse that cannot end
        // yet.
        std::lock_guard<std::mutex> hold(device.lock);
        device.holdAddress = true;
    }
    QSettings(QSettings::UserScope, kOrganisation, kApplication).setValue("receiver/name", "Test Receiver");
    makeHandler();
    service_browser_fake_announce("Test Receiver", kLoopback, 5555);
    announceType("_testrx._tcp");
    ASSERT_TRUE(waitUntil([&] { return handler->isBrowsing(); }));
    ASSERT_TRUE(device.waitInAddress()) << "the worker sits in set-address";

    std::atomic<bool> releasing{false};
    // releaseControl() blocks this thread until the worker has left the device, so another thread
    // has to let the worker go. It spins on the flag so that this happens close to the call.
    std::thread letGo([&] {
        while (!releasing)
            std::this_thread::yield();
        device.release();
    });
    releasing = true;
    handler->releaseControl();
    {
        std::lock_guard<std::mutex> hold(device.lock);
        // Read under the lock right after the return: the worker must already be out of
        // set-address.
        EXPECT_FALSE(device.inAddress);
    }
    EXPECT_FALSE(service_browser_is_running());
    EXPECT_EQ(nullptr, handler->control());
    letGo.join();

    // Counted after the release, so a single later request from the two calls below would show.
    const size_t requests = device.taken().size();
    handler->setAddress("Other", "10.0.0.9", 1);
    handler->addAccessPoint("home", 2, "secret");
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, device.taken().size());
}

} // namespace
