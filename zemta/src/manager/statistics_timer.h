// The statistics timer: every 2 seconds while a receiver is on, the
// statistics tasks are asked for signal figures (or, without any, a report
// of a perfect signal is made), which reach the clients as event 3.
#ifndef ZEMTA_MANAGER_STATISTICS_TIMER_H
#define ZEMTA_MANAGER_STATISTICS_TIMER_H

#include "manager/manager_state.h"

namespace zemta::manager {

constexpr uint32_t kStatisticsIntervalSeconds = 2;

// MANAGER thread only.
void start_statistics_timer();
void cancel_statistics_timer();
// Forgets the timer without touching the task (the MANAGER ended).
void reset_statistics_timer();
Handled handle_statistics_message(pemu_message *message);

}  // namespace zemta::manager

#endif
