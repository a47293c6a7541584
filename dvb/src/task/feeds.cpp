// Feeds open and close: PES filters of the elementary streams players ask
// for, with the tune and the monitoring filters of a new multiplex.
#include <algorithm>
#include <cstring>

#include <zemta/pemu_runtime.h>

#include "dvb/dvb_metadata.h"
#include "task/dvb_task.h"

namespace zemta::dvb {
namespace {

// Turns lists of feed ids into PES filters at a receiver and takes them away again. Open resolves
// the feeds in the database, settles on one frontend for the request, builds the filters, tunes if
// the frequency differs and hands the filters over; after a tune it also starts the monitoring
// filters. Close finds the filters again by feed id. Both work on the frontends' pes lists, which
// own the filter records and show which frontend is free for another frequency. Each request ends
// in one answer to the manager.
constexpr uint32_t kInfo = PEMU_DEBUG_INFO;
constexpr uint32_t kError = PEMU_DEBUG_ERR;

struct FeedInfo {
  uint32_t id = 0;
  int32_t pid = -1;
  int32_t stream_type = -1;
  // Stays -1 when no PMT pid is known; open then adds no PMT filter for the feed.
  int32_t pmt_pid = -1;
  int32_t radio = 0;
  mpeg2_multiplex_state state{};
};

// The flag is 1 for a feed's own stream and 0 for the PAT and PMT filters that accompany it; close
// relies on this to tell them apart. The record is zeroed and must be released with pemu_mem_free.
// Returns null when memory runs out.
pemu_mpeg2_pes_filter *make_pes_filter(uint32_t frontend, uint32_t pid, uint32_t feed_id, uint32_t flag) {
  auto *filter = static_cast<pemu_mpeg2_pes_filter *>(pemu_mem_calloc(sizeof(pemu_mpeg2_pes_filter)));
  if (!filter) return nullptr;
  filter->frontend = frontend;
  filter->pid = pid;
  filter->state = 2;
  filter->feed_id = feed_id;
  filter->flag = flag;
  return filter;
}

// Status 0 means done and 1 failed; the cookie hands the request's user_value back to the manager.
void answer_feeds(uint32_t answer_id, uint32_t status, uint32_t cookie) {
  pemu_esg_feeds_answer reply{};
  reply.header.message_id = answer_id;
  reply.header.sender_task = PEMU_QUEUE_DVB;
  reply.status = status;
  reply.cookie = cookie;
  post_copy(PEMU_QUEUE_MANAGER, &reply.header, sizeof reply);
}

bool has_pid(const std::vector<pemu_mpeg2_pes_filter *> &filters, uint32_t pid) {
  return std::any_of(filters.begin(), filters.end(), [pid](const pemu_mpeg2_pes_filter *f) { return f->pid == pid; });
}

dvb_frontend *choose_frontend(DvbTask *task, int32_t frequency) {
  for (auto &frontend : task->frontends)
    if (frontend->state.frequency == frequency) return frontend.get();
  // An empty pes list means no feed is received through this frontend, so it can be tuned
  // elsewhere.
  for (auto &frontend : task->frontends) {
    if (frontend->pes.empty()) {
      TASK_LOG(kInfo, "got frontend %d, need to tune %d KHz", static_cast<int>(frontend->id), frequency);
      return frontend.get();
    }
  }
  if (task->frontends.empty()) return nullptr;
  TASK_LOG(kInfo, "filters: all frontends are in use, giving first frontend to new feeds anyway..");
  // Reached only when no frontend has the frequency, so the caller retunes this one while other
  // feeds still have filters on it.
  return task->frontends.front().get();
}

void free_list(std::vector<pemu_mpeg2_pes_filter *> &filters) {
  for (pemu_mpeg2_pes_filter *filter : filters) pemu_mem_free(filter);
  filters.clear();
}

// Leaves the record itself alone: the receiver is given its pointer, so freeing must come
// afterwards. False also when there is no receiver or it lacks the callback.
bool remove_at_receiver(dvb_frontend *frontend, pemu_mpeg2_pes_filter *filter) {
  pemu_receiver_interface *receiver = frontend->receiver;
  return receiver && receiver->remove_pes_filter &&
         receiver->remove_pes_filter(frontend->id, receiver->context, filter) == 0;
}

// The filter must be in the list. Erasing invalidates iterators, so a loop over pes has to stop
// after this call.
void erase_filter(dvb_frontend *frontend, pemu_mpeg2_pes_filter *filter) {
  frontend->pes.erase(std::find(frontend->pes.begin(), frontend->pes.end(), filter));
  pemu_mem_free(filter);
}

bool retune_frontend(DvbTask *task, dvb_frontend *frontend, const mpeg2_multiplex_state &wanted) {
  TASK_LOG(kInfo, "filters: need to tune %d KHz", wanted.frequency);
  // The target goes into the frontend's state first because tune_frontend is not passed it
  // separately. The task's own provider and frequency offset then replace the copied values.
  frontend->state = wanted;
  frontend->state.task_id = PEMU_QUEUE_DVB;
  frontend->state.provider_id = task->provider_id;
  frontend->state.frequency_offset = task->frequency_offset;
  // These section filters belong to the multiplex being left; start_monitor queues new ones and
  // sets psi_monitor again.
  remove_section_filters(task, frontend);
  frontend->psi_monitor = false;
  if (tune_frontend(task, frontend, false) == 0) return true;
  TASK_LOG(kError, "filters: tuning failed!");
  return false;
}

void start_monitor(DvbTask *task, dvb_frontend *frontend) {
  frontend->psi_monitor = true;
  queue_monitor_filters(task, frontend);
  start_section_filters(frontend);
}

// Hands the filters to the receiver as one list; they are the frontend's
// once it took them all, else freed.
bool give_to_receiver(dvb_frontend *frontend, std::vector<pemu_mpeg2_pes_filter *> &added, uint32_t user_value) {
  // Only the first filter is passed, so the rest must be reachable through link.next, ending in
  // null. The list must not be empty.
  for (size_t i = 0; i < added.size(); ++i)
    added[i]->link.next = i + 1 < added.size() ? &added[i + 1]->link : nullptr;
  pemu_receiver_interface *receiver = frontend->receiver;
  if (!receiver || !receiver->add_pes_filters ||
      receiver->add_pes_filters(frontend->id, receiver->context, added.front(), user_value) != 0) {
    TASK_LOG(kError, "filters: req device add pes filter (multiplex filters) failed!");
    // Whatever the receiver took before it failed must not keep our records.
    for (pemu_mpeg2_pes_filter *filter : added) remove_at_receiver(frontend, filter);
    free_list(added);
    return false;
  }
  for (pemu_mpeg2_pes_filter *filter : added) {
    // The chain served only the call above. Filters are later freed one at a time, and a link left
    // set would then point to a freed record.
    filter->link.next = nullptr;
    frontend->pes.push_back(filter);
  }
  return true;
}

}  // namespace

void handle_feeds_open(DvbTask *task, pemu_message *message) {
  auto *request = reinterpret_cast<pemu_esg_feeds_request *>(message);
  uint32_t count = std::min<uint32_t>(request->count, PEMU_ESG_FEEDS_MAX_IDS);
  TASK_LOG(kInfo, "filters: handle esg feeds open request, %d feeds", static_cast<int>(count));
  std::vector<FeedInfo> feeds;
  for (uint32_t i = 0; i < count; ++i) {
    FeedInfo feed;
    feed.id = request->feed_ids[i];
    // Lookups finish before any frontend is touched, so one unknown feed fails the whole request
    // without disturbing reception.
    if (!task->db || pemu_mpeg2_get_feed_info(task->db, feed.id, &feed.pid, &feed.stream_type, &feed.state,
                                              &feed.pmt_pid, &feed.radio) != 0) {
      TASK_LOG(kError, "filters: no such feed %d", static_cast<int>(feed.id));
      answer_feeds(PEMU_ESG_FEEDS_OPEN_RESPONSE, 1, request->user_value);
      return;
    }
    TASK_LOG(kInfo, "filters: got pid for feed %d: %d (f %d, ts %d, nw %d) %s", static_cast<int>(feed.id), feed.pid,
             feed.state.frequency, feed.state.transport_stream_id, feed.state.network_id,
             feed.radio ? "Radio service" : "TV service");
    feeds.push_back(feed);
  }
  // The first feed's frequency decides for the whole request. A request with count 0 gets no
  // frontend and is answered as failed.
  dvb_frontend *frontend = feeds.empty() ? nullptr : choose_frontend(task, feeds.front().state.frequency);
  if (!frontend) {
    answer_feeds(PEMU_ESG_FEEDS_OPEN_RESPONSE, 1, request->user_value);
    return;
  }
  const mpeg2_multiplex_state &wanted = feeds.front().state;
  // Worked out now because retune_frontend overwrites the frontend's state, and the answer is
  // needed again after the filters are handed over.
  bool retune = frontend->state.frequency != wanted.frequency;
  TASK_LOG(kInfo, "filters: got frontend %d, %s (%d)", static_cast<int>(frontend->id),
           retune ? "need to tune" : "NO need to tune", wanted.frequency);

  // For a TV video feed with pid 100 and PMT pid 99, followed by its audio with pid 101, the list
  // becomes 100, 0, 99, 101 with flags 1, 0, 0, 1.
  std::vector<pemu_mpeg2_pes_filter *> added;
  for (const FeedInfo &feed : feeds) {
    added.push_back(make_pes_filter(frontend->id, static_cast<uint32_t>(feed.pid), feed.id, 1));
    // In MPEG-2 systems, stream types 2 and 27 are video. A TV service's audio feed brings no
    // tables of its own, while a radio feed does.
    bool needs_psi = feed.stream_type == 2 || feed.stream_type == 27 || feed.radio;
    if (!needs_psi) continue;
    // Every request's stream carries the PAT, also one opened while another
    // player receives the multiplex, and keeps it once that one closes.
    if (!has_pid(added, 0)) added.push_back(make_pes_filter(frontend->id, 0, feed.id, 0));
    if (feed.pmt_pid != -1)
      added.push_back(make_pes_filter(frontend->id, static_cast<uint32_t>(feed.pmt_pid), feed.id, 0));
  }
  if (std::find(added.begin(), added.end(), nullptr) != added.end()) {
    added.erase(std::remove(added.begin(), added.end(), nullptr), added.end());
    free_list(added);
    answer_feeds(PEMU_ESG_FEEDS_OPEN_RESPONSE, 1, request->user_value);
    return;
  }
  TASK_LOG(kInfo, "filters: got pids, creating %d feeds", static_cast<int>(added.size()));

  if (retune && !retune_frontend(task, frontend, wanted)) {
    free_list(added);
    answer_feeds(PEMU_ESG_FEEDS_OPEN_RESPONSE, 1, request->user_value);
    return;
  }
  bool given = give_to_receiver(frontend, added, request->user_value);
  // The monitor's filters follow the feeds': the receiver keeps a new
  // multiplex's first block for the first filters it gets after the tune.
  if (retune) start_monitor(task, frontend);
  answer_feeds(PEMU_ESG_FEEDS_OPEN_RESPONSE, given ? 0 : 1, request->user_value);
}

void handle_feeds_close(DvbTask *task, pemu_message *message) {
  auto *request = reinterpret_cast<pemu_esg_feeds_request *>(message);
  uint32_t count = std::min<uint32_t>(request->count, PEMU_ESG_FEEDS_MAX_IDS);
  TASK_LOG(kInfo, "filters: handle esg feeds close request, %d feeds", static_cast<int>(count));
  const uint32_t *ids = request->feed_ids;
  // Open places a request's feeds on one frontend, so the search for the next id resumes where the
  // last one was found.
  size_t start = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t feed_id = ids[i];
    dvb_frontend *found = nullptr;
    for (size_t f = start; f < task->frontends.size() && !found; ++f) {
      dvb_frontend *frontend = task->frontends[f].get();
      for (pemu_mpeg2_pes_filter *filter : frontend->pes) {
        // The PAT filter carries a feed id too and is handled below. Open lists a feed's own
        // stream ahead of its PMT, so the stream is met first.
        if (filter->feed_id != feed_id || filter->pid == 0) continue;
        TASK_LOG(kInfo, "filters: removing pid filter for feed %d", static_cast<int>(feed_id));
        remove_at_receiver(frontend, filter);
        erase_filter(frontend, filter);
        found = frontend;
        start = f;
        break;
      }
    }
    if (!found) {
      TASK_LOG(kError, "filters: could not find pes filter for feed %d", static_cast<int>(feed_id));
      continue;
    }
    // Only the PAT opened under this feed's id goes; those of other feeds stay. The record is
    // freed only if the receiver gave the filter up.
    for (pemu_mpeg2_pes_filter *filter : found->pes) {
      if (filter->pid != 0 || filter->feed_id != feed_id) continue;
      if (remove_at_receiver(found, filter)) erase_filter(found, filter);
      break;
    }
    // Takes at most one PMT filter per round, matched against all ids of the request. Closing
    // audio 6 and then video 5, which brought the PMT, removes that PMT already in the round for
    // 6.
    for (pemu_mpeg2_pes_filter *filter : found->pes) {
      if (filter->flag != 0 || filter->pid == 0 || std::find(ids, ids + count, filter->feed_id) == ids + count)
        continue;
      if (remove_at_receiver(found, filter)) erase_filter(found, filter);
      break;
    }
    // A single filter with flag 0 serves no feed's stream any more. Removing it empties the list,
    // which lets choose_frontend use the frontend for another frequency.
    if (found->pes.size() == 1 && found->pes.front()->flag == 0) {
      pemu_mpeg2_pes_filter *last = found->pes.front();
      if (remove_at_receiver(found, last)) {
        TASK_LOG(kInfo, "filters: PES filter (PAT) (0x%04x) remove requested", last->pid);
        erase_filter(found, last);
      }
    }
  }
  // Reports success even if some feeds had no filter; those are only logged.
  answer_feeds(PEMU_ESG_FEEDS_CLOSE_RESPONSE, 0, request->user_value);
}

}  // namespace zemta::dvb
