// Channel scan: the DISCOVER state of the DVB task.
#include <algorithm>
#include <cstring>
#include <string>

#include <zemta/pemu_manager.h>
#include <zemta/pemu_mpeg2.h>
#include <zemta/pemu_runtime.h>

#include "dvb/dvb_esg.h"
#include "dvb/dvb_metadata.h"
#include "dvb/dvb_schema.h"
#include "si/db_access.h"
#include "task/dvb_task.h"

namespace zemta::dvb {
namespace {

// Finds services by tuning one frontend through a list of frequencies and reading the PSI/SI
// tables of each multiplex that locks. handle_discover_start builds the plan and tunes its first
// entry; frontend, section and timer events then carry the entry to next_frequency, which removes
// it and tunes the next one or ends the scan. The front of frontend->plan is the entry being
// scanned, and a non-empty plan marks the frontend as scanning. The task holds the database and
// the progress clocks, the frontend its plan, filters and waits. Event handlers return the next
// task state.
constexpr uint32_t kInfo = PEMU_DEBUG_INFO;
constexpr uint32_t kError = PEMU_DEBUG_ERR;
constexpr char kProviderName[] = "DVB";
constexpr char kCharEncoding[] = "ZEMTA_PROPERTY_CHAR_ENCODING";
// Longest repetition interval of EIT actual present/following (seconds).
constexpr uint32_t kPresentFollowingRepetition = 2;
constexpr uint8_t kTableEitActualPf = 0x4E;
// Longest repetition intervals of NIT actual (from the lock) and SDT actual
// (from the PAT) in seconds: a scan waits no longer for a table it lacks.
constexpr uint32_t kNitRepetition = 10;
constexpr uint32_t kSdtRepetition = 2;
constexpr uint8_t kTableNitActual = 0x40;
constexpr uint8_t kTableSdtActual = 0x42;
// Scan progress: reported each second while an entry is scanned; the entry
// being scanned is expected to take at least this much longer.
constexpr uint32_t kProgressInterval = 1;
constexpr uint64_t kLeastRestMs = 1000;

// Frequencies and steps are in kHz. The first entry is added before any comparison, so a run is
// never empty; 473500 to 855000 in steps of 7000 gives 55 entries, the last at 851500.
void add_run(dvb_frontend *frontend, int32_t first, int32_t last, int32_t step, int32_t bandwidth) {
  int32_t frequency = first;
  do {
    frontend->plan.push_back(dvb_frequency_entry{frequency, bandwidth, -1, -1, -1, -1, -1});
    frequency += step;
  } while (frequency <= last);
}

// Tests the end before each entry, so unlike add_run it may add nothing.
void add_run_checked(dvb_frontend *frontend, int32_t first, int32_t last, int32_t step, int32_t bandwidth) {
  for (int32_t frequency = first; frequency <= last; frequency += step)
    frontend->plan.push_back(dvb_frequency_entry{frequency, bandwidth, -1, -1, -1, -1, -1});
}

// Used when a request names no frequencies. The runs overlap in range but differ in raster and
// bandwidth, and together make 49 + 55 + 65 + 8 + 6 = 183 entries.
void default_plan(dvb_frontend *frontend) {
  add_run(frontend, 474000, 858000, 8000, 8000);
  add_run(frontend, 473500, 855000, 7000, 7000);
  add_run(frontend, 473000, 857000, 6000, 6000);
  add_run(frontend, 177500, 226500, 7000, 7000);
  add_run(frontend, 178750, 218750, 8000, 8000);
}

// Appends the VHF and UHF runs of one channel width; 8000 also takes the 7000 wide VHF raster,
// which makes 8 + 6 + 49 = 63 entries. Another width adds nothing and returns false, and
// build_frequency_plan then refuses the request.
bool band_plan(dvb_frontend *frontend, int32_t bandwidth) {
  switch (bandwidth) {
    case 6000:
      add_run(frontend, 177000, 225000, 6000, 6000);
      add_run_checked(frontend, 473000, 858000, 6000, 6000);
      return true;
    case 7000:
      add_run(frontend, 177500, 226500, 7000, 7000);
      add_run_checked(frontend, 473500, 858000, 7000, 7000);
      return true;
    case 8000:
      add_run(frontend, 177500, 226500, 7000, 7000);
      add_run(frontend, 178750, 218750, 8000, 8000);
      add_run_checked(frontend, 474000, 858000, 8000, 8000);
      return true;
    default:
      return false;
  }
}

// A frontend counts as free when it has no PES filters. The first free one is returned and stays
// owned by the task; null means that every frontend is in use or that there is none.
dvb_frontend *free_frontend(DvbTask *task) {
  for (auto &frontend : task->frontends) {
    if (frontend->pes.empty()) {
      TASK_LOG(kInfo, "got frontend %d / %d KHz", static_cast<int>(frontend->id), frontend->state.frequency);
      return frontend.get();
    }
    TASK_LOG(kInfo, "frontend %d not available, pes filters %d", static_cast<int>(frontend->id),
             static_cast<int>(frontend->pes.size()));
  }
  TASK_LOG(kError, "failed to get frontend");
  return nullptr;
}

// The provider "DVB" of the frontend's network type, made when missing.
bool open_provider(DvbTask *task, uint32_t network_type) {
  zemta_provider_slot *providers = nullptr;
  uint32_t count = 0;
  bool opened = false;
  if (pemu_manager_get_providers(&providers, &count) == 0) {
    for (uint32_t i = 0; i < count && !opened; ++i) {
      const zemta_provider_slot &slot = providers[i];
      // Name and network type must both match, since each network type has a provider of its own.
      if (std::strncmp(slot.name, kProviderName, PEMU_PROVIDER_NAME_SIZE) != 0 || slot.subtype != network_type)
        continue;
      pemu_db *db = nullptr;
      if (pemu_manager_get_provider(slot.provider_id, DVB_DATABASE_OWNER_ID, &db) == 0 && db) {
        task->db = db;
        task->provider_id = static_cast<int32_t>(slot.provider_id);
        opened = true;
      }
    }
    pemu_mem_free(providers);
  }
  if (opened) return true;
  uint32_t provider_id = 0;
  pemu_db *db = nullptr;
  if (pemu_manager_add_provider(task->protocol, kProviderName, &provider_id, network_type, &db) != 0 || !db)
    return false;
  task->db = db;
  task->provider_id = static_cast<int32_t>(provider_id);
  return true;
}

void collect_service_names(DvbTask *task, int32_t multiplex_id, pemu_provider_discover_progress_event *event) {
  if (!task->db || multiplex_id == -1) return;
  std::vector<int32_t> ids;
  {
    Query rows;
    if (rows.run(task->db, format("SELECT * FROM program WHERE program.fk_multiplex_id = '%d';", multiplex_id)) != 0)
      return;
    while (rows.next())
      if (rows.i("id") != -1 && rows.i("present") == 1) ids.push_back(rows.i("id"));
  }
  for (int32_t id : ids) {
    if (!pemu_mpeg2_service_is_tv_or_radio(task->db, static_cast<uint32_t>(id))) continue;
    // name_count goes on counting past the end of the array while the extra names are skipped;
    // next_frequency cuts it back to the maximum before posting.
    uint32_t slot = event->name_count++;
    if (slot >= PEMU_DISCOVER_MAX_NAMES) continue;
    Query texts;
    if (texts.run(task->db, format("SELECT * FROM program_text WHERE program_text.fk_program_id = '%d';", id)) == 0 &&
        texts.next())
      std::strncpy(event->names[slot], texts.s("name").c_str(), PEMU_DISCOVER_NAME_SIZE - 1);
  }
}

void mark_provider_encoding(DvbTask *task) {
  if (task->provider_id != -1)
    pemu_manager_set_provider_attribute(static_cast<uint32_t>(task->provider_id), kCharEncoding, "UTF-8", 0);
}

void post_header_only(uint32_t message_id) {
  pemu_message event{};
  event.message_id = message_id;
  event.sender_task = PEMU_QUEUE_DVB;
  post_copy(PEMU_QUEUE_MANAGER, &event, sizeof event);
}

// The three fields belong together and are cleared at the lock and when an entry is left; keys
// kept from one multiplex could otherwise end the wait on the next too early.
void reset_pf_watch(dvb_frontend *frontend) {
  frontend->pf_seen = false;
  frontend->pf_wait = false;
  frontend->pf_cycle.clear();
}

// True once a section comes again while waiting: a whole cycle has passed.
bool note_pf_section(dvb_frontend *frontend, const uint8_t *section) {
  // The key is made of service id and section number: bytes 12 34 and section 1 give 0x123401. The
  // version is left out, so an updated section still counts as the same one.
  uint32_t key = (static_cast<uint32_t>(section[3]) << 16) | (static_cast<uint32_t>(section[4]) << 8) | section[6];
  frontend->pf_seen = true;
  if (!frontend->pf_wait) return false;
  if (std::find(frontend->pf_cycle.begin(), frontend->pf_cycle.end(), key) != frontend->pf_cycle.end()) return true;
  frontend->pf_cycle.push_back(key);
  return false;
}

bool has_eit_filter(const dvb_frontend *frontend) {
  auto is_eit = [](const pemu_mpeg2_section_filter *filter) { return filter->pid == kPidEit; };
  return std::any_of(frontend->active.begin(), frontend->active.end(), is_eit) ||
         std::any_of(frontend->queued.begin(), frontend->queued.end(), is_eit);
}

uint32_t now_ms() {
  uint32_t ms = 0;
  pemu_time_get_tick(&ms);
  return ms;
}

// The scan's progress by time: every entry not finished is expected to
// cost what an entry without a multiplex cost so far (at most the frontend
// time-out), the entry being scanned at least kLeastRestMs more. Time spent only adds to the share done and the rest
// only shrinks, so the figure rises while a multiplex is read and never
// falls; 100 is kept for the end of the plan.
uint32_t scan_progress(DvbTask *task, const dvb_frontend *frontend) {
  if (frontend->plan.empty()) return task->scan_reported = 100;
  uint32_t now = now_ms();
  uint64_t per_entry = static_cast<uint64_t>(task->frontend_timeout) * 1000;
  // Once empty entries have been timed, their average replaces the time-out if it is smaller:
  // three that took 6000 ms in all give 2000 ms each.
  if (task->empty_entries > 0) per_entry = std::min(per_entry, task->empty_entries_ms / task->empty_entries);
  uint64_t spent = now - task->entry_started_ms;
  uint64_t current = spent + kLeastRestMs < per_entry ? per_entry - spent : kLeastRestMs;
  // Example: ten entries left including the current one, per_entry 5000, and 1000 ms both spent
  // and elapsed. current is 4000, rest is 9 * 5000 + 4000 = 49000, and 1000 * 100 / 50000 gives 2
  // percent. current is at least 1000, so the divisor cannot be zero.
  uint64_t rest = (frontend->plan.size() - 1) * per_entry + current;
  uint64_t elapsed = now - task->scan_started_ms;
  auto percent = static_cast<uint32_t>(std::min<uint64_t>(elapsed * 100 / (elapsed + rest), 99));
  // A slower average can push the estimate down, so the highest figure so far is kept.
  task->scan_reported = std::max(task->scan_reported, percent);
  return task->scan_reported;
}

// Both clocks start from one tick, so the first entry is timed from the start of the scan. The
// timer fires once; discover_progress_timeout arms it again.
void start_progress_clock(DvbTask *task) {
  task->scan_started_ms = task->entry_started_ms = now_ms();
  task->scan_reported = 0;
  task->empty_entries_ms = 0;
  task->empty_entries = 0;
  arm_timer(task, PEMU_MPEG2_PERIODIC_TIMEOUT_EVENT, kProgressTimer, kProgressInterval, &task->progress_timer);
}

dvb_frontend *scanning_frontend(DvbTask *task) {
  for (auto &frontend : task->frontends)
    if (!frontend->plan.empty()) return frontend.get();
  return nullptr;
}

// Closes the current entry and starts the next, or ends the scan when the plan has run out. The
// order matters: the database steps and the names need the multiplex id, progress needs the plan
// already shortened, and the state is reset after both. The SI timer is not cancelled here;
// leave_multiplex does that first.
uint32_t next_frequency(DvbTask *task, dvb_frontend *frontend) {
  mpeg2_multiplex_state &state = frontend->state;
  int32_t scanned = state.frequency;
  if (task->db) {
    if (state.multiplex_id != -1) {
      _name_unnamed_programs(task->db, state.multiplex_id);
      execute(task->db, format("UPDATE multiplex SET is_valid = '1' WHERE multiplex.id = '%d';", state.multiplex_id));
      const auto quality = task->reported_quality.find(state.frequency + state.frequency_offset);
      if (quality != task->reported_quality.end())
        execute(task->db, format("UPDATE multiplex SET quality = '%u' WHERE multiplex.id = '%d';", quality->second,
                                 state.multiplex_id));
    } else {
      _delete_multiplex(task->db, -1);
    }
  }
  auto *event = static_cast<pemu_provider_discover_progress_event *>(
      pemu_mem_calloc(sizeof(pemu_provider_discover_progress_event)));
  if (event) collect_service_names(task, state.multiplex_id, event);

  remove_section_filters(task, frontend);
  cancel_timer(task, &frontend->frontend_timer);
  reset_pf_watch(frontend);
  if (!frontend->plan.empty()) frontend->plan.pop_front();
  ++frontend->done;
  // Entries that yielded no multiplex feed the average with which scan_progress estimates those
  // still to come. The next entry's clock starts at the same tick, so no time between the two is
  // lost.
  uint32_t finished_at = now_ms();
  if (state.multiplex_id == -1) {
    task->empty_entries_ms += finished_at - task->entry_started_ms;
    ++task->empty_entries;
  }
  task->entry_started_ms = finished_at;
  if (frontend->done >= frontend->total) frontend->plan.clear();
  TASK_LOG(kInfo, "discover: all %d, done %d", static_cast<int>(frontend->total), static_cast<int>(frontend->done));
  if (event) {
    event->header.message_id = PEMU_PROVIDER_DISCOVER_PROGRESS_EVENT;
    event->header.sender_task = PEMU_QUEUE_DVB;
    event->progress = scan_progress(task, frontend);
    event->frequency = static_cast<uint32_t>(scanned);
    event->constant = 1;
    if (event->name_count > PEMU_DISCOVER_MAX_NAMES) event->name_count = PEMU_DISCOVER_MAX_NAMES;
    pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &event->header, sizeof *event, 0);
  }
  // The reset must follow the last use of the old ids and come before the next tables arrive: the
  // SDT handler refuses a section whose stream id differs from the one in state.
  dvb_multiplex_state_reset(&state, task->frequency_offset);

  if (frontend->plan.empty()) return finish_scan(task);
  install_plan_entry(task, frontend, frontend->plan.front());
  if (tune_frontend(task, frontend, true) != 0) TASK_LOG(kError, "discover: tuning failed");
  return kStateDiscover;
}

// Channel numbers are stored on the programs PAT and SDT list: a NIT read
// before both tables are complete would lose the numbers of programs they
// have not listed yet (an SDT of many services spans several sections).
bool programs_pending(const dvb_frontend *frontend) {
  // 0x00 and 0x42 are the table ids of PAT and SDT actual; the full mask makes sure that the
  // filter is for that one table.
  auto lists_programs = [](const pemu_mpeg2_section_filter *filter) {
    return filter->mask[0] == 0xFF && (filter->filter[0] == 0x00 || filter->filter[0] == 0x42);
  };
  return std::any_of(frontend->active.begin(), frontend->active.end(), lists_programs) ||
         std::any_of(frontend->queued.begin(), frontend->queued.end(), lists_programs);
}

// SDT and NIT are watched from the lock on, beside the PAT: they repeat
// slowest. The PMTs follow the PAT. The demultiplexer has room for fewer
// PIDs than a multiplex may carry programs: every completed table makes
// room for the filters still queued.
void discover_update_filters(DvbTask *task, dvb_frontend *frontend, const pemu_mpeg2_section_filter *completed) {
  if (completed->pid == kPidPat) {
    queue_eit_filter(frontend, Eit::kPresentFollowing);
    add_pmt_filters(task, frontend, true);
  }
  start_section_filters(frontend);
  // Once no PAT or SDT filter is left, completed or given up, a NIT kept by discover_dmx_event can
  // be handled.
  if (!programs_pending(frontend)) replay_early_nit(task, frontend);
}

size_t mandatory_count(const std::vector<pemu_mpeg2_section_filter *> &filters) {
  size_t count = 0;
  for (const pemu_mpeg2_section_filter *filter : filters) count += is_mandatory(filter) ? 1 : 0;
  return count;
}

bool is_table(const pemu_mpeg2_section_filter *filter, uint8_t table) {
  return filter->mask[0] == 0xFF && filter->filter[0] == table;
}

bool waits_for(const dvb_frontend *frontend, uint8_t table) {
  auto match = [table](const pemu_mpeg2_section_filter *filter) { return is_table(filter, table); };
  return std::any_of(frontend->active.begin(), frontend->active.end(), match) ||
         std::any_of(frontend->queued.begin(), frontend->queued.end(), match);
}

// UTC second after which the scan gives up on `table` (0: not yet known).
// The timer ends on a whole second: one more makes the full interval.
uint32_t table_deadline(const dvb_frontend *frontend, uint8_t table) {
  // Times are whole seconds: a lock at 1000 gives a NIT deadline of 1011, and a PAT at 1003 gives
  // an SDT deadline of 1006.
  if (table == kTableNitActual) return frontend->locked_at + kNitRepetition + 1;
  if (table == kTableSdtActual && frontend->pat_at != 0) return frontend->pat_at + kSdtRepetition + 1;
  return 0;
}

// The SI timer runs to the next moment something may be given up: the
// deadline of a table still awaited, or the time-out of the whole multiplex.
void arm_si_timer(DvbTask *task, dvb_frontend *frontend) {
  cancel_timer(task, &frontend->si_timer);
  // Example: a lock at 1000 and a time-out of 30 give 1030; an awaited NIT pulls this to 1011, and
  // an awaited SDT after a PAT at 1003 pulls it to 1006. At 1003 the timer is then set to 3
  // seconds.
  uint32_t next = frontend->locked_at + task->si_timeout;
  for (uint8_t table : {kTableNitActual, kTableSdtActual}) {
    uint32_t deadline = table_deadline(frontend, table);
    if (deadline != 0 && waits_for(frontend, table)) next = std::min(next, deadline);
  }
  // A moment already reached gives 1 second, where the unsigned difference could wrap around.
  uint32_t now = now_utc();
  arm_timer(task, PEMU_MPEG2_SI_TIMEOUT_EVENT, static_cast<int32_t>(frontend->id), next > now ? next - now : 1,
            &frontend->si_timer);
}

// Removes the filters of tables past their deadline; true when one went.
bool drop_overdue_tables(dvb_frontend *frontend, uint32_t now) {
  pemu_receiver_interface *receiver = frontend->receiver;
  bool can_remove = receiver && receiver->remove_section_filter;
  auto overdue = [&](const pemu_mpeg2_section_filter *filter) {
    for (uint8_t table : {kTableNitActual, kTableSdtActual}) {
      uint32_t deadline = table_deadline(frontend, table);
      if (is_table(filter, table) && deadline != 0 && now >= deadline) return true;
    }
    return false;
  };
  bool dropped = false;
  for (auto *list : {&frontend->active, &frontend->queued}) {
    for (auto it = list->begin(); it != list->end();) {
      if (!overdue(*it)) {
        ++it;
        continue;
      }
      TASK_LOG(kInfo, "discover: table 0x%02x not carried, going on without it", (*it)->filter[0]);
      // The receiver must let go of a filter before its memory is freed. Active filters are
      // removed there, queued ones only when their state is 1.
      if ((list == &frontend->active || (*it)->state == 1) && can_remove)
        receiver->remove_section_filter(frontend->id, receiver->context, *it);
      pemu_mem_free(*it);
      it = list->erase(it);
      dropped = true;
    }
  }
  return dropped;
}

// The way out of a multiplex while its SI timer may still run: next_frequency cancels only the
// frontend timer, and a leftover SI timer would fire during the next entry.
uint32_t leave_multiplex(DvbTask *task, dvb_frontend *frontend) {
  remove_section_filters(task, frontend);
  cancel_timer(task, &frontend->si_timer);
  return next_frequency(task, frontend);
}

// The mandatory tables are in; now and next may still be on their way.
uint32_t await_present_following(DvbTask *task, dvb_frontend *frontend) {
  if (!has_eit_filter(frontend)) {
    TASK_LOG(kInfo, "no mandatory psi/si filters exist, removing filters, continuing discovery");
    return leave_multiplex(task, frontend);
  }
  TASK_LOG(kInfo, "mandatory psi/si tables in, waiting for a cycle of present/following events");
  frontend->pf_wait = true;
  frontend->pf_cycle.clear();
  // A multiplex without any present/following events is left after their
  // longest repetition interval; one that has them, after a whole cycle.
  // The timer ends on a whole second: one more makes the full interval.
  if (!frontend->pf_seen)
    arm_timer(task, PEMU_MPEG2_FE_TIMEOUT_EVENT, static_cast<int32_t>(frontend->id), kPresentFollowingRepetition + 1,
              &frontend->frontend_timer);
  return kStateDiscover;
}

}  // namespace

// Shared end of a completed, cancelled or broken-off scan. The stored texts are UTF-8, so the
// provider is marked as such before the manager hears of the end. db is dropped here, while
// provider_id stays.
uint32_t finish_scan(DvbTask *task, uint32_t status) {
  cancel_timer(task, &task->progress_timer);
  mark_provider_encoding(task);
  task->db = nullptr;
  pemu_provider_discover_finished_event event{};
  event.header.message_id = PEMU_PROVIDER_DISCOVER_FINISHED_EVENT;
  event.header.sender_task = PEMU_QUEUE_DVB;
  event.status = status;
  post_copy(PEMU_QUEUE_MANAGER, &event.header, sizeof event);
  return kStateIdle;
}

// Moves the plan out with the interrupted entry still at its front. The frontend's own list no
// longer holds it, so the frontend stops counting as scanning; the counters travel along so that
// continue_scan can go on from them.
dvb_scan_plan take_scan_plan(dvb_frontend *frontend) {
  dvb_scan_plan plan;
  plan.entries.swap(frontend->plan);
  plan.total = frontend->total;
  plan.done = frontend->done;
  return plan;
}

// The interrupted entry is tuned again from the start, and done is not raised for it. Without a
// free frontend, or with an empty plan that would leave front() nothing to return, the scan ends
// with PEMU_DISCOVER_RECEIVER_LOST.
uint32_t continue_scan(DvbTask *task, dvb_scan_plan *plan) {
  dvb_frontend *frontend = free_frontend(task);
  if (!frontend || plan->entries.empty()) {
    TASK_LOG(kError, "discover: the scanning frontend is gone, ending the scan");
    return finish_scan(task, PEMU_DISCOVER_RECEIVER_LOST);
  }
  TASK_LOG(kInfo, "discover: the scanning frontend is gone, going on with frontend %d",
           static_cast<int>(frontend->id));
  remove_section_filters(task, frontend);
  cancel_timer(task, &frontend->frontend_timer);
  reset_pf_watch(frontend);
  frontend->psi_monitor = false;
  frontend->plan.swap(plan->entries);
  frontend->total = plan->total;
  frontend->done = plan->done;
  task->entry_started_ms = now_ms();
  install_plan_entry(task, frontend, frontend->plan.front());
  if (tune_frontend(task, frontend, true) != 0) TASK_LOG(kError, "discover: tuning failed");
  return kStateDiscover;
}

// Answers with status 1 and leaves the running scan untouched. The frequency list is released here
// just as handle_discover_start does, and the pointer is cleared so that the request no longer
// refers to freed memory.
void refuse_discover_start(DvbTask *task, pemu_message *message) {
  auto *request = reinterpret_cast<pemu_provider_discover_start_request *>(message);
  TASK_LOG(kError, "discover: a scan is running, start refused");
  pemu_provider_discover_start_response response{};
  response.header.message_id = PEMU_PROVIDER_DISCOVER_START_RESPONSE;
  response.header.sender_task = PEMU_QUEUE_DVB;
  response.protocol = task->protocol;
  response.status = 1;
  post_copy(message->sender_task ? message->sender_task : PEMU_QUEUE_MANAGER, &response.header, sizeof response);
  pemu_mem_free(request->frequencies);
  request->frequencies = nullptr;
}

// Fills the plan in one of three ways: no entries take default_plan, a single entry with frequency
// 0 takes the band of its bandwidth, and another list is copied in order. On success the plan has
// at least one entry, which handle_discover_start relies on when it reads front(). A refused
// request leaves it empty.
bool build_frequency_plan(dvb_frontend *frontend, const dvb_frequency_entry *entries, uint32_t count) {
  frontend->total = 0;
  frontend->done = 0;
  frontend->plan.clear();
  bool valid = true;
  if (count == 0 || !entries) {
    default_plan(frontend);
  } else if (count == 1 && entries[0].frequency == 0) {
    valid = band_plan(frontend, entries[0].bandwidth);
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      if (entries[i].frequency <= 0) valid = false;
      frontend->plan.push_back(entries[i]);
    }
  }
  if (!valid) {
    TASK_LOG(kError, "discover: invalid parameters: number of frequencies == %d", static_cast<int>(count));
    for (uint32_t i = 0; entries && i < count; ++i)
      TASK_LOG(kError, "discover: frequency %d: %d / %d", static_cast<int>(i), entries[i].frequency,
               entries[i].bandwidth);
    frontend->plan.clear();
    return false;
  }
  frontend->total = static_cast<uint32_t>(frontend->plan.size());
  return true;
}

uint32_t handle_discover_start(DvbTask *task, pemu_message *message) {
  auto *request = reinterpret_cast<pemu_provider_discover_start_request *>(message);
  pemu_provider_discover_start_response response{};
  response.header.message_id = PEMU_PROVIDER_DISCOVER_START_RESPONSE;
  response.header.sender_task = PEMU_QUEUE_DVB;
  response.protocol = task->protocol;
  response.status = 1;
  auto *entries = static_cast<const dvb_frequency_entry *>(request->frequencies);
  dvb_frontend *frontend = free_frontend(task);
  bool planned = frontend && build_frequency_plan(frontend, entries, request->frequencies ? request->frequency_count : 0);
  if (!planned) {
    TASK_LOG(kError, "Failed to start discovery");
  } else if (!open_provider(task, frontend->network_type)) {
    TASK_LOG(kError, "Failed to start discovery: no provider database");
    // A non-empty plan marks a frontend as scanning, so a start that failed must not leave one
    // behind.
    frontend->plan.clear();
  } else {
    TASK_LOG(kInfo, "[discover] starting discovery: frontend %d, frequencies %d", static_cast<int>(frontend->id),
             static_cast<int>(frontend->total));
    install_plan_entry(task, frontend, frontend->plan.front());
    remove_section_filters(task, frontend);
    frontend->psi_monitor = false;
    if (tune_frontend(task, frontend, true) != 0) TASK_LOG(kError, "[discover] tuning failed!");
    _purge_absent_programs(task->db);
    start_progress_clock(task);
    response.status = 0;
  }
  post_copy(message->sender_task ? message->sender_task : PEMU_QUEUE_MANAGER, &response.header, sizeof response);
  pemu_mem_free(request->frequencies);
  request->frequencies = nullptr;
  return response.status == 0 ? kStateDiscover : kStateIdle;
}

// Stops the first frontend that has a plan, as a scan uses one frontend at a time. The finished
// event is posted before the cancel response, and both are sent even when no frontend was
// scanning.
uint32_t handle_discover_cancel(DvbTask *task) {
  for (auto &frontend : task->frontends) {
    if (frontend->plan.empty()) continue;
    remove_section_filters(task, frontend.get());
    dvb_multiplex_state_reset(&frontend->state, task->frequency_offset);
    cancel_timer(task, &frontend->frontend_timer);
    cancel_timer(task, &frontend->si_timer);
    reset_pf_watch(frontend.get());
    frontend->plan.clear();
    break;
  }
  finish_scan(task);
  post_header_only(PEMU_PROVIDER_DISCOVER_CANCEL_RESPONSE);
  return kStateIdle;
}

uint32_t discover_fe_event(DvbTask *task, pemu_message *message) {
  auto *event = reinterpret_cast<pemu_mpeg2_fe_event *>(message);
  dvb_frontend *frontend = frontend_by_id(task, event->frontend);
  if (!frontend) {
    TASK_LOG(kError, "got frontend event for frontend that does not exist: %d", static_cast<int>(event->frontend));
    return kStateDiscover;
  }
  mpeg2_multiplex_state &state = frontend->state;
  // An event for another frequency does not belong to the current entry. With an offset of 100,
  // entry 474000 answers only to an event for 474100.
  if (frontend->plan.empty() || state.frequency + state.frequency_offset != static_cast<int32_t>(event->frequency))
    return kStateDiscover;
  state.lock = event->locked ? 1 : 0;
  // Active filters mean that the tables are already being read: a change of lock is recorded but
  // neither restarts the filters nor leaves the entry.
  if (!frontend->active.empty()) {
    TASK_LOG(kInfo, "discover: %d KHz %s", static_cast<int>(event->frequency), event->locked ? "LOCKED" : "NOLOCK");
    return kStateDiscover;
  }
  if (event->locked) {
    TASK_LOG(kInfo, "discover: %d KHz LOCKED", static_cast<int>(event->frequency));
    cancel_timer(task, &frontend->frontend_timer);
    reset_pf_watch(frontend);
    pemu_receiver_interface *receiver = frontend->receiver;
    if (receiver && receiver->get_statistics) receiver->get_statistics(receiver->context);
    TASK_LOG(kInfo, "%s", "_discover_update_filters");
    queue_pat_filter(frontend);
    queue_sdt_filter(task, frontend, true);
    queue_nit_filter(task, frontend, false);
    start_section_filters(frontend);
    // Both times must be set before arm_si_timer, which derives the deadlines from them. A pat_at
    // from the previous multiplex would give the SDT a deadline that is too early.
    frontend->locked_at = now_utc();
    frontend->pat_at = 0;
    arm_si_timer(task, frontend);
    return kStateDiscover;
  }
  TASK_LOG(kInfo, "discover: %d KHz NO LOCK / LOCK LOST", static_cast<int>(event->frequency));
  // When present is set the frontend timer still decides, so a late lock is accepted; otherwise
  // the entry is given up at once.
  if (!event->present) {
    cancel_timer(task, &frontend->frontend_timer);
    return next_frequency(task, frontend);
  }
  return kStateDiscover;
}

uint32_t discover_dmx_event(DvbTask *task, pemu_message *message) {
  auto *event = reinterpret_cast<pemu_mpeg2_dmx_event *>(message);
  dvb_frontend *frontend = nullptr;
  pemu_mpeg2_section_filter *filter = nullptr;
  if (!find_section_filter(task, event, &frontend, &filter)) return kStateDiscover;
  if (filter->pid == kPidNit && (programs_pending(frontend) || frontend->state.original_network_id == -1)) {
    keep_early_nit(frontend, event);
    // No SDT came: the NIT may name the original network itself.
    if (!programs_pending(frontend)) replay_early_nit(task, frontend);
    return kStateDiscover;
  }
  bool present_following = filter->pid == kPidEit && event->section[0] == kTableEitActualPf;
  bool complete = handle_dmx_section(task, frontend, filter, event);
  if (present_following && note_pf_section(frontend, event->section)) {
    TASK_LOG(kInfo, "a cycle of present/following events in, continuing discovery");
    return leave_multiplex(task, frontend);
  }
  if (!complete) return kStateDiscover;
  uint32_t pid = filter->pid;
  uint8_t table = filter->filter[0];
  // The filter is dropped next, so its pid, its table id and a copy are taken while it can still
  // be read.
  pemu_mpeg2_section_filter completed = *filter;
  if (!drop_active_filter(frontend, filter)) return kStateDiscover;
  TASK_LOG(kInfo, "PSI/SI filter removed: pid 0x%04x (%d), tid 0x%02x (%d)", pid, static_cast<int>(pid), table,
           table);
  if (pid == kPidPat && frontend->pat_at == 0) frontend->pat_at = now_utc();
  discover_update_filters(task, frontend, &completed);
  // Counted after discover_update_filters, because a finished PAT adds the PMT filters there;
  // counting earlier could find zero and leave the multiplex with its PMTs unread.
  size_t left = mandatory_count(frontend->active) + mandatory_count(frontend->queued);
  if (left == 0) return await_present_following(task, frontend);
  // The PAT time has just opened the SDT deadline, which may come before the moment the timer is
  // set to.
  if (pid == kPidPat) arm_si_timer(task, frontend);
  TASK_LOG(kInfo, "still %d (queue %d) filter(s)", static_cast<int>(frontend->active.size()),
           static_cast<int>(frontend->queued.size()));
  return kStateDiscover;
}

uint32_t discover_fe_timeout(DvbTask *task, pemu_message *message) {
  auto *timer = reinterpret_cast<dvb_timer_message *>(message);
  dvb_frontend *frontend = frontend_by_id(task, static_cast<uint32_t>(timer->frontend));
  if (!frontend) return kStateDiscover;
  frontend->frontend_timer = nullptr;
  if (frontend->plan.empty()) return kStateDiscover;
  // One timer serves two waits, and pf_wait tells them apart: present/following events that did
  // not come, or a tuning without lock.
  if (frontend->pf_wait) {
    TASK_LOG(kInfo, "discover: no present/following events, continuing discovery");
    return leave_multiplex(task, frontend);
  }
  TASK_LOG(kInfo, "discover: tuning timeout (NO LOCK)");
  frontend->state.lock = 0;
  return next_frequency(task, frontend);
}

// A report of progress alone: no frequency finished, no names.
uint32_t discover_progress_timeout(DvbTask *task) {
  task->progress_timer = nullptr;
  dvb_frontend *frontend = scanning_frontend(task);
  if (!frontend) return kStateDiscover;
  // scan_progress overwrites scan_reported, so the old figure is saved first; a message goes out
  // only when the whole percentage has risen.
  uint32_t reported = task->scan_reported;
  uint32_t percent = scan_progress(task, frontend);
  if (percent > reported) {
    pemu_provider_discover_progress_event event{};
    event.header.message_id = PEMU_PROVIDER_DISCOVER_PROGRESS_EVENT;
    event.header.sender_task = PEMU_QUEUE_DVB;
    event.progress = percent;
    event.constant = 1;
    post_copy(PEMU_QUEUE_MANAGER, &event.header, sizeof event);
  }
  arm_timer(task, PEMU_MPEG2_PERIODIC_TIMEOUT_EVENT, kProgressTimer, kProgressInterval, &task->progress_timer);
  return kStateDiscover;
}

uint32_t discover_si_timeout(DvbTask *task, pemu_message *message) {
  auto *timer = reinterpret_cast<dvb_timer_message *>(message);
  dvb_frontend *frontend = frontend_by_id(task, static_cast<uint32_t>(timer->frontend));
  if (!frontend) return kStateDiscover;
  frontend->si_timer = nullptr;
  if (frontend->plan.empty()) return kStateDiscover;
  uint32_t now = now_utc();
  // Until the time-out of the whole multiplex only single overdue tables are given up, and none
  // while pf_wait is set. Their filters make room for queued ones, and a kept NIT may now be
  // handled because a dropped SDT no longer holds it back.
  if (now < frontend->locked_at + task->si_timeout) {
    if (!frontend->pf_wait && drop_overdue_tables(frontend, now)) {
      start_section_filters(frontend);
      if (!programs_pending(frontend)) replay_early_nit(task, frontend);
      if (mandatory_count(frontend->active) + mandatory_count(frontend->queued) == 0)
        return await_present_following(task, frontend);
    }
    arm_si_timer(task, frontend);
    return kStateDiscover;
  }
  TASK_LOG(kInfo, "discover: si timeout");
  // The multiplex has had its full time. What was stored so far is kept, and next_frequency marks
  // the multiplex valid if it has an id.
  remove_section_filters(task, frontend);
  return next_frequency(task, frontend);
}

}  // namespace zemta::dvb
