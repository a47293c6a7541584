// Client threads read the guide while the DVB task's thread writes events.
#include <atomic>
#include <thread>
#include <vector>

#include <zemta/pemu_runtime.h>

#include "dvb/dvb_metadata.h"
#include "dvb_test_support.h"

using namespace dvbtest;

namespace {

// 1797235200 is 20801 days of 86400 seconds plus 28800, so 2026-12-14 08:00 UTC; the times built
// on it still fit the int32_t that the getters fill.
constexpr uint32_t kBase = 1797235200;

class MetadataConcurrency : public ProviderDb {
 protected:
  void SetUp() override {
    ProviderDb::SetUp();
    dvb_metadata_set_property_reader(nullptr);
    pemu_mpeg2_metadata_init_state();
    // The PAT goes first, since it names the programs and PMT PIDs that the following sections
    // refer to.
    feed(pat(1, 1, {{10, 0x100}, {11, 0x110}}));
    feed(pmt(10, 1, 0x101, {}, {{0x02, 0x101, {}}}), 0x100);
    feed(pmt(11, 1, 0x111, {}, {{0x1B, 0x111, {}}}), 0x110);
    feed(sdt(1, 0x233A, 1, {{10, false, service_descriptor("P", "A")}, {11, false, service_descriptor("P", "B")}}));
  }
  void TearDown() override {
    pemu_mpeg2_metadata_init_state();
    ProviderDb::TearDown();
  }
};

TEST_F(MetadataConcurrency, ReadersSeeWholeEventsWhileTheHandlerWrites) {
  std::atomic<bool> done{false};
  std::atomic<int> names_read{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    // The lambdas hold references to locals of the test, so each thread has to be joined before it
    // returns.
    readers.emplace_back([&] {
      while (!done) {
        uint32_t *services = nullptr, count = 0;
        pemu_mpeg2_services_get(db_, &services, &count);
        for (uint32_t s = 0; s < count; ++s) {
          uint32_t *events = nullptr, event_count = 0;
          pemu_mpeg2_program_events_get(db_, services[s], &events, &event_count);
          for (uint32_t e = 0; e < event_count; ++e) {
            char *name = nullptr;
            int32_t start = 0, end = 0;
            if (pemu_mpeg2_program_event_name_get(db_, events[e], &name) == 0 && name) ++names_read;
            pemu_mpeg2_program_event_start_time_get(db_, events[e], &start);
            pemu_mpeg2_program_event_end_time_get(db_, events[e], &end);
            // An event keeps its start in each version and only its length changes, so a start and
            // an end read from two versions still agree: event 3 starts 1800 seconds after kBase
            // and ends 2400 to 2419 after it.
            EXPECT_LE(start, end);
            pemu_mem_free(name);
          }
          pemu_mem_free(events);
        }
        pemu_mem_free(services);
      }
    });
  }
  for (uint8_t version = 0; version < 20; ++version) {
    for (uint16_t service : {10, 11}) {
      std::vector<EitEvent> events;
      for (uint16_t e = 0; e < 20; ++e)
        events.push_back(EitEvent{e, kBase + e * 600u, 600u + version,
                                  short_event("eng", bytes("Event " + std::to_string(e) + " v" + std::to_string(version)),
                                              {})});
      feed(eit(0x50, service, 1, 0x233A, version, events), 0x12);
    }
  }
  done = true;
  for (auto &reader : readers) reader.join();
  // Each version carries the same event ids and replaces the last: 2 services of 20 events leave
  // 40 rows, not 800.
  EXPECT_EQ(40u, count("events"));
  EXPECT_EQ(40u, count("events_text"));
  // Shows that the readers did meet names, not just empty lists.
  EXPECT_GT(names_read.load(), 0);
}

}  // namespace
