// Section and PES filters of the DVB task: building, starting, removing,
// re-arming on a new table version, and the common part of section events.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <zemta/pemu_bits.h>
#include <zemta/pemu_mpeg2.h>
#include <zemta/pemu_runtime.h>

#include "dvb/dvb_metadata.h"
#include "dvb/dvb_si.h"
#include "si/db_access.h"
#include "task/dvb_task.h"

namespace zemta::dvb {
namespace {

// Section filters are heap records kept in two lists on the frontend: queued ones wait, active
// ones have been accepted by the receiver. The queueing functions build records, and
// start_section_filters offers them to the receiver from the front and moves the accepted ones to
// active. An incoming section is matched to an active record by its handle, parsed into the
// database and counted towards its table. The versions stored there then go into the conditions of
// later filters, so that a table is reported again when it changes. Whoever takes a record off a
// list must also free it or hand it on.
constexpr uint32_t kInfo = PEMU_DEBUG_INFO;
constexpr uint32_t kError = PEMU_DEBUG_ERR;

// Uses the multiplex id of the state, or looks it up by frequency plus offset while that id is
// still -1. No database, no matching multiplex and no row all give -1, which set_version_condition
// takes as "no condition", so a failed lookup leads to a filter that accepts any version.
int32_t multiplex_column(DvbTask *task, const mpeg2_multiplex_state &state, const char *column) {
  if (!task->db) return -1;
  int32_t id = state.multiplex_id;
  if (id == -1 && pemu_mpeg2_get_multiplex_id(task->db, state.frequency + state.frequency_offset, &id) != 0)
    return -1;
  Query row;
  if (row.run(task->db, format("SELECT * FROM multiplex WHERE multiplex.id = '%d';", id)) != 0 || !row.next())
    return -1;
  return row.i(column);
}

// If several programs share the PMT PID, the last matching entry wins: versions 3 and then 5 on
// the same PID give 5. No match gives -1.
int32_t pmt_version_of(DvbTask *task, const mpeg2_multiplex_state &state, uint32_t pid) {
  dvb_pmt_pid *triples = nullptr;
  uint32_t count = 0;
  int32_t version = -1;
  if (task->db && pemu_mpeg2_get_pmt_pids(task->db, &state, &triples, &count) == 0) {
    for (uint32_t i = 0; i < count; ++i)
      if (triples[i].pmt_pid == static_cast<int32_t>(pid)) version = triples[i].pmt_version;
  }
  pemu_mem_free(triples);
  return version;
}

const char *kind_name(const pemu_mpeg2_section_filter *filter) {
  switch (filter->filter[0]) {
    case 0x00:
      return "PAT";
    case 0x02:
      return "PMT";
    case 0x40:
      return "NIT";
    case 0x42:
      return "SDT";
    default:
      return "EIT";
  }
}

// Reverses set_version_condition, which is recognised by its mask 0x3E: a filter byte of 0x0A
// gives version 5. A filter without that mask has no condition and gives -1.
int32_t filter_version(const pemu_mpeg2_section_filter *filter) {
  return filter->mask[3] == 0x3E ? filter->filter[3] >> 1 : -1;
}

}  // namespace

// The record is zeroed, so it starts in state 0, the state start_section_filters looks for, and
// filter bytes not set here have a zero mask and are not compared. Returns null if memory runs
// out; otherwise the caller owns the record until it is queued.
pemu_mpeg2_section_filter *make_section_filter(uint32_t frontend, uint32_t pid, uint8_t table, uint8_t mask,
                                               int32_t hits) {
  auto *filter = static_cast<pemu_mpeg2_section_filter *>(pemu_mem_calloc(sizeof(pemu_mpeg2_section_filter)));
  if (!filter) return nullptr;
  filter->frontend = frontend;
  filter->pid = pid;
  filter->hits = hits;
  filter->filter[0] = table;
  filter->mask[0] = mask;
  return filter;
}

// Filter bytes skip the two length bytes of a section, so byte 3 is the section's version byte,
// with the version in bits 1 to 5. Version 5 becomes 0x0A, and mask 0x3E leaves the current/next
// bit out. Mode 1 inverts the match: sections whose version differs from the given one get
// through. With -1 the filter stays as it was.
void set_version_condition(pemu_mpeg2_section_filter *filter, int32_t version) {
  if (version == -1) return;
  filter->filter[3] = static_cast<uint8_t>((version & 0x1F) * 2);
  filter->mask[3] = 0x3E;
  filter->mode[3] = 1;
}

// The list owns the record from here on. A null from a failed allocation is skipped, so callers
// can pass the result of make_section_filter unchecked.
void queue_filter(dvb_frontend *frontend, pemu_mpeg2_section_filter *filter) {
  if (filter) frontend->queued.push_back(filter);
}

// Kept until every section of the table is in: a PAT may span several.
void queue_pat_filter(dvb_frontend *frontend) {
  queue_filter(frontend, make_section_filter(frontend->id, kPidPat, 0x00, 0xFF, -1));
}

// The stored version is read when the filter is queued, not when it starts. Without with_version,
// or with nothing stored yet, a NIT of any version is accepted.
void queue_nit_filter(DvbTask *task, dvb_frontend *frontend, bool with_version) {
  pemu_mpeg2_section_filter *filter = make_section_filter(frontend->id, kPidNit, 0x40, 0xFF, -1);
  if (filter && with_version) set_version_condition(filter, multiplex_column(task, frontend->state, "nit_version"));
  queue_filter(frontend, filter);
}

void queue_sdt_filter(DvbTask *task, dvb_frontend *frontend, bool scan) {
  pemu_mpeg2_section_filter *filter = make_section_filter(frontend->id, kPidSdt, 0x42, 0xFF, -1);
  if (!filter) return;
  int32_t tsid = frontend->state.transport_stream_id;
  if (scan && tsid != -1) {
    // Bytes 1 and 2 hold the section's table id extension, which in an SDT is the transport stream
    // id: 0x0401 is split into 0x04 and 0x01. While the id is still unknown, a scan accepts any
    // SDT with table id 0x42.
    filter->filter[1] = static_cast<uint8_t>(tsid >> 8);
    filter->filter[2] = static_cast<uint8_t>(tsid);
    filter->mask[1] = 0xFF;
    filter->mask[2] = 0xFF;
  } else if (!scan) {
    // A scan gets no version condition, so the SDT arrives even if its version is already stored;
    // monitoring waits for a different one.
    set_version_condition(filter, multiplex_column(task, frontend->state, "sdt_version"));
  }
  queue_filter(frontend, filter);
}

// For all events the mask is 0, so the table id is not compared and whatever arrives on the EIT
// PID passes. Otherwise mask 0xF0 compares just the upper four bits: 0x4E and 0x4F
// (present/following of this and of other streams) pass, while schedule tables from 0x50 on do
// not.
void queue_eit_filter(dvb_frontend *frontend, Eit kind) {
  bool all = kind == Eit::kAll;
  queue_filter(frontend, make_section_filter(frontend->id, kPidEit, all ? 0x00 : 0x4E, all ? 0x00 : 0xF0, -1));
}

// Queues one filter per usable program in the database; the caller has to call
// start_section_filters afterwards. An allocation failure costs that one program its filter, not
// the rest.
void add_pmt_filters(DvbTask *task, dvb_frontend *frontend, bool any_version) {
  TASK_LOG(kInfo, "%s", "_add_pmt_filters");
  dvb_pmt_pid *triples = nullptr;
  uint32_t count = 0;
  if (!task->db || pemu_mpeg2_get_pmt_pids(task->db, &frontend->state, &triples, &count) != 0) {
    TASK_LOG(kError, "failed to get PMT PIDs");
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const dvb_pmt_pid &triple = triples[i];
    // Program number 0 in a PAT names the network PID rather than a PMT, and a PID of -1 cannot be
    // filtered.
    if (triple.program_number == 0 || triple.pmt_pid == -1) continue;
    pemu_mpeg2_section_filter *filter =
        make_section_filter(frontend->id, static_cast<uint32_t>(triple.pmt_pid), 0x02, 0xFF, 1);
    if (!filter) {
      TASK_LOG(kError, "psi monitor: failed to add PSI/SI filter to queue list");
      continue;
    }
    int32_t version = any_version ? -1 : triple.pmt_version;
    set_version_condition(filter, version);
    if (version != -1)
      TASK_LOG(kInfo, "psi monitor: creating PSI/SI filter with pid=%d (version != %d)", triple.pmt_pid,
               triple.pmt_version);
    else
      TASK_LOG(kInfo, "psi monitor: creating PSI/SI filter with pid=%d (ANY VERSION)", triple.pmt_pid);
    queue_filter(frontend, filter);
  }
  pemu_mem_free(triples);
}

int32_t stored_pat_version(DvbTask *task, const dvb_frontend *frontend) {
  return multiplex_column(task, frontend->state, "pat_version");
}

// Rebuilds the PMT filters from the database: programs that are gone lose theirs, and new ones are
// watched from now on. Filters of other tables keep their place in both lists. Pointers to the old
// PMT records are invalid afterwards.
void refresh_pmt_filters(DvbTask *task, dvb_frontend *frontend) {
  pemu_receiver_interface *receiver = frontend->receiver;
  auto is_pmt = [](const pemu_mpeg2_section_filter *filter) { return filter->filter[0] == 0x02; };
  for (auto it = frontend->active.begin(); it != frontend->active.end();) {
    if (!is_pmt(*it)) {
      ++it;
      continue;
    }
    if (receiver && receiver->remove_section_filter)
      receiver->remove_section_filter(frontend->id, receiver->context, *it);
    // Freed after the receiver call, which is still given the pointer to the record.
    pemu_mem_free(*it);
    it = frontend->active.erase(it);
  }
  for (auto it = frontend->queued.begin(); it != frontend->queued.end();) {
    if (!is_pmt(*it)) {
      ++it;
      continue;
    }
    // A queued record in state 1 has to be withdrawn from the receiver before it is freed; one in
    // state 0 is still waiting to be accepted.
    if ((*it)->state == 1 && receiver && receiver->remove_section_filter)
      receiver->remove_section_filter(frontend->id, receiver->context, *it);
    pemu_mem_free(*it);
    it = frontend->queued.erase(it);
  }
  add_pmt_filters(task, frontend, false);
  start_section_filters(frontend);
}

// With more programs than the demultiplexer has PIDs, the PMT filters take
// turns: the longest watched give their PIDs to those waiting, so every
// program's PMT is watched for a while each round.
void rotate_pmt_filters(dvb_frontend *frontend) {
  if (!frontend->psi_monitor) return;
  auto is_pmt = [](const pemu_mpeg2_section_filter *filter) { return filter->filter[0] == 0x02; };
  size_t waiting = static_cast<size_t>(std::count_if(frontend->queued.begin(), frontend->queued.end(), is_pmt));
  if (waiting == 0) return;
  pemu_receiver_interface *receiver = frontend->receiver;
  // Without a way to remove filters no PID can be given up, so both lists stay untouched.
  if (!receiver || !receiver->remove_section_filter) return;
  std::vector<pemu_mpeg2_section_filter *> resting;
  // Accepted filters are appended to active, so its front holds the ones watched longest. No more
  // rest than are waiting: with 10 active and 3 waiting, the first 3 PMT filters rest.
  for (auto it = frontend->active.begin(); it != frontend->active.end() && resting.size() < waiting;) {
    if (!is_pmt(*it)) {
      ++it;
      continue;
    }
    // A fresh record: sections of the removed filter may still be on
    // their way and must not name it.
    pemu_mpeg2_section_filter *copy = make_section_filter(frontend->id, (*it)->pid, 0x02, 0xFF, 1);
    // Stops before the old filter is removed, so it goes on running; those already put to rest are
    // still queued below.
    if (!copy) break;
    // Filter, mask and mode together carry the version condition, so a rested filter does not
    // report the same PMT again when its turn comes.
    std::memcpy(copy->filter, (*it)->filter, sizeof copy->filter);
    std::memcpy(copy->mask, (*it)->mask, sizeof copy->mask);
    std::memcpy(copy->mode, (*it)->mode, sizeof copy->mode);
    receiver->remove_section_filter(frontend->id, receiver->context, *it);
    pemu_mem_free(*it);
    resting.push_back(copy);
    it = frontend->active.erase(it);
  }
  // Behind the waiting ones, since start_section_filters goes from front to back. With room for
  // three, active A, B, C and D waiting, A rests, the queue becomes D, A, and D gets the free
  // place.
  frontend->queued.insert(frontend->queued.end(), resting.begin(), resting.end());
  start_section_filters(frontend);
  TASK_LOG(kInfo, "psi monitor: %d PMT filter(s) rest, %d waited", static_cast<int>(resting.size()),
           static_cast<int>(waiting));
}

// Fills the queue in order of importance, but starts nothing; the caller does that. PAT, NIT, SDT
// and PMT filters wait for a version other than the stored one, while the EIT filter has no such
// condition.
void queue_monitor_filters(DvbTask *task, dvb_frontend *frontend) {
  // A new PAT version brings new programs whose PMTs are then watched too.
  pemu_mpeg2_section_filter *pat = make_section_filter(frontend->id, kPidPat, 0x00, 0xFF, -1);
  if (pat) set_version_condition(pat, multiplex_column(task, frontend->state, "pat_version"));
  queue_filter(frontend, pat);
  // The tables of the whole multiplex go first: with more programs than the
  // demultiplexer has PIDs, PMTs past its room wait, not the guide.
  queue_nit_filter(task, frontend, true);
  queue_sdt_filter(task, frontend, false);
  queue_eit_filter(frontend, esg_filtering_enabled() ? Eit::kAll : Eit::kPresentFollowing);
  add_pmt_filters(task, frontend, false);
}

// A filter the receiver refuses stays in its place in the queue and is offered again at the next
// call. A refusal does not end the loop, so filters behind it still get their chance.
void start_section_filters(dvb_frontend *frontend) {
  if (!frontend) {
    TASK_LOG(kError, "%s: fe is NULL!", "_start_section_filters");
    return;
  }
  pemu_receiver_interface *receiver = frontend->receiver;
  for (auto it = frontend->queued.begin(); it != frontend->queued.end();) {
    pemu_mpeg2_section_filter *filter = *it;
    if (filter->state == 0 && receiver && receiver->add_section_filter &&
        receiver->add_section_filter(frontend->id, receiver->context, filter) == 0) {
      filter->state = 2;
      frontend->active.push_back(filter);
      it = frontend->queued.erase(it);
      TASK_LOG(kInfo, "filters: section filter created (pid 0x%04x)", filter->pid);
    } else {
      ++it;
    }
  }
}

// Empties both lists and frees their records, even if the receiver has no way to remove them. The
// check for the timer has to come before the lists are cleared.
void remove_section_filters(DvbTask *task, dvb_frontend *frontend) {
  if (!frontend->active.empty() || !frontend->queued.empty()) cancel_timer(task, &frontend->si_timer);
  pemu_receiver_interface *receiver = frontend->receiver;
  bool can_remove = receiver && receiver->remove_section_filter;
  for (pemu_mpeg2_section_filter *filter : frontend->active) {
    if (can_remove) receiver->remove_section_filter(frontend->id, receiver->context, filter);
    pemu_mem_free(filter);
  }
  frontend->active.clear();
  for (pemu_mpeg2_section_filter *filter : frontend->queued) {
    if (filter->state == 1 && can_remove) receiver->remove_section_filter(frontend->id, receiver->context, filter);
    pemu_mem_free(filter);
  }
  frontend->queued.clear();
  // Kept NIT sections go with the filters; otherwise replay_early_nit could apply them to
  // whichever multiplex the state describes next.
  frontend->early_nit.clear();
}

// Copies are compared byte for byte, so a section of a new version is kept beside the old one.
// Beyond 64 different sections further ones are dropped, which bounds the memory used.
void keep_early_nit(dvb_frontend *frontend, const pemu_mpeg2_dmx_event *event) {
  constexpr size_t kMaxEarlyNit = 64;
  std::vector<uint8_t> section(event->section, event->section + event->section_length);
  // The table goes on repeating meanwhile: one copy of each section will do.
  if (std::find(frontend->early_nit.begin(), frontend->early_nit.end(), section) != frontend->early_nit.end()) return;
  if (frontend->early_nit.size() < kMaxEarlyNit) frontend->early_nit.push_back(std::move(section));
}

// Once both ids of the multiplex are known, posts the kept sections to the DVB task's own queue as
// if they had just arrived. If an id or an active NIT filter is missing, they stay for a later
// call.
void replay_early_nit(DvbTask *task, dvb_frontend *frontend) {
  mpeg2_multiplex_state &state = frontend->state;
  if (frontend->early_nit.empty() || state.transport_stream_id == -1) return;
  // Without an SDT the NIT itself names the multiplex's original network.
  for (const std::vector<uint8_t> &section : frontend->early_nit) {
    // Ends as soon as one section has supplied the id.
    if (state.original_network_id != -1 || !task->db) break;
    dvb_nit_adopt_original_network_id(section.data(), static_cast<uint32_t>(section.size()), task->db, &state,
                                      frontend->network_type);
  }
  if (state.original_network_id == -1) return;
  const pemu_mpeg2_section_filter *nit = nullptr;
  for (const pemu_mpeg2_section_filter *filter : frontend->active)
    if (filter->pid == kPidNit) nit = filter;
  // The events need the handle of a live filter, since find_section_filter discards any other.
  if (!nit) return;
  auto *event = static_cast<pemu_mpeg2_dmx_event *>(pemu_mem_calloc(sizeof(pemu_mpeg2_dmx_event)));
  if (!event) return;
  for (const std::vector<uint8_t> &section : frontend->early_nit) {
    event->header.message_id = PEMU_MPEG2_DMX_EVENT;
    event->header.sender_task = PEMU_QUEUE_DVB;
    // One event buffer serves for all sections, which relies on post_copy taking its own copy. The
    // length has to be set each time, because a shorter section leaves bytes of the previous one
    // behind it.
    event->section_length = static_cast<uint32_t>(section.size());
    std::memcpy(event->section, section.data(), section.size());
    event->filter_handle = nit->handle;
    event->pid = static_cast<uint16_t>(kPidNit);
    post_copy(PEMU_QUEUE_DVB, &event->header, sizeof *event);
  }
  pemu_mem_free(event);
  frontend->early_nit.clear();
}

void remove_pes_filters(dvb_frontend *frontend) {
  pemu_receiver_interface *receiver = frontend->receiver;
  for (pemu_mpeg2_pes_filter *filter : frontend->pes) {
    if (receiver && receiver->remove_pes_filter) receiver->remove_pes_filter(frontend->id, receiver->context, filter);
    pemu_mem_free(filter);
  }
  frontend->pes.clear();
}

// The mask test keeps out the filter for all EIT tables: its table byte is 0x00 as for a PAT, but
// its mask is 0.
bool is_mandatory(const pemu_mpeg2_section_filter *filter) {
  uint8_t table = filter->filter[0];
  return filter->mask[0] == 0xFF && (table == 0x00 || table == 0x02 || table == 0x40 || table == 0x42);
}

// Sets frontend and filter only when it returns true. False means the event is to be ignored.
bool find_section_filter(DvbTask *task, const pemu_mpeg2_dmx_event *event, dvb_frontend **frontend,
                         pemu_mpeg2_section_filter **filter) {
  if (event->filter_handle == 0) {
    TASK_LOG(kError, "got dmx event with NULL client pointer!");
    return false;
  }
  // Eight bytes reach up to the last section number in byte 7, which handle_dmx_section reads; the
  // upper limit is the room in the event.
  if (event->section_length < 8 || event->section_length > PEMU_MPEG2_DMX_SECTION_MAX) {
    TASK_LOG(kError, "got dmx event with only %d bytes of data!", static_cast<int>(event->section_length));
    return false;
  }
  // Sections of filters removed meanwhile are still on their way: only a
  // handle of a live filter names a record.
  for (auto &candidate : task->frontends) {
    for (pemu_mpeg2_section_filter *live : candidate->active) {
      if (live->handle != event->filter_handle) continue;
      *frontend = candidate.get();
      *filter = live;
      return true;
    }
  }
  return false;
}

// Returns true once the table is complete. EIT sections never complete one, so their filter goes
// on running.
bool handle_dmx_section(DvbTask *task, dvb_frontend *frontend, pemu_mpeg2_section_filter *filter,
                        const pemu_mpeg2_dmx_event *event) {
  if (!task->db) return false;
  int32_t result = dvb_psi(event->section, task->db, &frontend->state, event->section_length,
                           frontend->network_type, filter->pid, filter->sections_received);
  if (filter->pid == kPidEit) {
    // Here the result names a changed event; it is listed once, however many sections report it.
    if (result != -1 &&
        std::find(task->changed_events.begin(), task->changed_events.end(), result) == task->changed_events.end())
      task->changed_events.push_back(result);
    return false;
  }
  if (filter->pid == kPidNit) {
    // A NIT that came before the SDT identified the multiplex was not
    // applied (its channel numbers would be lost): it counts only later.
    const mpeg2_multiplex_state &state = frontend->state;
    if (state.transport_stream_id == -1 || state.original_network_id == -1) {
      keep_early_nit(frontend, event);
      return false;
    }
    // For a NIT the result is a multiplex id, and all programs of that multiplex count as changed.
    Query rows;
    if (result != -1 &&
        rows.run(task->db, format("SELECT * FROM program WHERE program.fk_multiplex_id = '%d';", result)) == 0)
      while (rows.next()) task->changed_services.push_back(rows.i("id"));
  }
  // Short-form sections (no section number) complete their table at once.
  if (!(event->section[1] & 0x80)) return true;
  // Marked after dvb_psi has run, which therefore sees the sections received before this one. Byte
  // 6 is the section number and byte 7 the last one: with a last number of 2, three bits must be
  // set, so sections 0 and 2 alone are not enough.
  pemu_bit_array_set(filter->sections_received, event->section[6]);
  return pemu_bit_array_all(filter->sections_received, static_cast<uint32_t>(event->section[7]) + 1) == 1;
}

// A refusal by the receiver is merely logged; the record still leaves the list and is freed. If it
// is not in the list it is not freed, and the result is false.
bool drop_active_filter(dvb_frontend *frontend, pemu_mpeg2_section_filter *filter) {
  pemu_receiver_interface *receiver = frontend->receiver;
  if (!receiver || !receiver->remove_section_filter ||
      receiver->remove_section_filter(frontend->id, receiver->context, filter) != 0)
    TASK_LOG(kError, "Failed to remove PSI/SI filter");
  auto it = std::find(frontend->active.begin(), frontend->active.end(), filter);
  if (it == frontend->active.end()) {
    TASK_LOG(kError, "Failed to remove PSI/SI filter from list");
    return false;
  }
  frontend->active.erase(it);
  pemu_mem_free(filter);
  return true;
}

// Replaces a filter by one that waits for a version other than the stored one. With NIT version 7
// stored, the copy gets 0x0E in byte 3 and lets version 8 through. For other tables, or with no
// version stored, the old filter stays active; otherwise the pointer may no longer be used after
// the call.
void rearm_section_filter(DvbTask *task, dvb_frontend *frontend, pemu_mpeg2_section_filter *filter) {
  int32_t stored = -1;
  switch (filter->pid == kPidPat ? 0x00 : filter->filter[0]) {
    case 0x00:
      stored = multiplex_column(task, frontend->state, "pat_version");
      break;
    case 0x40:
      stored = multiplex_column(task, frontend->state, "nit_version");
      break;
    case 0x42:
      stored = multiplex_column(task, frontend->state, "sdt_version");
      break;
    case 0x02:
      stored = pmt_version_of(task, frontend->state, filter->pid);
      break;
    default:
      return;
  }
  TASK_LOG(kInfo, "recreating section filter %s (version %d -> %d)", kind_name(filter), filter_version(filter),
           stored);
  if (stored == -1) return;
  pemu_mpeg2_section_filter *copy = make_section_filter(frontend->id, filter->pid, filter->filter[0],
                                                        filter->mask[0], filter->filter[0] == 0x02 ? 1 : -1);
  if (!copy) return;
  std::memcpy(copy->filter, filter->filter, sizeof copy->filter);
  std::memcpy(copy->mask, filter->mask, sizeof copy->mask);
  std::memcpy(copy->mode, filter->mode, sizeof copy->mode);
  // Must follow the copying, which would bring back the old version in byte 3. Other conditions,
  // such as the transport stream id of a scan's SDT filter, are kept.
  set_version_condition(copy, stored);
  // This frees the old record, so everything needed from it has been copied by now, and it gives
  // up the PID before the copy is started.
  drop_active_filter(frontend, filter);
  // Ahead of the filters still waiting: it takes back the PID it gave up.
  frontend->queued.insert(frontend->queued.begin(), copy);
  start_section_filters(frontend);
}

}  // namespace zemta::dvb
