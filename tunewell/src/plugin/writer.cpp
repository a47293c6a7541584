// Writer thread of one frontend: takes the capture graph's samples, feeds
// them to the demultiplexer and watches the flow while the frontend
// delivers PES data. The demultiplexer's callbacks turn sections into
// messages for the attaching task and hand PES packets to stream delivery.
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

// Feeds one queued sample to the demultiplexer; false when none was queued.
bool DeliverOneSample(Frontend *frontend) {
  CBdaGraph *graph = frontend->graph.get();
  if (graph->PeekSampleLength() < 0) return false;
  int32_t length = 0;
  uint8_t *bytes = nullptr;
  if (graph->PopSample(&length, &bytes) < 0 || !bytes) return false;
  pemu_mpeg2_ts_handle_buffer(frontend->number, bytes, static_cast<uint32_t>(length));
  pemu_mem_free(bytes);
  if (frontend->bad_quality) {
    TUNER_LOG(PEMU_DEBUG_WARN, "BDA restored to good quality state");
    PostFeedsStatus(0);
    frontend->bad_quality = false;
  }
  return true;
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
  auto *frontend = static_cast<Frontend *>(argument);
  frontend->graph->ClearSamples();
  int32_t timeouts = 0;
  while (!frontend->writer_stop.load()) {
    if (DeliverOneSample(frontend)) continue;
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
