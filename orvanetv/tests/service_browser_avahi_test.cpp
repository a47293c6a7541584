// The browse module's Avahi backend. Without a daemon it ends at once; the
// browse itself runs under tests/avahi/avahi_browse_test.sh, which starts a
// private dbus and avahi-daemon on loopback and sets ORVANE_AVAHI_BROWSE.
#include "orvanetv/service_browser.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

namespace {

using Clock = std::chrono::steady_clock;

struct Found {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, std::tuple<std::string, int>> instances;

    static void onFound(const uint8_t *a, uint16_t port, const char *name, void *context)
    {
        auto *self = static_cast<Found *>(context);
        std::lock_guard<std::mutex> hold(self->lock);
        self->instances[name] = std::make_tuple(std::to_string(a[0]) + "." + std::to_string(a[1]) + "."
                                                    + std::to_string(a[2]) + "." + std::to_string(a[3]),
                                                port);
        self->changed.notify_all();
    }
    bool waitFor(size_t count, std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, limit, [&] { return instances.size() >= count; });
    }
};

// Waits for the worker to end; how long it took.
std::chrono::milliseconds stopAndTime()
{
    const auto begin = Clock::now();
    service_browser_stop();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
}

// libdbus keeps the first bus address it reads, so this one runs in a
// process of its own (as ctest runs each test), never before the browse.
TEST(ServiceBrowserAvahiTest, WithoutADaemonTheWorkerEndsAtOnce)
{
    const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvane-no-bus");
    Found found;
    service_browser_use_backend(SERVICE_BROWSER_AVAHI);
    service_browser_set_callbacks(&Found::onFound, nullptr, &found);
    ASSERT_TRUE(service_browser_start("_testrx._tcp"));
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (service_browser_is_running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(service_browser_is_running());
    EXPECT_LT(stopAndTime().count(), 100);
    service_browser_stop_and_forget();
    EXPECT_TRUE(found.instances.empty());
    if (saved.isNull())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
}

TEST(ServiceBrowserAvahiTest, FindsTheReceiversPublishedOnLoopback)
{
    if (qgetenv("ORVANE_AVAHI_BROWSE") != "1")
        GTEST_SKIP() << "runs under tests/avahi/avahi_browse_test.sh";
    service_browser_use_backend(SERVICE_BROWSER_AVAHI);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Found found;
        service_browser_set_callbacks(&Found::onFound, nullptr, &found);
        ASSERT_TRUE(service_browser_start("_testrx._tcp"));
        ASSERT_TRUE(found.waitFor(2, std::chrono::seconds(10)));
        {
            std::lock_guard<std::mutex> hold(found.lock);
            EXPECT_EQ(std::make_tuple(std::string("127.0.0.1"), 5555), found.instances["Test Receiver"]);
            EXPECT_EQ(std::make_tuple(std::string("127.0.0.1"), 5556), found.instances["Küchen-Empfänger"]);
        }
        EXPECT_LT(stopAndTime().count(), 1500);
        service_browser_stop_and_forget();
    }
}

} // namespace
