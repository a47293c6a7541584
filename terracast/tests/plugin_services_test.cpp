// The service list's order, duplicates, the saved order file and the
// dispatch of outside event records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "plugin_fixtures.h"
#include "service_impl.h"
#include "vimbal/service.h"
#include "zemta/pemu_manager.h"

namespace {

class FakeService : public Service {
 public:
  FakeService(unsigned int id, std::string name, StreamType type, unsigned int channel, unsigned int quality,
              int network = 5)
      : Service(id, nullptr), name(std::move(name)), type(type), network(network) {
    setChannelNumber(channel);
    setQuality(quality);
  }
  std::string getName() const override { return name; }
  StreamType getStreamType() override { return type; }
  int getOriginalNetwork() override { return network; }
  int getServiceId() override { return static_cast<int>(getId()); }
  std::string getTunerMode() override { return ""; }

 private:
  std::string name;
  StreamType type;
  int network;
};

std::vector<std::string> namesOf(const std::vector<Service *> &list) {
  std::vector<std::string> names;
  for (Service *service : list) names.push_back(service->getName());
  return names;
}

std::vector<unsigned int> idsOf(const std::vector<Service *> &list) {
  std::vector<unsigned int> ids;
  for (Service *service : list) ids.push_back(service->getId());
  return ids;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stricter of service and programme is in force; an unrated programme
// takes the service's rating.
TEST(ServiceRatingTest, TheStricterOfServiceAndProgrammeIsInForce) {
  struct Case {
    int service;
    int programme;
    int inForce;
  };
  const Case cases[] = {{12, 18, 18}, {18, 12, 18}, {12, -1, 12}, {-1, 15, 15}, {-1, -1, -1}, {12, 12, 12}};
  for (const Case &each : cases) {
    const bool program = ServiceImpl::takesProgramRating(each.service, each.programme);
    EXPECT_EQ(each.inForce, program ? each.programme : each.service) << each.service << " " << each.programme;
  }
}

TEST(ServiceListTest, TelevisionThenRadioByNumberAndNameWithTheBestOfEachDuplicate) {
  FakeService radio(1, "Radio A", AvContent::STREAM_TYPE_RADIO, 10, 50);
  FakeService other(2, "Data", AvContent::STREAM_TYPE_UNKNOWN, 1, 50);
  FakeService beta2(3, "Beta", AvContent::STREAM_TYPE_TV, 2, 40);
  FakeService alpha(4, "Alpha", AvContent::STREAM_TYPE_TV, 1, 50);
  FakeService beta5(5, "Beta", AvContent::STREAM_TYPE_TV, 5, 70);
  FakeService zulu(6, "Zulu", AvContent::STREAM_TYPE_TV, 3, 50);
  FakeService yankee(7, "Yankee", AvContent::STREAM_TYPE_TV, 3, 50);
  FakeService betaRadio(8, "Beta", AvContent::STREAM_TYPE_RADIO, 11, 50);
  std::vector<Service *> list = {&radio, &other, &beta2, &alpha, &beta5, &zulu, &yankee, &betaRadio};
  // The sort of the plug-in's list reads each service's keys once and
  // orders like the comparison.
  EXPECT_EQ((std::vector<unsigned int>{4, 3, 7, 6, 5, 1, 8, 2}), idsOf(BroadcastPluginImpl::sortServices(list)));
  std::stable_sort(list.begin(), list.end(), BroadcastPluginImpl::compareServices);
  EXPECT_EQ((std::vector<unsigned int>{4, 3, 7, 6, 5, 1, 8, 2}), idsOf(list));
  // The better Beta stands at its own number's place, so the list stays in
  // number order; a radio Beta is no duplicate of a television one.
  EXPECT_EQ((std::vector<unsigned int>{4, 7, 6, 5, 1, 8, 2}), idsOf(BroadcastPluginImpl::removeDuplicateServices(list)));

  FakeService first(10, "Same", AvContent::STREAM_TYPE_TV, 1, 60);
  FakeService second(11, "Same", AvContent::STREAM_TYPE_TV, 2, 60);
  EXPECT_EQ((std::vector<unsigned int>{10}), idsOf(BroadcastPluginImpl::removeDuplicateServices({&first, &second})));
}

TEST_F(PluginFixture, TheSavedOrderLivesInTheDataFolderAndSkipsBadLines) {
  startPlugin();
  FakeService alpha(1, "Alpha", AvContent::STREAM_TYPE_TV, 1, 50, 5);
  FakeService beta(2, "Beta", AvContent::STREAM_TYPE_TV, 2, 50, 5);
  FakeService delta(12, "Delta", AvContent::STREAM_TYPE_TV, 4, 50, 5);
  FakeService radio(3, "Radio", AvContent::STREAM_TYPE_RADIO, 10, 50, 5);
  const std::vector<Service *> sorted = {&alpha, &beta, &delta, &radio};
  EXPECT_EQ(sorted, plugin->readServiceOrder(sorted));  // no file yet

  // 4294967297 wraps to 1 as an int: it must not name Alpha.
  std::ofstream(data + "/service_order.dat") << "12\n12.5.7\nx.y\n4294967297.5\n\n12.5\n3.9\n3.5\n";
  EXPECT_EQ((std::vector<std::string>{"Delta", "Radio", "Alpha", "Beta"}), namesOf(plugin->readServiceOrder(sorted)));

  plugin->setServiceOrder({&beta, &alpha});
  EXPECT_EQ("2.5\n1.5\n", readFile(data + "/service_order.dat"));
  EXPECT_EQ((std::vector<std::string>{"Beta", "Alpha", "Delta", "Radio"}), namesOf(plugin->readServiceOrder(sorted)));

  // A write that cannot be made keeps the old order.
  ::mkdir((data + "/service_order.dat.tmp").c_str(), 0755);
  plugin->setServiceOrder({&radio});
  EXPECT_EQ("2.5\n1.5\n", readFile(data + "/service_order.dat"));
  ::rmdir((data + "/service_order.dat.tmp").c_str());

  plugin->setServiceOrder({});
  EXPECT_EQ("", readFile(data + "/service_order.dat"));
  EXPECT_EQ(sorted, plugin->readServiceOrder(sorted));
}

TEST_F(PluginFixture, OutsideEventRecordsAreReadWithinTheirBounds) {
  startPlugin();
  // Name counts beyond the 32 a record holds, on the heap so ASan sees the
  // record's end.
  for (uint32_t count : {64u, 0xFFFFFFFFu}) {
    for (uint32_t id : {ZEMTA_EVENT_DISCOVER_PROGRESS, ZEMTA_EVENT_DISCOVER_FINISHED}) {
      auto *event = new zemta_event();
      std::memset(event, 'x', sizeof *event);
      event->id = id;
      std::memcpy(event->data + 12, &count, sizeof count);
      BroadcastPluginImpl::onZemtaEvent(event, nullptr);
      delete event;
    }
  }
  // A receiver lost with none counted stays at none, and the plug-in offline.
  zemta_event off{};
  off.id = ZEMTA_EVENT_RECEIVER_OFF;
  BroadcastPluginImpl::onZemtaEvent(&off, nullptr);
  BroadcastPluginImpl::onZemtaEvent(&off, nullptr);
  EXPECT_EQ(0u, plugin->getReceiverCount());
  EXPECT_EQ(Plugin::PLUGIN_OFFLINE, plugin->getState());
  EXPECT_TRUE(plugin->getServices().empty());
  EXPECT_TRUE(plugin->search({"x"}).empty());
  EXPECT_TRUE(plugin->getProgramsWithTitles({"x"}).empty());
}

// The state the middleware's own events would set, for events that only
// count in it.
struct StateAccess : BroadcastPluginImpl {
  using Plugin::setState;
};

// Collects the name lists of discovery reports.
class DiscoverListener : public PluginListener {
 public:
  void notifyDiscover(Plugin *, bool, bool, unsigned int, unsigned int, unsigned int found,
                      std::vector<std::string> names) override {
    std::lock_guard<std::mutex> hold(mutex);
    counts.push_back(found);
    lists.push_back(names);
    changed.notify_all();
  }
  bool waitForReports(size_t n) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(60), [&] { return lists.size() >= n; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<unsigned int> counts;
  std::vector<std::vector<std::string>> lists;
};

TEST_F(PluginFixture, DiscoverProgressThroughTheManagerNamesAtMostWhatTheRecordHolds) {
  startPlugin();
  DiscoverListener listener;
  plugin->addListener(&listener);
  (plugin->*&StateAccess::setState)(Plugin::PLUGIN_DISCOVERING);
  const uint32_t counts[] = {64u, 0xFFFFFFFFu, 2u};
  for (uint32_t count : counts) {
    auto *event = new zemta_discover_progress_event();
    event->id = ZEMTA_EVENT_DISCOVER_PROGRESS;
    event->progress = 50;
    event->name_count = count;
    // Every name fills its slot without an ending zero.
    for (auto &name : event->names) std::memset(name, 'n', sizeof name);
    ASSERT_EQ(0, pemu_manager_dispatch_client_event(event, sizeof *event));
    delete event;
  }
  ASSERT_TRUE(listener.waitForReports(3));
  plugin->removeListener(&listener);
  std::lock_guard<std::mutex> hold(listener.mutex);
  EXPECT_EQ((std::vector<unsigned int>{32, 32, 2}), listener.counts);
  for (const std::vector<std::string> &names : listener.lists) {
    ASSERT_LE(names.size(), 32u);
    for (const std::string &name : names) EXPECT_EQ(std::string(ZEMTA_DISCOVER_NAME_SIZE, 'n'), name);
  }
}

}  // namespace
