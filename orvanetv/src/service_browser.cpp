/*
 * Browses the local network for one type of service on a worker thread and reports instances found
 * and lost through C callbacks. The worker runs either an Avahi client or a log of announcements
 * kept in memory, and both loops end once the stop flag is set. Callbacks, worker and log share
 * one state guarded by one mutex. That mutex is free while a callback runs, on the worker thread,
 * so the receiver may call back into this interface.
 */
#include "orvanetv/service_browser.h"

#include "orvanetv/log.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// An entry of the fake log: standing is true for an announcement and false for a withdrawal, which
// is matched by name and carries a zero address and port.
struct FakeInstance {
    std::string name;
    uint8_t address[4];
    uint16_t port;
    bool standing;
};

struct BrowserState {
    std::mutex lock;
    std::condition_variable wake;
    ServiceBrowserFoundCallback found = nullptr;
    ServiceBrowserLostCallback lost = nullptr;
    void *context = nullptr;
    // Non-zero means stop. It goes to 0 just before a worker is launched.
    std::atomic<int> stop{1};
    // Cleared by the worker as its last step, so it can read false while the thread still waits to
    // be joined.
    std::atomic<bool> running{false};
    std::thread worker;
    ServiceBrowserBackend backend = SERVICE_BROWSER_AVAHI;

    // Fake backend: every announcement and withdrawal, in order.
    std::vector<FakeInstance> fakeLog;
    int fakeBrowses = 0;
    std::string fakeLastType;
};

// Never destroyed: a worker may still run while the program exits.
BrowserState &state()
{
    static BrowserState *s = new BrowserState;
    return *s;
}

bool stopRequested() { return state().stop.load() != 0; }

// Copies the callback and its context under the lock but calls with the lock released; otherwise a
// receiver that stops the browse or changes the callbacks would deadlock. The stop flag is read
// after the copy, so a stop request silences every call that has not yet passed this test.
void reportFound(const uint8_t address[4], uint16_t port, const char *name)
{
    ServiceBrowserFoundCallback found;
    void *context;
    {
        std::lock_guard<std::mutex> hold(state().lock);
        found = state().found;
        context = state().context;
    }
    if (found && !stopRequested())
        found(address, port, name, context);
}

void reportLost(const char *name)
{
    ServiceBrowserLostCallback lost;
    void *context;
    {
        std::lock_guard<std::mutex> hold(state().lock);
        lost = state().lost;
        context = state().context;
    }
    if (lost && !stopRequested())
        lost(name, context);
}

// ---- Avahi backend

struct AvahiBrowse {
    AvahiSimplePoll *poll = nullptr;
    AvahiClient *client = nullptr;
    // An instance comes once per interface; it is gone when all are.
    std::map<std::string, int> sightings;
    // Names reported as found and not yet as lost. A name that is not in here is never reported
    // lost.
    std::set<std::string> reported;
};

void onResolved(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                const char *name, const char *, const char *, const char *, const AvahiAddress *address,
                uint16_t port, AvahiStringList *, AvahiLookupResultFlags, void *userdata)
{
    auto *browse = static_cast<AvahiBrowse *>(userdata);
    // The answer comes some time after the browse event, so the name may have been removed
    // meanwhile; the sightings test drops such late answers. The insert stands last, so a name is
    // marked as reported only when its answer can be used.
    if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET && name
        && browse->sightings.count(name) && browse->reported.insert(name).second) {
        uint8_t bytes[4];
        std::memcpy(bytes, &address->data.ipv4.address, sizeof bytes);
        reportFound(bytes, port, name);
    }
    // Freed after its first event, whether that was an address or a failure.
    avahi_service_resolver_free(resolver);
}

void onBrowse(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol protocol,
              AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
              AvahiLookupResultFlags, void *userdata)
{
    auto *browse = static_cast<AvahiBrowse *>(userdata);
    switch (event) {
    case AVAHI_BROWSER_NEW:
        // Only the first sighting starts a resolver. The same name on a second interface raises
        // the count to 2 and does nothing more.
        if (++browse->sightings[name] == 1
            && !avahi_service_resolver_new(browse->client, interface, protocol, name, type, domain,
                                           AVAHI_PROTO_INET, static_cast<AvahiLookupFlags>(0), onResolved,
                                           browse))
            ORVANE_DEBUG("service browser: no resolver for %s: %s", name,
                         avahi_strerror(avahi_client_errno(browse->client)));
        break;
    case AVAHI_BROWSER_REMOVE: {
        auto seen = browse->sightings.find(name);
        // With two sightings, the first removal leaves 1 and stops here; the second reaches 0 and
        // goes on to drop the name.
        if (seen == browse->sightings.end() || --seen->second > 0)
            break;
        browse->sightings.erase(seen);
        // A name that never resolved was not reported, so its loss stays silent.
        if (browse->reported.erase(name))
            reportLost(name);
        break;
    }
    case AVAHI_BROWSER_FAILURE:
        ORVANE_DEBUG("service browser: browse failed: %s",
                     avahi_strerror(avahi_client_errno(avahi_service_browser_get_client(browser))));
        // Makes the next poll step return non-zero, which ends the loop in runAvahi().
        avahi_simple_poll_quit(browse->poll);
        break;
    default:
        break;
    }
}

void onClient(AvahiClient *client, AvahiClientState clientState, void *userdata)
{
    auto *browse = static_cast<AvahiBrowse *>(userdata);
    if (clientState == AVAHI_CLIENT_FAILURE) {
        // Avahi makes its first call from inside avahi_client_new(), before browse->client is set,
        // so the error is read from the client passed in.
        ORVANE_DEBUG("service browser: daemon lost: %s", avahi_strerror(avahi_client_errno(client)));
        avahi_simple_poll_quit(browse->poll);
    }
}

void runAvahi(const std::string &type)
{
    AvahiBrowse browse;
    browse.poll = avahi_simple_poll_new();
    if (!browse.poll)
        return;
    int error = 0;
    browse.client = avahi_client_new(avahi_simple_poll_get(browse.poll), static_cast<AvahiClientFlags>(0),
                                     onClient, &browse, &error);
    if (!browse.client) {
        ORVANE_DEBUG("service browser: no daemon: %s", avahi_strerror(error));
        avahi_simple_poll_free(browse.poll);
        return;
    }
    AvahiServiceBrowser *browser =
        avahi_service_browser_new(browse.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type.c_str(), "local",
                                  static_cast<AvahiLookupFlags>(0), onBrowse, &browse);
    if (browser) {
        // A quarter-second step keeps a stop request waiting at most that long.
        while (!stopRequested() && avahi_simple_poll_iterate(browse.poll, 250) == 0) {
        }
        avahi_service_browser_free(browser);
    } else {
        ORVANE_DEBUG("service browser: cannot browse %s: %s", type.c_str(),
                     avahi_strerror(avahi_client_errno(browse.client)));
    }
    // Freeing the client also frees resolvers still waiting for an answer. They point at browse on
    // this stack frame, so this must happen before the return, and the poll goes last because the
    // client runs on it.
    avahi_client_free(browse.client);
    avahi_simple_poll_free(browse.poll);
}

// ---- Fake backend

void runFake(const std::string &type)
{
    BrowserState &s = state();
    // Held for the whole browse except during callbacks and the wait, so the log can change in
    // those gaps.
    std::unique_lock<std::mutex> hold(s.lock);
    ++s.fakeBrowses;
    s.fakeLastType = type;
    std::set<std::string> reported;
    size_t next = 0;
    while (!stopRequested()) {
        // Earlier announcements that still stand are reported first, then
        // what arrives while the browse runs.
        while (next < s.fakeLog.size() && !stopRequested()) {
            // Copied, because an announcement made while the lock is released may reallocate the
            // log.
            const FakeInstance instance = s.fakeLog[next++];
            const auto last = std::find_if(s.fakeLog.rbegin(), s.fakeLog.rend(),
                                           [&](const FakeInstance &i) { return i.name == instance.name; });
            // An announcement counts only if it is the newest entry for its name. If the log
            // starts with announce, withdraw, announce for one name, the first is outdated, the
            // withdrawal finds nothing to erase, and only the third is reported.
            if (instance.standing && &*last == &s.fakeLog[next - 1] && reported.insert(instance.name).second) {
                hold.unlock();
                reportFound(instance.address, instance.port, instance.name.c_str());
                hold.lock();
            } else if (!instance.standing && reported.erase(instance.name)) {
                hold.unlock();
                reportLost(instance.name.c_str());
                hold.lock();
            }
        }
        s.wake.wait(hold, [&] { return stopRequested() || next < s.fakeLog.size(); });
    }
}

void runWorker(std::string type, ServiceBrowserBackend backend)
{
    if (!stopRequested()) {
        if (backend == SERVICE_BROWSER_FAKE)
            runFake(type);
        else
            runAvahi(type);
    }
    state().running = false;
}

// Joins a worker taken out of the state, unless this is that worker.
void joinWorker(std::thread worker)
{
    if (!worker.joinable())
        return;
    // A callback that calls for a stop gets here on the worker itself, and a thread cannot join
    // itself. The stop then returns before the worker has ended.
    if (worker.get_id() == std::this_thread::get_id())
        worker.detach();
    else
        worker.join();
}

} // namespace

extern "C" {

void service_browser_set_callbacks(ServiceBrowserFoundCallback found, ServiceBrowserLostCallback lost,
                                   void *context)
{
    std::lock_guard<std::mutex> hold(state().lock);
    state().found = found;
    state().lost = lost;
    state().context = context;
}

bool service_browser_start(const char *service_type)
{
    if (!service_type || !*service_type)
        return false;
    BrowserState &s = state();
    std::thread previous;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // A worker whose browse ended by itself, for instance because there was no daemon, still
        // counts as present until a stop is requested.
        if (s.worker.joinable() && s.stop.load() == 0)
            return false;
        previous = std::move(s.worker);
    }
    // Joined without the lock, which the old worker may need in order to finish.
    joinWorker(std::move(previous));
    std::lock_guard<std::mutex> hold(s.lock);
    // Another start may have come in while the lock was free.
    if (s.worker.joinable())
        return false;
    s.stop = 0;
    s.running = true;
    try {
        // The thread gets its own copy of the type and the backend chosen at this moment; a later
        // change of backend applies from the next start.
        s.worker = std::thread(runWorker, std::string(service_type), s.backend);
    } catch (const std::system_error &) {
        s.stop = 1;
        s.running = false;
        return false;
    }
    return true;
}

void service_browser_request_stop(void)
{
    BrowserState &s = state();
    // Setting the flag under the lock keeps it from falling between the fake backend's test and
    // its wait, where the wake would be lost. The thread is left in the state for a later stop or
    // start to join.
    std::lock_guard<std::mutex> hold(s.lock);
    s.stop = 1;
    s.wake.notify_all();
}

void service_browser_stop(void)
{
    BrowserState &s = state();
    std::thread worker;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.stop = 1;
        s.wake.notify_all();
        worker = std::move(s.worker);
    }
    joinWorker(std::move(worker));
}

void service_browser_stop_and_forget(void)
{
    // Callbacks go first, so the worker finds none to call while it winds down.
    service_browser_set_callbacks(nullptr, nullptr, nullptr);
    service_browser_stop();
}

bool service_browser_is_running(void) { return state().running.load(); }

void service_browser_use_backend(ServiceBrowserBackend backend)
{
    std::lock_guard<std::mutex> hold(state().lock);
    state().backend = backend;
}

void service_browser_fake_announce(const char *name, const uint8_t address[4], uint16_t port)
{
    BrowserState &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    FakeInstance instance{name ? name : "", {address[0], address[1], address[2], address[3]}, port, true};
    s.fakeLog.push_back(instance);
    s.wake.notify_all();
}

void service_browser_fake_withdraw(const char *name)
{
    BrowserState &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.fakeLog.push_back(FakeInstance{name ? name : "", {0, 0, 0, 0}, 0, false});
    s.wake.notify_all();
}

void service_browser_fake_clear(void)
{
    BrowserState &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.fakeLog.clear();
    s.fakeBrowses = 0;
    s.fakeLastType.clear();
}

int service_browser_fake_browse_count(void)
{
    std::lock_guard<std::mutex> hold(state().lock);
    return state().fakeBrowses;
}

// Returns the full length even if the copy is cut or there is no buffer. For "_http._tcp" and a
// capacity of 5 the buffer gets "_htt" and the result is 10, so a result not below the capacity
// means the text was cut.
size_t service_browser_fake_last_type(char *buffer, size_t capacity)
{
    std::lock_guard<std::mutex> hold(state().lock);
    const std::string &type = state().fakeLastType;
    if (buffer && capacity > 0) {
        const size_t n = std::min(type.size(), capacity - 1);
        std::memcpy(buffer, type.data(), n);
        buffer[n] = '\0';
    }
    return type.size();
}
}
