// Scan plans: the default band plan, a band of one bandwidth, explicit lists
// and refused requests.
#include <gtest/gtest.h>

#include "task/dvb_task.h"

using zemta::dvb::build_frequency_plan;
using zemta::dvb::dvb_frequency_entry;
using zemta::dvb::dvb_frontend;

namespace {

// Flattens the plan to its frequencies in kHz, in plan order, so that a comparison covers order as
// well as content.
std::vector<int32_t> FrequenciesOf(const dvb_frontend &frontend) {
  std::vector<int32_t> frequencies;
  for (const dvb_frequency_entry &entry : frontend.plan) frequencies.push_back(entry.frequency);
  return frequencies;
}

TEST(FrequencyPlan, NoEntriesScanTheFiveDefaultRuns) {
  dvb_frontend frontend;
  ASSERT_TRUE(build_frequency_plan(&frontend, nullptr, 0));
  // The terms are the lengths of the runs, 183 entries together. The first starts at 474000 and
  // steps by 8000, so its 49th entry is 474000 + 48 * 8000 = 858000.
  EXPECT_EQ(49u + 55u + 65u + 8u + 6u, frontend.plan.size());
  EXPECT_EQ(frontend.plan.size(), frontend.total);
  EXPECT_EQ(0u, frontend.done);
  EXPECT_EQ(474000, frontend.plan.front().frequency);
  EXPECT_EQ(8000, frontend.plan.front().bandwidth);
  EXPECT_EQ(218750, frontend.plan.back().frequency);
}

TEST(FrequencyPlan, OneZeroEntryScansTheBandOfItsBandwidth) {
  struct Case {
    int32_t bandwidth;
    size_t count;
    int32_t first, last;
  };
  // 7 MHz: VHF 177.5-226.5 (8), UHF 473.5-851.5 (55); 6 MHz: 9 + 65;
  // 8 MHz: 8 + 6 + 49.
  const Case cases[] = {{7000, 8 + 55, 177500, 851500}, {6000, 9 + 65, 177000, 857000}, {8000, 8 + 6 + 49, 177500, 858000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bandwidth);
    // Frequency 0 in a lone entry asks for a whole band, and the bandwidth chooses which.
    dvb_frequency_entry request{0, c.bandwidth, 0, 0, 0, 0, 0};
    dvb_frontend frontend;
    ASSERT_TRUE(build_frequency_plan(&frontend, &request, 1));
    std::vector<int32_t> plan = FrequenciesOf(frontend);
    EXPECT_EQ(c.count, plan.size());
    EXPECT_EQ(c.first, plan.front());
    EXPECT_EQ(c.last, plan.back());
  }
}

TEST(FrequencyPlan, ListsAreCopiedInOrderAndBadRequestsRefused) {
  dvb_frequency_entry list[] = {{482000, 8000, -1, -1, -1, -1, -1}, {474000, 7000, -1, -1, -1, -1, -1}};
  dvb_frontend frontend;
  ASSERT_TRUE(build_frequency_plan(&frontend, list, 2));
  // The list descends, so a plan sorted by frequency would fail here.
  EXPECT_EQ((std::vector<int32_t>{482000, 474000}), FrequenciesOf(frontend));
  EXPECT_EQ(7000, frontend.plan.back().bandwidth);

  // No band has a bandwidth of 5000, so the zero frequency cannot be expanded.
  dvb_frequency_entry odd_band{0, 5000, 0, 0, 0, 0, 0};
  EXPECT_FALSE(build_frequency_plan(&frontend, &odd_band, 1));
  // The frontend still held the two entries of the accepted list, so a refusal must also clear the
  // earlier plan and its total.
  EXPECT_TRUE(frontend.plan.empty());
  EXPECT_EQ(0u, frontend.total);
  // Zero stands for a band only when it is the sole entry; beside a real frequency it refuses the
  // whole list.
  dvb_frequency_entry with_zero[] = {{474000, 8000, 0, 0, 0, 0, 0}, {0, 8000, 0, 0, 0, 0, 0}};
  EXPECT_FALSE(build_frequency_plan(&frontend, with_zero, 2));
}

}  // namespace
