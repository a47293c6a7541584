// tunewell.so end to end: the real manager loads it from a library folder,
// a stand-in for the DVB task attaches its receiver on its own thread, and
// the virtual tuner plays a generated multiplex from the data folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "plugin_test_support.h"
#include "tunewell/pemu_mpeg2_demux.h"
#include "tunewell/tunewell_receiver.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_mpeg2.h"
#include "zemta/pemu_task.h"
#include "zemta/zemta.h"

using namespace plugin_test;
using namespace std::chrono_literals;

namespace {

// SetUp stores the multiplex under this frequency and the selection test tunes to it; the two must
// agree for a lock.
constexpr int32_t kKhz = 474000;
constexpr const char kTunerName[] = "Loopback Tuner";

// Device events as the client callbacks got them.
class EventLog {
 public:
  // Runs as the client callback and stores a byte copy, so a test can read the event later on its
  // own thread.
  static void Record(const zemta_event *event, void *user) {
    auto *log = static_cast<EventLog *>(user);
    size_t size = sizeof(zemta_receiver_selected_event);
    if (event->id == ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO || event->id == ZEMTA_DEVICE_EVENT_RECEIVER_INFO) {
      const auto *list = reinterpret_cast<const zemta_receiver_info_event *>(event);
      // List events are a head followed by `count` records, so their size depends on the event:
      // with two receivers it is the head plus 2 * sizeof(zemta_receiver_info).
      size = sizeof(zemta_receiver_info_event) + list->count * sizeof(zemta_receiver_info);
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(event);
    std::lock_guard<std::mutex> hold(log->mutex_);
    log->events_.emplace_back(bytes, bytes + size);
    log->changed_.notify_all();
  }

  // The next event of the id, in arrival order.
  bool Take(uint32_t id, std::vector<uint8_t> *bytes, std::chrono::milliseconds limit = 3000ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    // The predicate also consumes: it copies out the first match and erases it. wait_for calls it
    // with the mutex held and before the first wait, so an event that has already arrived is
    // returned without delay.
    auto found = [&] {
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        uint32_t event_id;
        // The id is copied out of the start of the raw bytes, which avoids reading the byte buffer
        // through a pointer of another type.
        std::memcpy(&event_id, it->data(), sizeof event_id);
        if (event_id != id) continue;
        *bytes = *it;
        // The erase invalidates the iterator, so the search has to end here. Events with other ids
        // stay queued for later calls.
        events_.erase(it);
        return true;
      }
      return false;
    };
    return changed_.wait_for(hold, limit, found);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> events_;
};

// Splits a recorded list event into its head and the records right behind it. A count of zero
// gives an empty vector and skips the second copy.
std::vector<zemta_receiver_info> ReceiversOf(const std::vector<uint8_t> &bytes) {
  zemta_receiver_info_event head{};
  std::memcpy(&head, bytes.data(), sizeof head);
  std::vector<zemta_receiver_info> receivers(head.count);
  if (head.count) std::memcpy(receivers.data(), bytes.data() + sizeof head, head.count * sizeof(zemta_receiver_info));
  return receivers;
}

// Stands in for the DVB task: owns queue 8, attaches the receiver, runs the
// work it is given on its own thread, hands device requests back to the
// receiver and keeps every other message.
class DvbStandIn {
 public:
  // Returns once attach has finished on the new thread, so attach_result() is valid straight away.
  // The thread starts in the body and not in the initialiser list, because the members declared
  // after thread_ must exist before Main uses them.
  explicit DvbStandIn(pemu_receiver_interface *receiver) : receiver_(receiver) {
    std::promise<int> attached;
    std::future<int> result = attached.get_future();
    thread_ = std::thread([this, &attached] { Main(&attached); });
    // The promise lives in this stack frame and Main holds a pointer to it, so the constructor
    // must not return before the value is set.
    attach_result_ = result.get();
  }
  ~DvbStandIn() { Stop(); }

  int attach_result() const { return attach_result_; }
  std::chrono::milliseconds detach_time() const { return detach_time_; }

  int Run(std::function<int()> work) {
    std::packaged_task<int()> task(std::move(work));
    std::future<int> result = task.get_future();
    {
      // The lock is released before the wait below, since RunWork needs the same mutex to fetch
      // the task.
      std::lock_guard<std::mutex> hold(mutex_);
      work_.push_back(std::move(task));
    }
    return result.get();
  }

  // Removes and returns the oldest message that has the id and passes `match`; the others stay in
  // order. With a null `out` the message is just consumed, for tests that care about its arrival
  // alone.
  bool Take(uint32_t id, Message *out, std::chrono::milliseconds limit = 3000ms,
            const std::function<bool(const Message &)> &match = nullptr) {
    std::unique_lock<std::mutex> hold(mutex_);
    auto found = [&] {
      for (auto it = messages_.begin(); it != messages_.end(); ++it) {
        if (it->id != id || (match && !match(*it))) continue;
        if (out) *out = *it;
        messages_.erase(it);
        return true;
      }
      return false;
    };
    return changed_.wait_for(hold, limit, found);
  }

  // Does nothing once the thread has been joined, so a test may stop early and the destructor can
  // call it again. The join also makes detach_time_ readable for the caller.
  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
  }

 private:
  // The receiver's attach, its callback, the work from Run() and detach all happen on this one
  // thread, as they would on a real task.
  void Main(std::promise<int> *attached) {
    TaskIdentity identity(PEMU_QUEUE_DVB, "DVB");
    // The queue is created before attach and removed after detach, so it exists for messages
    // posted during either of them.
    pemu_msg_queue_create(PEMU_QUEUE_DVB);
    attached->set_value(receiver_->attach(receiver_->context));
    while (!stop_) {
      RunWork();
      pemu_message *message = nullptr;
      if (pemu_msg_queue_recv(PEMU_QUEUE_DVB, &message, 10) != 0 || !message) continue;
      if (message->message_id == PEMU_MPEG2_RECEIVER_IMPL_CALLBACK_EVENT) {
        receiver_->receiver_impl_callback(receiver_->context, message);
      } else {
        Keep(message);
      }
      // This loop frees the message in both cases, which is why Keep() has to copy the bytes and
      // not the pointer.
      pemu_mem_free(message);
    }
    auto start = std::chrono::steady_clock::now();
    // Reached once stop_ is seen. Messages still in the queue at that point are not kept, so a
    // test has to Take() what it needs before Stop().
    receiver_->detach(receiver_->context);
    detach_time_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    pemu_msg_queue_remove(PEMU_QUEUE_DVB);
  }

  void RunWork() {
    std::deque<std::packaged_task<int()>> work;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // The swap lets the tasks run without the mutex, so other threads can queue work or take
      // messages while a long operation such as a tune is running.
      work.swap(work_);
    }
    for (auto &task : work) task();
  }

  void Keep(const pemu_message *message) {
    Message copy;
    copy.id = message->message_id;
    const auto *bytes = reinterpret_cast<const uint8_t *>(message);
    // Copies at least a whole pemu_message, even when node.size is smaller or zero.
    copy.bytes.assign(bytes, bytes + std::max<size_t>(message->node.size, sizeof(pemu_message)));
    std::lock_guard<std::mutex> hold(mutex_);
    messages_.push_back(std::move(copy));
    changed_.notify_all();
  }

  pemu_receiver_interface *receiver_;
  std::thread thread_;
  // Atomic because Stop() sets it without taking the mutex.
  std::atomic<bool> stop_{false};
  int attach_result_ = 1;
  std::chrono::milliseconds detach_time_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::packaged_task<int()>> work_;
  std::deque<Message> messages_;
};

// Packets stream delivery gave the client, by PID.
struct PacketCounter {
  // Guards the fields below: Receive fills them while the test thread polls Packets(), and tests
  // that read the sets directly take it too.
  std::mutex mutex;
  // A set keeps one entry per value, so comparing it with a one-element set proves that no packet
  // with another PID arrived. `lengths` works the same way.
  std::set<uint16_t> pids;
  std::set<uint32_t> lengths;
  size_t packets = 0;
  static void Receive(const uint8_t *packet, uint32_t length, void *user) {
    auto *counter = static_cast<PacketCounter *>(user);
    std::lock_guard<std::mutex> hold(counter->mutex);
    ++counter->packets;
    counter->lengths.insert(length);
    // The PID is the low 5 bits of byte 1 and the whole of byte 2: 0x41 0x2C gives 0x012C.
    counter->pids.insert(static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]));
  }
  size_t Packets() {
    std::lock_guard<std::mutex> hold(mutex);
    return packets;
  }
};

// Returns the first registered record with the name, or null when the manager call fails or
// nothing matches. `Record` has to be the struct that belongs to `type`, as the cast from void* is
// not checked.
template <typename Record>
Record *FindInterface(uint32_t type, const char *name) {
  void **records = nullptr;
  uint32_t count = 0;
  if (pemu_manager_get_interfaces(type, &records, &count) != 0) return nullptr;
  Record *found = nullptr;
  for (uint32_t i = 0; i < count && !found; ++i) {
    auto *record = static_cast<Record *>(records[i]);
    if (std::strcmp(record->name, name) == 0) found = record;
  }
  // Frees just the array of pointers; the record found stays in use by the caller after this.
  pemu_mem_free(records);
  return found;
}

// Loads the plug-in through the manager for each test, from a scratch folder with its own data and
// library folders. Tests that need a running receiver create dvb_ themselves, so they can act
// before attach.
class PluginManagerTest : public ::testing::Test {
 protected:
  // The environment variable is cleared first so that the tuner in the data folder is the one in
  // use. Folder, settings and multiplex are then written before zemta_init, which loads the
  // plug-in.
  void SetUp() override {
    ::unsetenv("TUNEWELL_VTUNER");
    root_ = capture_test::MakeScratchFolder("plugin_manager");
    ASSERT_FALSE(root_.empty());
    data_ = root_ + "/data";
    lib_ = root_ + "/lib";
    std::filesystem::create_directories(data_ + "/vtuner");
    std::filesystem::create_directories(lib_);
    // The link puts the built plug-in into the library folder under the name tunewell.so without
    // copying it.
    std::filesystem::create_symlink(TUNEWELL_PLUGIN_PATH, lib_ + "/tunewell.so");
    capture_test::WriteFile(data_ + "/vtuner/vtuner.ini",
                            std::string("[device]\nname = ") + kTunerName + "\nrate = pcr\nspeed = 2\n");
    multiplex_ = MakeMultiplex(1, 0x101);
    WriteMultiplex(data_ + "/vtuner", kKhz, multiplex_);

    // An event id missing from this list never reaches events_, and a Take() for it could only
    // time out.
    const std::vector<zemta_event_callback> callbacks = {
        {ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO, EventLog::Record},
        {ZEMTA_DEVICE_EVENT_RECEIVER_INFO, EventLog::Record},
        {ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED, EventLog::Record},
        {ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET, EventLog::Record},
    };
    ASSERT_EQ(0, zemta_init(&handle_, nullptr, data_.c_str(), lib_.c_str(), callbacks.data(),
                            static_cast<uint32_t>(callbacks.size()), &events_));
    // The lookups come after zemta_init because the records are registered when the plug-in is
    // loaded. The tests call the plug-in through these three pointers.
    receiver_ = FindInterface<pemu_receiver_interface>(PEMU_INTERFACE_RECEIVER, TUNEWELL_RECEIVER_INTERFACE_NAME);
    stream_ = FindInterface<pemu_stream_delivery_interface>(PEMU_INTERFACE_STREAM_DELIVERY, "BDA DVB");
    device_ = FindInterface<pemu_device_interface>(PEMU_INTERFACE_DEVICE, TUNEWELL_DEVICE_INTERFACE_NAME);
    ASSERT_NE(nullptr, receiver_);
    ASSERT_NE(nullptr, stream_);
    ASSERT_NE(nullptr, device_);
  }

  void TearDown() override {
    dvb_.reset();
    if (handle_) zemta_deinit(handle_);
    // With an error_code, remove_all reports a failure there instead of throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Reads a property as a string and frees the manager's text. A null text comes back as an empty
  // string.
  std::string Property(uint32_t id) {
    char *text = nullptr;
    EXPECT_EQ(0, zemta_property_get(handle_, id, &text));
    std::string value = text ? text : "";
    pemu_mem_free(text);
    return value;
  }

  // Lists the receivers (request 12) and returns the one entry.
  zemta_receiver_info ListOne() {
    EXPECT_EQ(0, device_->execute(TUNEWELL_REQUEST_LIST_RECEIVERS, nullptr, device_->context));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(events_.Take(ZEMTA_DEVICE_EVENT_RECEIVER_INFO, &bytes));
    std::vector<zemta_receiver_info> receivers = ReceiversOf(bytes);
    EXPECT_EQ(1u, receivers.size());
    // A failed count check above does not end the helper, so an empty list gives a zeroed record
    // instead of an access past the end.
    return receivers.empty() ? zemta_receiver_info{} : receivers[0];
  }

  std::string root_, data_, lib_;
  tsgen::Output multiplex_;
  zemta_handle handle_ = nullptr;
  EventLog events_;
  pemu_receiver_interface *receiver_ = nullptr;
  pemu_stream_delivery_interface *stream_ = nullptr;
  pemu_device_interface *device_ = nullptr;
  std::unique_ptr<DvbStandIn> dvb_;
};

TEST_F(PluginManagerTest, RegistersItsThreeInterfaces) {
  // Both records share one context, so a selection made through the device interface acts on the
  // receiver the DVB task attached.
  EXPECT_EQ(receiver_->context, device_->context);
  EXPECT_EQ(0u, stream_->word1);
  EXPECT_EQ(2u, stream_->word2);
  // An assertion and not an expectation, because the checks below index the array up to 3.
  ASSERT_EQ(4u, device_->request_type_count);
  EXPECT_EQ(11u, device_->request_types[0]);
  EXPECT_EQ(14u, device_->request_types[3]);
  EXPECT_EQ(nullptr, receiver_->reserved9);
  EXPECT_NE(nullptr, receiver_->receiver_impl_callback);
}

// No stored tuner: list, select, use, list the selection, reset.
TEST_F(PluginManagerTest, SelectionThroughDeviceRequestsThenTuneAndFilters) {
  dvb_ = std::make_unique<DvbStandIn>(receiver_);
  ASSERT_EQ(0, dvb_->attach_result());
  // Nothing has been selected yet, so this is the mode reported without a tuner. Further down,
  // network type 1 also gives DVB-T and type 2 gives DVB-C.
  EXPECT_EQ("DVB-T", Property(ZEMTA_PROPERTY_MPEG2_TUNER_MODE));

  zemta_receiver_info listed = ListOne();
  EXPECT_EQ(1u, listed.network_type);
  EXPECT_STREQ(kTunerName, listed.name);
  EXPECT_STREQ("0", listed.instance_id);
  EXPECT_EQ(0u, listed.selected);

  ASSERT_EQ(0, device_->execute(TUNEWELL_REQUEST_SELECT_RECEIVER, &listed, device_->context));
  std::memset(&listed, 0xEE, sizeof listed);  // the request carries its own copy
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(events_.Take(ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED, &bytes));
  zemta_receiver_selected_event selected{};
  std::memcpy(&selected, bytes.data(), sizeof selected);
  // `created` is 0 for this selection, which starts the frontend, and 1 for the later one made
  // while frontends are running.
  EXPECT_EQ(0u, selected.created);
  EXPECT_EQ(1u, selected.accepted);
  EXPECT_EQ(kTunerName, Property(ZEMTA_PROPERTY_MPEG2_TUNER_NAME));
  EXPECT_EQ("0", Property(ZEMTA_PROPERTY_MPEG2_TUNER_INSTANCE_ID));
  EXPECT_EQ("DVB-T", Property(ZEMTA_PROPERTY_MPEG2_TUNER_MODE));
  Message present;
  // This message on the DVB queue shows that the selection did more than store properties: the
  // frontend came up.
  ASSERT_TRUE(dvb_->Take(PEMU_STATISTICS_RECEIVER_PRESENT_EVENT, &present));
  auto presence = present.As<pemu_statistics_receiver_present_event>();
  EXPECT_EQ(1u, presence.present);
  EXPECT_EQ(0u, presence.frontend);
  EXPECT_EQ(1u, presence.network_type);
  EXPECT_STREQ(kTunerName, presence.name);

  // Listing again marks the selection.
  EXPECT_EQ(1u, ListOne().selected);
  ASSERT_EQ(0, device_->execute(TUNEWELL_REQUEST_LIST_SELECTED_RECEIVERS, nullptr, device_->context));
  ASSERT_TRUE(events_.Take(ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO, &bytes));
  std::vector<zemta_receiver_info> in_use = ReceiversOf(bytes);
  ASSERT_EQ(1u, in_use.size());
  EXPECT_STREQ(kTunerName, in_use[0].name);
  EXPECT_EQ(1u, in_use[0].selected);

  // Tune, a PAT filter and a teletext feed through stream delivery.
  pemu_mpeg2_tuning tuning{kKhz, 8000, -1, -1, 0, -1, -1, -1};
  // The tuning is captured by reference, which works because Run() returns only after the tune has
  // finished.
  ASSERT_EQ(0, dvb_->Run([&] { return receiver_->tune(0, receiver_->context, &tuning); }));
  Message tuned;
  ASSERT_TRUE(dvb_->Take(PEMU_MPEG2_FE_EVENT, &tuned));
  EXPECT_EQ(1u, tuned.As<pemu_mpeg2_fe_event>().locked);

  pemu_mpeg2_section_filter pat{};
  pat.pid = 0;
  pat.hits = -1;
  // Just the first section byte is compared: its mask is 0xFF and its filter byte is 0, the table
  // id of the PAT. The zeroed mask bytes leave the other positions open.
  pat.mask[0] = 0xFF;
  // The call writes the new handle into `pat`; the check on filter_handle below relies on it.
  ASSERT_EQ(0, dvb_->Run([&] { return receiver_->add_section_filter(0, receiver_->context, &pat); }));
  Message section;
  ASSERT_TRUE(dvb_->Take(PEMU_MPEG2_DMX_EVENT, &section, 4000ms));
  auto event = section.As<pemu_mpeg2_dmx_event>();
  EXPECT_EQ(pat.handle, event.filter_handle);
  EXPECT_EQ(FirstSection(multiplex_, 0), std::vector<uint8_t>(event.section, event.section + event.section_length));

  PacketCounter counter;
  // The feed id links the two sides: the listener attaches under 77 and the PES filter names 77 as
  // its destination.
  const uint32_t feed = 77;
  // The listener is in place before the filter is added, so the first packets already have a
  // receiver.
  ASSERT_EQ(0, stream_->attach(&feed, 1, PacketCounter::Receive, &counter));
  pemu_mpeg2_pes_filter teletext{};
  teletext.pid = kTeletextPid;
  teletext.feed_id = feed;
  ASSERT_EQ(0, dvb_->Run([&] { return receiver_->add_pes_filters(0, receiver_->context, &teletext, 0); }));
  ASSERT_TRUE(capture_test::WaitFor([&] { return counter.Packets() > 10; }, 5000));
  {
    // Packets keep arriving during these checks, so the sets are read under the lock.
    std::lock_guard<std::mutex> hold(counter.mutex);
    EXPECT_EQ(std::set<uint16_t>{kTeletextPid}, counter.pids);
    EXPECT_EQ(std::set<uint32_t>{188}, counter.lengths);
  }
  // The counter is a local of this test and the PES filter stays active, so the listener has to go
  // before the counter does.
  EXPECT_EQ(0, stream_->detach(&feed, 1, PacketCounter::Receive, &counter));

  // Statistics: one answer for the tuned frontend.
  ASSERT_EQ(0, dvb_->Run([&] { return receiver_->get_statistics(receiver_->context); }));
  Message statistics;
  ASSERT_TRUE(dvb_->Take(PEMU_STATISTICS_GET_RESPONSE, &statistics));
  EXPECT_EQ(static_cast<uint32_t>(kKhz), statistics.As<pemu_statistics_get_response>().frequency);

  // A second selection while frontends run only reaches the properties.
  zemta_receiver_info cable{};
  // Type 2 differs from the type 1 selected before, so the mode property must change to DVB-C and
  // cannot pass on an old value.
  cable.network_type = 2;
  std::strcpy(cable.name, "Other Tuner");
  std::strcpy(cable.instance_id, "9");
  ASSERT_EQ(0, device_->execute(TUNEWELL_REQUEST_SELECT_RECEIVER, &cable, device_->context));
  ASSERT_TRUE(events_.Take(ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED, &bytes));
  std::memcpy(&selected, bytes.data(), sizeof selected);
  EXPECT_EQ(1u, selected.created);
  EXPECT_EQ(1u, selected.accepted);
  EXPECT_EQ("Other Tuner", Property(ZEMTA_PROPERTY_MPEG2_TUNER_NAME));
  EXPECT_EQ("DVB-C", Property(ZEMTA_PROPERTY_MPEG2_TUNER_MODE));

  // The mode was DVB-C just before, so reading DVB-T afterwards proves that the reset wrote it.
  ASSERT_EQ(0, device_->execute(TUNEWELL_REQUEST_RESET_RECEIVERS_TO_DEFAULTS, nullptr, device_->context));
  ASSERT_TRUE(events_.Take(ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET, &bytes));
  zemta_receiver_defaults_set_event reset{};
  std::memcpy(&reset, bytes.data(), sizeof reset);
  EXPECT_EQ(1u, reset.done);
  EXPECT_EQ("", Property(ZEMTA_PROPERTY_MPEG2_TUNER_NAME));
  EXPECT_EQ("", Property(ZEMTA_PROPERTY_MPEG2_TUNER_INSTANCE_ID));
  EXPECT_EQ("DVB-T", Property(ZEMTA_PROPERTY_MPEG2_TUNER_MODE));
  // Running frontends are left alone.
  ASSERT_EQ(0, dvb_->Run([&] { return receiver_->get_statistics(receiver_->context); }));
  EXPECT_TRUE(dvb_->Take(PEMU_STATISTICS_GET_RESPONSE, nullptr));

  dvb_->Stop();
  EXPECT_LT(dvb_->detach_time(), 5000ms);  // bounded; loose enough for load
}

TEST_F(PluginManagerTest, StoredTunerIsStartedByAttach) {
  ASSERT_EQ(0, zemta_property_set(handle_, ZEMTA_PROPERTY_MPEG2_TUNER_NAME, kTunerName));
  ASSERT_EQ(0, zemta_property_set(handle_, ZEMTA_PROPERTY_MPEG2_TUNER_INSTANCE_ID, "0"));
  dvb_ = std::make_unique<DvbStandIn>(receiver_);
  ASSERT_EQ(0, dvb_->attach_result());
  Message present;
  ASSERT_TRUE(dvb_->Take(PEMU_STATISTICS_RECEIVER_PRESENT_EVENT, &present, 4000ms));
  EXPECT_STREQ(kTunerName, present.As<pemu_statistics_receiver_present_event>().name);
}

TEST_F(PluginManagerTest, RequestsOutsideAnAttachOrWithoutDataAreRefused) {
  // Not attached yet: nothing could answer.
  EXPECT_EQ(1, device_->execute(TUNEWELL_REQUEST_LIST_RECEIVERS, nullptr, device_->context));
  dvb_ = std::make_unique<DvbStandIn>(receiver_);
  ASSERT_EQ(0, dvb_->attach_result());
  // The results differ by cause: 1 for a request without an attached receiver or without a
  // context, 2 for a selection that carries no data.
  EXPECT_EQ(2, device_->execute(TUNEWELL_REQUEST_SELECT_RECEIVER, nullptr, device_->context));
  EXPECT_EQ(1, device_->execute(TUNEWELL_REQUEST_LIST_RECEIVERS, nullptr, nullptr));
  // Type 3 lies outside the announced types 11 to 14 and is still answered with 0.
  EXPECT_EQ(0, device_->execute(3, nullptr, device_->context));
  // A device with no tuner plugged in lists nothing.
  std::filesystem::remove_all(data_ + "/vtuner");
  // The request succeeds although the device folder is gone: having no tuner is an answer with a
  // count of zero, not an error.
  ASSERT_EQ(0, device_->execute(TUNEWELL_REQUEST_LIST_RECEIVERS, nullptr, device_->context));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(events_.Take(ZEMTA_DEVICE_EVENT_RECEIVER_INFO, &bytes));
  EXPECT_TRUE(ReceiversOf(bytes).empty());
}

// A thread that keeps asking for statistics through the receiver record.
std::atomic<bool> g_asking{false};
// Counts finished calls, so a rising value means that calls still return. Both atomics have
// trivial destructors and can be used while exit handlers run.
std::atomic<uint32_t> g_asked{0};

// Registered before the plug-in is loaded, so it runs at exit after the
// plug-in's statics went: the asking thread must still get its calls
// answered then.
void LetTheAskingThreadGoOn() {
  // The handler also runs when a process exits without having started the asking thread; there is
  // nothing to wait for then.
  if (!g_asking.load()) return;
  // Waits for 20 more finished calls: from 130 the target is 150. One more would not be enough, as
  // that call might have started before the plug-in's statics went.
  uint32_t target = g_asked.load() + 20;
  // A thread stuck on a lock that went with the receiver never goes on.
  if (!capture_test::WaitFor([target] { return g_asked.load() >= target; }, 10000)) std::_Exit(6);
}

class PluginExitTest : public PluginManagerTest {
 protected:
  void SetUp() override {
    // Exit handlers run in reverse order of registration, so this has to come before the base
    // SetUp loads the plug-in. The static keeps it to one registration per process.
    static const bool registered = std::atexit(LetTheAskingThreadGoOn) == 0;
    ASSERT_TRUE(registered);
    PluginManagerTest::SetUp();
  }
};

// The process exits while a task thread still asks for statistics (its
// detach never came). A call that reached the torn-down receiver would end
// the child with the sanitizer's report instead of code 0.
TEST_F(PluginExitTest, ExitWhileATaskThreadAsksForStatistics) {
  // In this style the child starts the test program anew and runs this test again, SetUp included,
  // instead of carrying on from a fork of a process that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in the child. The exit code tells where it stopped: 3 for the properties, 4 for attach or
  // presence, 5 for the asking thread, 6 for the exit handler, and 0 when all went well.
  auto exit_while_asking = [this] {
    if (zemta_property_set(handle_, ZEMTA_PROPERTY_MPEG2_TUNER_NAME, kTunerName) != 0 ||
        zemta_property_set(handle_, ZEMTA_PROPERTY_MPEG2_TUNER_INSTANCE_ID, "0") != 0)
      std::_Exit(3);
    dvb_ = std::make_unique<DvbStandIn>(receiver_);
    if (dvb_->attach_result() != 0 || !dvb_->Take(PEMU_STATISTICS_RECEIVER_PRESENT_EVENT, nullptr, 10000ms))
      std::_Exit(4);
    // The thread gets its own copy of the pointer, so it does not reach through the fixture while
    // the process is ending.
    pemu_receiver_interface *receiver = receiver_;
    g_asking.store(true);
    std::thread([receiver] {
      for (;;) {
        receiver->get_statistics(receiver->context);
        g_asked.fetch_add(1);
      }
    }).detach();
    // More than 100 finished calls show that the thread is well under way before the exit begins.
    if (!capture_test::WaitFor([] { return g_asked.load() > 100; }, 20000)) std::_Exit(5);
    std::exit(0);
  };
  EXPECT_EXIT(exit_while_asking(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
