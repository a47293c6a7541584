// A broadcast plug-in for the GUI bridge tests, loaded by the real engine
// through ce_init. It notifies from a thread of its own, as real plug-ins
// do, offers one device with a receiver control and makes fake players
// whose calls it records.
#include "broadcast_test_plugin_api.h"
#include "fake_catalogue.h"
#include "recording_player.h"

#include <vimbal/device.h>

#include <zemta/pemu_interfaces.h>
#include <zemta/zemta.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

using orvane_test::FakeBroadcastPlugin;
using orvane_test::FakeService;

namespace {

// Lets a test script what the plug-in does and read what the engine asked of it, through the
// exported functions at the end. Calls and requests end up in the records below, guarded by this
// lock; services and recordings have the plug-in's itemLock, and its task queue has a lock of its
// own. State changes and notices are queued for the worker thread, so a test posts them and then
// waits for idle before checking. Settings for start-up must be made before the engine calls
// ce_init.
std::mutex recordLock;
std::vector<orvane_btp_player_info> players;
// Runs parallel to players: both get an entry under one lock when a player is made and keep it
// afterwards, so an index means the same player in both.
std::vector<PlayerListener *> playerListeners;
std::atomic<int> picturesSent{0};
std::atomic<int> picturesReleased{0};
int configuredInit = 1;
int configuredState = Plugin::PLUGIN_ACTIVE;
// The timing that the next player takes over when it is made; players that already exist keep
// theirs.
unsigned int nextDuration = 3600;
unsigned int nextBufferEnd = 3600;
unsigned int nextPosition = 0;
std::vector<std::string> lastSearch;

// A player that plays nothing: it notes calls in its row of the shared records and answers from
// the timing it was made with. The kind tells which create function made it: 0 main, 1 teletext, 2
// secondary.
class TestPlayer : public orvane_test::RecordingPlayer<orvane_btp_player_info>
{
public:
    TestPlayer(AvContent *item, PlayerListener *listener, int kind)
        : RecordingPlayer(recordLock, players)
    {
        content = item;
        // Held over both insertions and the timing, so that two players made at once cannot mix up
        // their indices and the three timing values belong together.
        std::lock_guard<std::mutex> hold(recordLock);
        orvane_btp_player_info info{};
        info.kind = kind;
        addRow(info);
        playerListeners.push_back(listener);
        m_duration = nextDuration;
        m_bufferEnd = nextBufferEnd;
        m_position = nextPosition;
    }
    // The row stays and is just marked, so a test can still read the calls of a deleted player and
    // later indices do not shift.
    ~TestPlayer() override { update([](orvane_btp_player_info &i) { i.deleted = 1; }); }
    bool start(bool) override
    {
        update([](orvane_btp_player_info &i) { ++i.starts; });
        return true;
    }
    bool pause(bool paused) override
    {
        update([paused](orvane_btp_player_info &i) {
            ++i.pauses;
            i.last_pause = paused;
        });
        return true;
    }
    bool setSize(unsigned int w, unsigned int h) override
    {
        update([w, h](orvane_btp_player_info &i) {
            ++i.size_count;
            i.width = w;
            i.height = h;
        });
        return true;
    }
    bool setVolume(unsigned char level) override
    {
        m_volume = level;
        return true;
    }
    unsigned int getDuration() override { return m_duration; }
    unsigned int getCurrentPos() override { return m_position; }
    // With the begin fixed at 0, the buffer spans from 0 to the configured end.
    unsigned int getBufferBegin() override { return 0; }
    unsigned int getBufferEnd() override { return m_bufferEnd; }
    std::vector<std::string> getAudioLanguages() override { return {"fin", "swe"}; }
    std::string getSelectedAudioLanguage() override { return "fin"; }
    bool setTeletextPage(unsigned int, unsigned int) override { return true; }
    bool changeTeletextPage(CeTeletextPageCmd) override { return true; }

private:
    unsigned int m_duration;
    unsigned int m_bufferEnd;
    unsigned int m_position;
};

// The receiver device: requests are recorded, answers are left to the tests.
struct ReceiverRecord {
    // Stays -1 until a select request with data arrives, so a test can tell "not selected yet"
    // from type 0.
    int type = -1;
    std::string name;
    std::string id;
    int requests = 0;
    uint32_t last = 0;
};
ReceiverRecord receiverRequests;

// Serves both the tuner and the Wi-Fi device, so their requests land in the same record and the
// count covers both. It reports 0 for whatever it is asked.
int executeRequest(uint32_t requestType, void *data, void *)
{
    std::lock_guard<std::mutex> hold(recordLock);
    ++receiverRequests.requests;
    receiverRequests.last = requestType;
    // Other request types are counted but not read, since their data has a different meaning.
    if (requestType == ZEMTA_DEVICE_REQUEST_SELECT_RECEIVER && data) {
        const auto *block = static_cast<const uint8_t *>(data);
        uint32_t type = 0;
        // The block holds a 32-bit type, then the name from byte 4 and the id from byte 260, which
        // leaves 256 bytes for the name. Copying the type avoids reading it through a cast
        // pointer; both texts must end in a zero byte.
        std::memcpy(&type, block, sizeof type);
        receiverRequests.type = static_cast<int>(type);
        receiverRequests.name = reinterpret_cast<const char *>(block + 4);
        receiverRequests.id = reinterpret_cast<const char *>(block + 260);
    }
    return 0;
}

class TestRecording : public Recording
{
public:
    TestRecording(Plugin *plugin, unsigned int id) : Recording(plugin, id, AV_TYPE_RECORDING) { setTitle("recording"); }
    bool isScheduled() override { return false; }
    void setScheduled(bool) override {}
    void fillMetadata() override {}
    bool isBlockedByParentalControl() override { return false; }
};

// Services every new plug-in starts with, set before the engine loads it.
std::vector<std::pair<std::string, unsigned int>> initialServices;

class TestBroadcastPlugin;
// The plug-in the exported functions act on. ce_init sets it and the destructor clears it; most of
// those functions use it unchecked and so need a loaded plug-in.
std::atomic<TestBroadcastPlugin *> current{nullptr};

// Owns a worker thread that runs queued tasks one after another. Tasks run with itemLock held, and
// so do the functions that change services or recordings from a test's thread, so neither side
// sees a half-changed list.
class TestBroadcastPlugin : public FakeBroadcastPlugin
{
public:
    TestBroadcastPlugin()
    {
        m_interface.name = "test receiver";
        // A tuner, not a Wi-Fi receiver: no address request.
        const uint32_t types[] = {ZEMTA_DEVICE_REQUEST_LIST_SELECTED_RECEIVERS, ZEMTA_DEVICE_REQUEST_LIST_RECEIVERS,
                                  ZEMTA_DEVICE_REQUEST_SELECT_RECEIVER,
                                  ZEMTA_DEVICE_REQUEST_RESET_RECEIVERS_TO_DEFAULTS};
        // Has to match the length of types above, as does the count in the second record below.
        m_interface.request_type_count = 4;
        std::memcpy(m_interface.request_types, types, sizeof types);
        m_interface.execute = &executeRequest;
        m_record.name = m_interface.name;
        m_record.request_type_count = 4;
        std::memcpy(m_record.request_types, types, sizeof types);
        // The records point into this object, so the devices built on them must not outlive the
        // plug-in.
        m_record.device = &m_interface;
        m_wifiInterface.name = "test wifi receiver";
        m_wifiInterface.request_type_count = 8;
        // Fills the eight slots with consecutive request types, beginning with the address request
        // that the tuner leaves out.
        for (uint32_t i = 0; i < 8; ++i)
            m_wifiInterface.request_types[i] = ZEMTA_DEVICE_REQUEST_SET_ADDRESS + i;
        m_wifiInterface.execute = &executeRequest;
        m_wifiRecord.name = m_wifiInterface.name;
        m_wifiRecord.request_type_count = 8;
        std::memcpy(m_wifiRecord.request_types, m_wifiInterface.request_types, sizeof m_wifiRecord.request_types);
        m_wifiRecord.device = &m_wifiInterface;
        // Done before the worker starts and before ce_init publishes the plug-in, so itemLock is
        // not needed yet.
        for (const auto &service : initialServices)
            addService(service.first, service.second);
        // Last step of the constructor: run() uses the queue, its locks and the flags at once, so
        // they must be ready by then.
        m_worker = std::thread([this] { run(); });
    }
    ~TestBroadcastPlugin() override
    {
        // Cleared first, so that an exported function that tests the pointer no longer picks up a
        // plug-in being torn down.
        current = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_queueLock);
            // Set under the queue lock; otherwise the worker could check the flag, miss the change
            // and then sleep through the wake-up.
            m_quit = true;
        }
        m_wake.notify_all();
        // Tasks still queued are run before the thread ends, and they may use the services and
        // recordings. The deletions therefore come after the join.
        m_worker.join();
        delete m_device;
        delete m_wifiDevice;
        for (Recording *recording : recordings)
            delete recording;
    }
    // The plug-in is made with new in ce_init and deletes itself here, so it must not be touched
    // after this call.
    void close() override { delete this; }
    std::string getName() override { return "test-broadcast"; }
    std::string getId() override { return "test.broadcast"; }
    using FakeBroadcastPlugin::init;
    // A configured failure returns before the state is set. Otherwise the state is set on the
    // calling thread, not by the worker.
    bool init(const char *, const char *) override
    {
        if (!configuredInit)
            return false;
        setState(static_cast<PluginState>(configuredState));
        return true;
    }
    // Returns a copy made under the lock, so the caller can walk it while a task changes the list.
    // The service objects themselves are not copied.
    std::vector<Service *> getServices() override
    {
        std::lock_guard<std::recursive_mutex> items(itemLock);
        return services;
    }
    // The devices are made on first use and kept, so repeated calls give the same pointers. Once
    // made, the Wi-Fi device stays until the destructor, even when it is no longer offered.
    std::vector<Device *> getDevices() override
    {
        if (!m_device)
            m_device = new Device(&m_record);
        if (!offerWifi)
            return {m_device};
        if (!m_wifiDevice)
            m_wifiDevice = new Device(&m_wifiRecord);
        return {m_device, m_wifiDevice};
    }
    Player *createPlayer(AvContent *item, void *, PlayerListener *listener) override
    {
        return new TestPlayer(item, listener, 0);
    }
    Player *createTeletextPlayer(AvContent *item, void *, PlayerListener *listener) override
    {
        return new TestPlayer(item, listener, 1);
    }
    Player *createSecondaryPlayer(AvContent *item, void *, PlayerListener *listener) override
    {
        return new TestPlayer(item, listener, 2);
    }
    bool destroySecondaryPlayer(Player *player) override
    {
        delete player;
        return true;
    }
    // Returns before the state changes; the worker sets it later, so the caller hears of it from
    // another thread.
    bool discover(std::string, bool) override
    {
        post([this] { setState(PLUGIN_DISCOVERING); });
        return true;
    }
    bool discover_cancel() override { return true; }
    // Programmes whose title holds one of the words.
    std::vector<Program *> search(std::vector<std::string> words) override
    {
        {
            // The block ends before itemLock is taken, so the two locks are not held together
            // here.
            std::lock_guard<std::mutex> hold(recordLock);
            lastSearch = words;
        }
        std::vector<Program *> found;
        std::lock_guard<std::recursive_mutex> items(itemLock);
        for (Service *service : services)
            for (Program *program : service->getPrograms(false))
                for (const std::string &word : words)
                    if (!word.empty() && program->getTitle().find(word) != std::string::npos) {
                        // Leaving the word loop after the first hit lists a programme once, even
                        // if several words match: "News and Sport" is found once for "News" and
                        // "Sport". Empty words are skipped, as they would match every title, and
                        // case matters.
                        found.push_back(program);
                        break;
                    }
        return found;
    }

    // Takes no lock itself; the caller must hold itemLock, which tasks on the worker already do.
    FakeService *find(int objectId)
    {
        for (Service *service : services)
            if (service->getObjectId() == objectId)
                return static_cast<FakeService *>(service);
        return nullptr;
    }

    // May be called from any thread, also from within a task, because the queue lock is free while
    // a task runs.
    void post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> hold(m_queueLock);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_all();
    }
    // Waits until the queue is empty and the last task has returned. It must not be called from a
    // task, since the worker would then wait for itself.
    void waitIdle()
    {
        std::unique_lock<std::mutex> hold(m_queueLock);
        m_idle.wait(hold, [this] { return m_tasks.empty() && !m_busy; });
    }
    void notifyServices() { sendNotifyServiceUpdate(this, &services); }
    void notifyProgram(Service *service) { sendNotifyProgramUpdate(this, service, nullptr); }
    void changeState(int state) { setState(static_cast<PluginState>(state)); }
    // Recursive, so that a listener notified by a task can call getServices() on the same thread
    // without locking up.
    std::recursive_mutex itemLock;
    std::vector<Recording *> recordings;

private:
    void run()
    {
        std::unique_lock<std::mutex> hold(m_queueLock);
        while (true) {
            m_wake.wait(hold, [this] { return m_quit || !m_tasks.empty(); });
            // Quitting counts only once the queue is empty, so tasks posted before the end are
            // still run.
            if (m_tasks.empty() && m_quit)
                return;
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Set under the same lock as the removal above. With a gap between them, waitIdle()
            // could see an empty queue and no work while the task was about to start.
            m_busy = true;
            // Released during the task so that others can post meanwhile. The task was moved out
            // of the queue, so changes to the queue do not affect it.
            hold.unlock();
            {
                std::lock_guard<std::recursive_mutex> items(itemLock);
                task();
            }
            hold.lock();
            m_busy = false;
            if (m_tasks.empty())
                m_idle.notify_all();
        }
    }

    pemu_device_interface m_interface{};
    zemta_device m_record{};
    pemu_device_interface m_wifiInterface{};
    zemta_device m_wifiRecord{};
    Device *m_wifiDevice = nullptr;

public:
    // A network receiver among the devices from now on.
    std::atomic<bool> offerWifi{false};

private:
    Device *m_device = nullptr;
    std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    bool m_quit = false;
    // Declared last, after the members that the thread uses.
    std::thread m_worker;
};

// Reached through the picture's release pointer, so whoever receives a picture has to call that
// once when done with it. The pixels go first because their pointer is stored in the picture.
void releasePicture(OvPic *picture)
{
    ++picturesReleased;
    delete[] picture->pixels;
    delete picture;
}

}  // namespace

#define BTP_EXPORT extern "C" __attribute__((visibility("default")))

// The pointer is published after the constructor has finished, so the exported functions do not
// meet a half-built plug-in. The engine gets the same object and ends its life through close().
BTP_EXPORT Plugin *ce_init()
{
    auto *plugin = new TestBroadcastPlugin;
    current = plugin;
    return plugin;
}

// Takes effect at the next init() call, so it belongs before the engine loads the plug-in. An init
// result of 0 makes init() fail, and the state is then not used.
BTP_EXPORT void orvane_btp_configure(int initResult, int initialState)
{
    configuredInit = initResult;
    configuredState = initialState;
}

// The list is read in the constructor and kept afterwards, so it also applies to later plug-ins
// until a null name empties it.
BTP_EXPORT void orvane_btp_initial_service(const char *name, unsigned int number)
{
    if (name)
        initialServices.emplace_back(name, number);
    else
        initialServices.clear();
}

BTP_EXPORT void *orvane_btp_add_recording()
{
    TestBroadcastPlugin *plugin = current;
    std::lock_guard<std::recursive_mutex> items(plugin->itemLock);
    // Ids count up from 9000 with the number of recordings: the first gets 9000, the second 9001.
    plugin->recordings.push_back(new TestRecording(plugin, 9000 + static_cast<unsigned int>(plugin->recordings.size())));
    // Converted to AvContent before it becomes a void pointer, so the caller must cast back to
    // exactly that type; a base class need not share the object's address.
    return static_cast<AvContent *>(plugin->recordings.back());
}

BTP_EXPORT void *orvane_btp_plugin() { return static_cast<Plugin *>(current.load()); }

// Adds the service on the calling thread, not through the queue, and posts no notice itself; a
// test follows it with orvane_btp_notify_services. The returned object id is what the other
// functions take.
BTP_EXPORT int orvane_btp_add_service(const char *name, unsigned int number, int radio)
{
    TestBroadcastPlugin *plugin = current;
    std::lock_guard<std::recursive_mutex> items(plugin->itemLock);
    return plugin->addService(name, number, radio != 0)->getObjectId();
}

// A programme an hour from now on the service; its object id, 0 without the service.
BTP_EXPORT int orvane_btp_add_program(int serviceId, const char *title)
{
    TestBroadcastPlugin *plugin = current;
    std::lock_guard<std::recursive_mutex> items(plugin->itemLock);
    FakeService *service = plugin->find(serviceId);
    if (!service)
        return 0;
    // The programme runs for half an hour, from 3600 to 5400 seconds after the call.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(3600);
    return static_cast<int>(service->addProgram(start, start.addSecs(1800), title)->getObjectId());
}

// The words of the last search joined by newlines; returns how many there were.
BTP_EXPORT int orvane_btp_last_search(char *buffer, size_t capacity)
{
    std::lock_guard<std::mutex> hold(recordLock);
    std::string joined;
    for (const std::string &word : lastSearch)
        joined += (joined.empty() ? "" : "\n") + word;
    // Text that does not fit is cut and still ends in a zero byte. The return value is the number
    // of words, not of characters, so a null buffer can be used just to count.
    if (buffer && capacity > 0)
        std::snprintf(buffer, capacity, "%s", joined.c_str());
    return static_cast<int>(lastSearch.size());
}

BTP_EXPORT void orvane_btp_offer_wifi(int offer)
{
    if (TestBroadcastPlugin *plugin = current)
        plugin->offerWifi = offer != 0;
}

// Returns before the change is made; orvane_btp_wait_idle makes sure that it has happened.
BTP_EXPORT void orvane_btp_set_state(int state)
{
    TestBroadcastPlugin *plugin = current;
    plugin->post([plugin, state] { plugin->changeState(state); });
}

BTP_EXPORT void orvane_btp_notify_services()
{
    TestBroadcastPlugin *plugin = current;
    plugin->post([plugin] { plugin->notifyServices(); });
}

BTP_EXPORT void orvane_btp_notify_program(int objectId)
{
    TestBroadcastPlugin *plugin = current;
    plugin->post([plugin, objectId] {
        // Looked up when the task runs, not when it is posted, so a service dropped by an earlier
        // task is simply skipped.
        if (FakeService *service = plugin->find(objectId))
            plugin->notifyProgram(service);
    });
}

BTP_EXPORT void orvane_btp_notify_reminder(int objectId)
{
    TestBroadcastPlugin *plugin = current;
    plugin->post([plugin, objectId] {
        if (FakeService *service = plugin->find(objectId))
            plugin->notifyReminder(service);
    });
}

// The plug-in forgets and deletes the service, then tells its listeners.
BTP_EXPORT void orvane_btp_drop_service(int objectId)
{
    TestBroadcastPlugin *plugin = current;
    plugin->post([plugin, objectId] {
        if (FakeService *service = plugin->find(objectId))
            plugin->removeService(service);
        // Comes after the removal so that listeners get the list without the service, and is sent
        // even when the id is unknown.
        plugin->notifyServices();
    });
}

BTP_EXPORT void orvane_btp_wait_idle() { current.load()->waitIdle(); }

// Affects players made after this call. The three values change under one lock, so a player cannot
// take over a mix of old and new ones.
BTP_EXPORT void orvane_btp_player_timing(unsigned int duration, unsigned int bufferEnd, unsigned int position)
{
    std::lock_guard<std::mutex> hold(recordLock);
    nextDuration = duration;
    nextBufferEnd = bufferEnd;
    nextPosition = position;
}

BTP_EXPORT int orvane_btp_player_count()
{
    std::lock_guard<std::mutex> hold(recordLock);
    return static_cast<int>(players.size());
}

// Players are numbered from 0 in the order they were made. Copies the row under the lock and
// returns 1, or returns 0 and leaves info alone for an index out of range.
BTP_EXPORT int orvane_btp_player_info(int index, orvane_btp_player_info *info)
{
    std::lock_guard<std::mutex> hold(recordLock);
    if (index < 0 || static_cast<size_t>(index) >= players.size() || !info)
        return 0;
    *info = players[static_cast<size_t>(index)];
    return 1;
}

// Calls the listener the player was made with, also after the player is
// gone: a late event of a stopped player.
BTP_EXPORT void orvane_btp_player_fire(int index, int event)
{
    PlayerListener *listener = nullptr;
    {
        std::lock_guard<std::mutex> hold(recordLock);
        if (index < 0 || static_cast<size_t>(index) >= players.size())
            return;
        // The pointer is copied and the lock released before the listener is called. A listener
        // may react by making a new player, which takes the same lock and would otherwise hang.
        listener = playerListeners[static_cast<size_t>(index)];
    }
    if (!listener)
        return;
    switch (event) {
    case BTP_STARTED:
        listener->playerStarted();
        break;
    case BTP_ERROR:
        listener->playerError();
        break;
    case BTP_STOPPED:
        listener->playerStopped();
        break;
    case BTP_BLOCKED:
        listener->playerBlocked();
        break;
    case BTP_UNBLOCKED:
        listener->playerUnblocked();
        break;
    default:
        break;
    }
}

// One teletext page picture of a uniform colour to the player's listener,
// from the calling thread.
BTP_EXPORT void orvane_btp_teletext_picture(int index, unsigned int width, unsigned int height)
{
    PlayerListener *listener = nullptr;
    {
        std::lock_guard<std::mutex> hold(recordLock);
        if (index < 0 || static_cast<size_t>(index) >= players.size())
            return;
        listener = playerListeners[static_cast<size_t>(index)];
    }
    auto *picture = new OvPic{};
    picture->width = width;
    picture->height = height;
    // The width is widened before the multiplication, so the product is not cut to 32 bits.
    picture->pixels = new uint32_t[static_cast<size_t>(width) * height];
    std::fill_n(picture->pixels, static_cast<size_t>(width) * height, 0xff2040c0u);
    picture->release = &releasePicture;
    // Counted before the picture is handed over, since the listener may release it at once; the
    // released count thus does not run ahead of the sent one.
    ++picturesSent;
    listener->pictureReceived(picture);
}

BTP_EXPORT int orvane_btp_pictures_sent() { return picturesSent; }
BTP_EXPORT int orvane_btp_pictures_released() { return picturesReleased; }

// The result counts requests of all types, not just selections, so it can grow while type, name
// and id stay as the last selection left them. An output given as null is skipped.
BTP_EXPORT int orvane_btp_receiver_request(int *type, char *name, char *id)
{
    std::lock_guard<std::mutex> hold(recordLock);
    if (type)
        *type = receiverRequests.type;
    if (name)
        std::strcpy(name, receiverRequests.name.c_str());
    if (id)
        std::strcpy(id, receiverRequests.id.c_str());
    return receiverRequests.requests;
}
