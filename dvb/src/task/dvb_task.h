// The DVB task "DVB" (queue 8): frontends, scan, provider monitoring and
// feeds. Everything here runs on the task's own thread unless said otherwise.
#ifndef DVB_TASK_DVB_TASK_H
#define DVB_TASK_DVB_TASK_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include <zemta/pemu_db.h>
#include <zemta/pemu_debug.h>
#include <zemta/pemu_interfaces.h>
#include <zemta/pemu_mpeg2.h>
#include <zemta/pemu_task.h>

#include "dvb/dvb_si.h"
#include "tunewell/pemu_mpeg2_demux.h"

#define TASK_LOG(level, ...) PEMU_LOG(PEMU_DEBUG_CATEGORY_DVB_TASK | (level), __VA_ARGS__)

namespace zemta::dvb {

constexpr uint32_t kStateIdle = 0;
constexpr uint32_t kStateDiscover = 1;
constexpr uint32_t kStateRun = 2;

constexpr uint32_t kPidPat = 0x0000;
constexpr uint32_t kPidNit = 0x0010;
constexpr uint32_t kPidSdt = 0x0011;
constexpr uint32_t kPidEit = 0x0012;

constexpr uint32_t kPropertyEsgFiltering = 16;

// One entry of a scan plan (the 28-byte record of the discover request).
struct dvb_frequency_entry {
  int32_t frequency;  // kHz
  int32_t bandwidth;  // kHz
  int32_t symbol_rate;
  int32_t modulation;
  int32_t orbital_position;
  int32_t inner_fec_rate;
  int32_t polarisation;
};
static_assert(sizeof(dvb_frequency_entry) == 28, "discover request entries are 28 bytes");

struct dvb_frontend {
  pemu_receiver_interface *receiver = nullptr;
  mpeg2_multiplex_state state{};
  uint32_t total = 0;
  uint32_t done = 0;
  std::deque<dvb_frequency_entry> plan;
  std::vector<pemu_mpeg2_section_filter *> queued;
  std::vector<pemu_mpeg2_section_filter *> active;
  std::vector<pemu_mpeg2_pes_filter *> pes;
  pemu_timeout *frontend_timer = nullptr;
  pemu_timeout *si_timer = nullptr;
  uint32_t id = 0;
  bool psi_monitor = false;
  uint32_t network_type = 0;
  // NIT sections that came before PAT and SDT identified the multiplex (in
  // a scan: before they listed all its programs); they are handed to the
  // NIT filter again once that is done.
  std::vector<std::vector<uint8_t>> early_nit;
  // Scan: EIT present/following of the multiplex. Once its mandatory tables
  // are in, the scan stays until one whole cycle of these sections passed,
  // so that every service leaves with its now and next.
  bool pf_seen = false;
  bool pf_wait = false;
  std::vector<uint32_t> pf_cycle;
  // Scan: when the multiplex locked and when its PAT was complete (UTC
  // seconds, 0 not yet); a table the multiplex does not carry is given up
  // after its repetition interval counted from these.
  uint32_t locked_at = 0;
  uint32_t pat_at = 0;
};

// What is left of a scan: the entries still to scan (the current one
// first) and the counts its progress is reported against.
struct dvb_scan_plan {
  std::deque<dvb_frequency_entry> entries;
  uint32_t total = 0;
  uint32_t done = 0;
};

// The task record; the runtime's descriptor comes first.
struct DvbTask {
  pemu_task task{};
  pemu_db *db = nullptr;
  std::vector<std::unique_ptr<dvb_frontend>> frontends;
  std::vector<int32_t> changed_services;
  std::vector<int32_t> changed_events;
  pemu_timeout *periodic_timer = nullptr;
  uint32_t periodic_interval = 10;
  int32_t provider_id = -1;
  uint32_t protocol = 3;
  int32_t frequency_offset = 0;
  uint32_t frontend_timeout = 3;
  uint32_t si_timeout = 30;
  pemu_receiver_interface *receiver = nullptr;
  // The last quality reported per tuned frequency: a scan asks for it on
  // lock, before the multiplex has a row to take it.
  std::map<int32_t, uint32_t> reported_quality;
  // Scan progress is estimated from the time spent (monotonic ms): when the
  // scan and its current entry began, the last percent reported, and the
  // timer that reports it while an entry takes long.
  uint32_t scan_started_ms = 0;
  uint32_t entry_started_ms = 0;
  uint32_t scan_reported = 0;
  pemu_timeout *progress_timer = nullptr;
  // What the entries that found no multiplex cost so far: a tuner that
  // answers "no signal" at once makes the rest of the plan quicker.
  uint64_t empty_entries_ms = 0;
  uint32_t empty_entries = 0;
};

// The frontend field of the scan's progress timer (message 5901); the
// periodic timer of RUN carries -1.
constexpr int32_t kProgressTimer = -2;

// Timer messages 5899, 5900 and 5901.
struct dvb_timer_message {
  pemu_message header;
  int32_t frontend;
};

// ---- dvb_task.cpp ----
int dvb_task_create(DvbTask *task);
void init_state(DvbTask *task);
void reset_state(DvbTask *task);
uint32_t now_utc();
void post_copy(uint32_t queue, pemu_message *message, uint32_t size);
// Arms a timer message for the task; the handle is stored in *handle.
void arm_timer(DvbTask *task, uint32_t message_id, int32_t frontend, uint32_t seconds, pemu_timeout **handle);
void cancel_timer(DvbTask *task, pemu_timeout **handle);
dvb_frontend *frontend_by_id(DvbTask *task, uint32_t id);
int tune_frontend(DvbTask *task, dvb_frontend *frontend, bool scan);
void install_plan_entry(DvbTask *task, dvb_frontend *frontend, const dvb_frequency_entry &entry);
bool esg_filtering_enabled();
void handle_property_changed(DvbTask *task, pemu_message *message);

// ---- section_filters.cpp ----
enum class Eit { kPresentFollowing, kAll };
pemu_mpeg2_section_filter *make_section_filter(uint32_t frontend, uint32_t pid, uint8_t table, uint8_t mask,
                                               int32_t hits);
void set_version_condition(pemu_mpeg2_section_filter *filter, int32_t version);
void queue_filter(dvb_frontend *frontend, pemu_mpeg2_section_filter *filter);
void queue_pat_filter(dvb_frontend *frontend);
void queue_nit_filter(DvbTask *task, dvb_frontend *frontend, bool with_version);
void queue_sdt_filter(DvbTask *task, dvb_frontend *frontend, bool scan);
void queue_eit_filter(dvb_frontend *frontend, Eit kind);
// A scan takes every version: an unchanged PMT must still complete it.
void add_pmt_filters(DvbTask *task, dvb_frontend *frontend, bool any_version);
void start_section_filters(dvb_frontend *frontend);
void remove_section_filters(DvbTask *task, dvb_frontend *frontend);
void queue_monitor_filters(DvbTask *task, dvb_frontend *frontend);
int32_t stored_pat_version(DvbTask *task, const dvb_frontend *frontend);
// Replaces the PMT filters by one per program of the stored PAT.
void refresh_pmt_filters(DvbTask *task, dvb_frontend *frontend);
void rotate_pmt_filters(dvb_frontend *frontend);
void remove_pes_filters(dvb_frontend *frontend);
bool is_mandatory(const pemu_mpeg2_section_filter *filter);
// Keeps a NIT section to be applied later (each section once).
void keep_early_nit(dvb_frontend *frontend, const pemu_mpeg2_dmx_event *event);
// Posts the early NIT sections to the task again once PAT and SDT
// identified the multiplex, or once the PAT did and the NIT names the
// original network the SDT did not tell (call only when no SDT is awaited).
void replay_early_nit(DvbTask *task, dvb_frontend *frontend);
// The common part of a section event: finds the live filter of the handle.
// Returns false when the section is to be dropped.
bool find_section_filter(DvbTask *task, const pemu_mpeg2_dmx_event *event, dvb_frontend **frontend,
                         pemu_mpeg2_section_filter **filter);
// Hands the section to the parsers; true when the filter's table is complete.
bool handle_dmx_section(DvbTask *task, dvb_frontend *frontend, pemu_mpeg2_section_filter *filter,
                        const pemu_mpeg2_dmx_event *event);
// Removes the filter at the receiver and from the active list and frees it.
bool drop_active_filter(dvb_frontend *frontend, pemu_mpeg2_section_filter *filter);
void rearm_section_filter(DvbTask *task, dvb_frontend *frontend, pemu_mpeg2_section_filter *filter);

// ---- feeds.cpp ----
void handle_feeds_open(DvbTask *task, pemu_message *message);
void handle_feeds_close(DvbTask *task, pemu_message *message);

// ---- channel_scan.cpp ----
// Fills the frontend's plan; false for invalid parameters.
bool build_frequency_plan(dvb_frontend *frontend, const dvb_frequency_entry *entries, uint32_t count);
uint32_t handle_discover_start(DvbTask *task, pemu_message *message);
uint32_t handle_discover_cancel(DvbTask *task);
// A start while a scan runs is answered with a failure.
void refuse_discover_start(DvbTask *task, pemu_message *message);
dvb_scan_plan take_scan_plan(dvb_frontend *frontend);
// Scans the rest of a plan whose frontend went away on a free frontend,
// or ends the scan when there is none. Returns the next state.
uint32_t continue_scan(DvbTask *task, dvb_scan_plan *plan);
// Ends the scan; the manager's provider slot keeps the database. The status
// (PEMU_DISCOVER_*) tells the manager whether the scan ran to its end.
uint32_t finish_scan(DvbTask *task, uint32_t status = PEMU_DISCOVER_COMPLETED);
uint32_t discover_fe_event(DvbTask *task, pemu_message *message);
uint32_t discover_dmx_event(DvbTask *task, pemu_message *message);
uint32_t discover_fe_timeout(DvbTask *task, pemu_message *message);
uint32_t discover_si_timeout(DvbTask *task, pemu_message *message);
// Reports the scan's progress while an entry takes long.
uint32_t discover_progress_timeout(DvbTask *task);

}  // namespace zemta::dvb

#endif
