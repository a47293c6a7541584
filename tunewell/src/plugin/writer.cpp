// Writer thread of one frontend: takes the capture graph's samples, feeds
// them to the demultiplexer and watches the flow while the frontend
// delivers PES data. The demultiplexer's callbacks turn sections into
// messages for the attaching task and hand PES packets to stream delivery.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "receiver_context.h"
#include "tunewell/pemu_mpeg2_demux.h"
#include "tunewell/stream_delivery.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_mpeg2.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_task.h"

namespace tunewell {

namespace {

void PostFeedsStatus(uint32_t status) {
  pemu_esg_feeds_status_event message{};
  message.header.message_id = PEMU_ESG_FEEDS_STATUS_EVENT;
  message.status = status;
  if (pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &message.header, sizeof message, 1) != 0) {
    TUNER_LOG(PEMU_DEBUG_WARN, "Cannot post the feeds status %u to the manager", status);
  }
}

enum class Delivery { kDelivered, kNone, kHeld };

// Milliseconds the writer may sleep while the delivery is held (at least 1);
// kNoTimeLimit while the tune runs. Call with delivery_mutex held.
uint32_t HoldLeftMs(const Frontend *frontend) {
  using std::chrono::steady_clock;
  if (frontend->held_until == steady_clock::time_point::max()) return kNoTimeLimit;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(frontend->held_until - steady_clock::now());
  return static_cast<uint32_t>(std::max<int64_t>(left.count(), 1));
}

// Feeds one queued sample to the demultiplexer unless a tune holds them.
Delivery DeliverOneSample(Frontend *frontend, uint32_t *hold_left_ms) {
  std::lock_guard<std::mutex> hold(frontend->delivery_mutex);
  if (frontend->held && std::chrono::steady_clock::now() >= frontend->held_until) {
    TUNER_LOG(PEMU_DEBUG_INFO, "The tune's hold ran out, delivering");
    frontend->held = false;
  }
  if (frontend->held) {
    *hold_left_ms = HoldLeftMs(frontend);
    return Delivery::kHeld;
  }
  CBdaGraph *graph = frontend->graph.get();
  if (graph->PeekSampleLength() < 0) return Delivery::kNone;
  int32_t length = 0;
  uint8_t *bytes = nullptr;
  if (graph->PopSample(&length, &bytes) < 0 || !bytes) return Delivery::kNone;
  pemu_mpeg2_ts_handle_buffer(frontend->number, bytes, static_cast<uint32_t>(length));
  pemu_mem_free(bytes);
  if (frontend->bad_quality) {
    TUNER_LOG(PEMU_DEBUG_WARN, "BDA restored to good quality state");
    PostFeedsStatus(0);
    frontend->bad_quality = false;
  }
  return Delivery::kDelivered;
}

// A wait without a sample while PES data should flow.
void OnMissingSample(Frontend *frontend, int wait_result, int32_t *timeouts) {
  ReceiverContext *context = frontend->context;
  CBdaGraph *graph = frontend->graph.get();
  // A tuner that cannot be read (unplugged) counts as quality 0.
  int32_t locked = 0, present = 0, strength = 0, quality = 0;
  {
    ContextLock hold(context);
    graph->GetSignalStatistics(&locked, &present, &strength, &quality);
  }
  if (quality < kGoodQuality && !frontend->bad_quality) {
    TUNER_LOG(PEMU_DEBUG_WARN, "BDA timed out with bad quality");
    PostFeedsStatus(1);
    frontend->bad_quality = true;
  }
  if (wait_result == PEMU_ERR_TIMEOUT) {
    TUNER_LOG(PEMU_DEBUG_WARN, "BDA timed out waiting for sample");
  } else {
    TUNER_LOG(PEMU_DEBUG_WARN, "BDA resulted WAIT_ABANDONED when waiting for sample");
  }
  if (++*timeouts <= kRestartAfterWaits) return;
  TUNER_LOG(PEMU_DEBUG_WARN, "Restarting graph");
  *timeouts = 0;
  // A device that came back is rebuilt whole by the receiver thread.
  if (graph->ReceiverReinserted()) return;
  ContextLock hold(context);
  graph->StopGraph();
  graph->RunGraph(0);
}

uint32_t WriterMain(void *argument) {
  pemu_thread_set_name("tuner-writer");
  auto *frontend = static_cast<Frontend *>(argument);
  frontend->graph->ClearSamples();
  int32_t timeouts = 0;
  while (!frontend->writer_stop.load()) {
    uint32_t hold_left_ms = 0;
    Delivery delivery = DeliverOneSample(frontend, &hold_left_ms);
    if (delivery == Delivery::kDelivered) continue;
    if (delivery == Delivery::kHeld) {
      // Samples, the filters, the tune's end and stop all wake it.
      pemu_cond_wait(&frontend->sample_event, hold_left_ms);
      continue;
    }
    // A frontend that carries only section filters (a scan) or none is not
    // watched: it sleeps until a sample comes, a PES filter does or stop.
    const bool watched = frontend->pes_filter_count.load() > 0;
    int wait_result = pemu_cond_wait(&frontend->sample_event, watched ? kSampleWaitMs : kNoTimeLimit);
    if (frontend->writer_stop.load()) break;
    if (frontend->pes_filter_count.load() == 0) continue;
    if (wait_result == 0) {
      if (timeouts > 0) --timeouts;
    } else {
      OnMissingSample(frontend, wait_result, &timeouts);
    }
  }
  return 0;
}

}  // namespace

int StartWriter(Frontend *frontend) {
  if (frontend->writer) return 0;
  frontend->writer_stop.store(false);
  frontend->writer = pemu_thread_create(WriterMain, frontend);
  return frontend->writer ? 0 : 1;
}

void StopWriter(Frontend *frontend) {
  if (!frontend->writer) return;
  frontend->writer_stop.store(true);
  WakeWriter(frontend);
  pemu_thread_join(&frontend->writer);
  frontend->writer_stop.store(false);
}

void WakeWriter(Frontend *frontend) {
  if (frontend->sample_event) pemu_cond_signal(&frontend->sample_event);
}

void HoldDelivery(Frontend *frontend) {
  std::lock_guard<std::mutex> hold(frontend->delivery_mutex);
  frontend->held = true;
  frontend->release_asked = false;
  frontend->held_until = std::chrono::steady_clock::time_point::max();
}

void LimitHold(Frontend *frontend) {
  {
    std::lock_guard<std::mutex> hold(frontend->delivery_mutex);
    if (!frontend->held) return;
    frontend->held_until = std::chrono::steady_clock::now() + kTuneHold;
  }
  WakeWriter(frontend);
}

void ReleaseDelivery(Frontend *frontend) {
  {
    std::lock_guard<std::mutex> hold(frontend->delivery_mutex);
    if (!frontend->held) return;
    frontend->held = false;
  }
  WakeWriter(frontend);
}

bool TakeReleaseAsk(Frontend *frontend) {
  std::lock_guard<std::mutex> hold(frontend->delivery_mutex);
  if (!frontend->held || frontend->release_asked) return false;
  frontend->release_asked = true;
  return true;
}

// An ask from before the last tune finds release_asked cleared and waits.
void ReleaseAskedDelivery(Frontend *frontend) {
  {
    std::lock_guard<std::mutex> hold(frontend->delivery_mutex);
    if (!frontend->held || !frontend->release_asked) return;
    frontend->held = false;
  }
  WakeWriter(frontend);
}

void OnSection(uint32_t frontend, uint16_t pid, const uint8_t *section, int32_t length, void *client) {
  auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(client));
  if (handle == 0 || !section || length < 1) return;
  if (static_cast<uint32_t>(length) > PEMU_MPEG2_DMX_SECTION_MAX) return;
  ReceiverContext *context = ActiveReceiver();
  if (!context) return;
  {
    // A filter removed meanwhile delivers nothing more.
    std::lock_guard<std::mutex> hold(context->filter_mutex);
    auto entry = context->section_filters.find(handle);
    if (entry == context->section_filters.end() || entry->second.frontend != frontend) return;
  }
  auto *message = static_cast<pemu_mpeg2_dmx_event *>(pemu_mem_calloc(sizeof(pemu_mpeg2_dmx_event)));
  if (!message) return;
  message->header.message_id = PEMU_MPEG2_DMX_EVENT;
  message->section_length = static_cast<uint32_t>(length);
  std::memcpy(message->section, section, static_cast<size_t>(length));
  message->filter_handle = handle;
  message->pid = pid;
  pemu_msg_queue_post(context->event_queue, &message->header, sizeof *message, 0);
}

void OnPesPacket(uint32_t frontend, uint32_t pid, const uint8_t *packet, int32_t length, void *) {
  pemu_mpeg2_stream_dispatch_packet(frontend, static_cast<uint16_t>(pid), packet, length);
}

}  // namespace tunewell
