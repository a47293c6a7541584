// Demultiplexing throughput on a generated 30 Mbit/s multiplex held in
// memory (12 PES PIDs, 2 of them filtered; PAT, NIT, SDT and EIT section
// filters), beside a plain memcpy of the same buffer (the ceiling) and
// libdvbpsi decoding the same sections from the same buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/eit.h>
#include <dvbpsi/nit.h>
#include <dvbpsi/pat.h>
#include <dvbpsi/sdt.h>
}

#include "ratio_reporter.h"
#include "tsgen/tsgen.h"
#include "tunewell/pemu_mpeg2_demux.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;  // one capture sample

const std::vector<uint8_t> &stream() {
  static const std::vector<uint8_t> ts = [] {
    tsgen::Description d = tsgen::default_description();
    d.bitrate = 30000000;
    d.duration_ms = zemta_bench::full_or_smoke(3000u, 200u);
    d.big_section = true;
    d.services.resize(2);
    d.services[1].eit_schedule = true;
    // Four services of three PES streams each: 12 PES PIDs.
    for (int extra = 0; extra < 2; ++extra) {
      tsgen::Service s = d.services[1];
      s.service_id = static_cast<uint16_t>(0x0401 + extra * 0x100);
      s.pmt_pid = static_cast<uint16_t>(0x0400 + extra * 0x100);
      s.lcn = static_cast<uint16_t>(4 + extra);
      s.ca.reset();
      s.components.clear();
      d.services.push_back(s);
    }
    for (size_t i = 0; i < d.services.size(); ++i) {
      tsgen::Service &s = d.services[i];
      uint16_t base = static_cast<uint16_t>(0x0101 + 0x100 * i);
      s.components = {{tsgen::StreamType::H264Video, base, "deu", 1, 6000000, 0x100, 1},
                      {tsgen::StreamType::Ac3Audio, static_cast<uint16_t>(base + 1), "deu", 2, 448000, 0x100, 1},
                      {tsgen::StreamType::MpegAudio, static_cast<uint16_t>(base + 2), "eng", 3, 256000, 0x100, 1}};
    }
    // The components above replace the default ones, teletext included:
    // its pages would name a PID no service carries.
    d.teletext.clear();
    return tsgen::generate(d).ts;
  }();
  return ts;
}

uint64_t g_sections = 0;
uint64_t g_packets = 0;

void count_section(uint32_t, uint16_t, const uint8_t *, int32_t, void *) { ++g_sections; }
void count_packet(uint32_t, uint32_t, const uint8_t *, int32_t, void *) { ++g_packets; }

void set_up_demux(bool pes_filters) {
  static const uint8_t zero[PEMU_MPEG2_TS_FILTER_DEPTH] = {};
  static int client;
  pemu_mpeg2_ts_init(count_section, count_packet);
  for (uint32_t pid : {0x0000u, 0x0010u, 0x0011u, 0x0012u})
    pemu_mpeg2_ts_add_section_filter(0, pid, zero, zero, zero, -1, &client);
  if (!pes_filters) return;
  pemu_mpeg2_ts_add_pes_filter(0, 0x0101, &client);
  pemu_mpeg2_ts_add_pes_filter(0, 0x0202, &client);
}

void BM_Memcpy(benchmark::State &state) {
  const std::vector<uint8_t> &ts = stream();
  std::vector<uint8_t> target(kBufferSize);
  for (auto _ : state) {
    for (size_t position = 0; position < ts.size(); position += kBufferSize) {
      size_t size = std::min(kBufferSize, ts.size() - position);
      std::memcpy(target.data(), ts.data() + position, size);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ts.size()));
}

// Argument 1: with the two PES filters; 0: sections only, as libdvbpsi does.
void BM_Demux(benchmark::State &state) {
  const std::vector<uint8_t> &ts = stream();
  set_up_demux(state.range(0) != 0);
  g_sections = g_packets = 0;
  for (auto _ : state) {
    for (size_t position = 0; position < ts.size(); position += kBufferSize) {
      size_t size = std::min(kBufferSize, ts.size() - position);
      pemu_mpeg2_ts_handle_buffer(0, ts.data() + position, static_cast<uint32_t>(size));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ts.size()));
  state.counters["sections"] = benchmark::Counter(static_cast<double>(g_sections), benchmark::Counter::kAvgIterations);
  state.counters["pes_packets"] = benchmark::Counter(static_cast<double>(g_packets), benchmark::Counter::kAvgIterations);
}

// libdvbpsi: one decoder per section PID, the whole buffer walked packet by
// packet as our demultiplexer walks it.
uint64_t g_dvbpsi_tables = 0;

void on_pat(void *, dvbpsi_pat_t *pat) {
  ++g_dvbpsi_tables;
  dvbpsi_pat_delete(pat);
}
void on_nit(void *, dvbpsi_nit_t *nit) {
  ++g_dvbpsi_tables;
  dvbpsi_nit_delete(nit);
}
void on_sdt(void *, dvbpsi_sdt_t *sdt) {
  ++g_dvbpsi_tables;
  dvbpsi_sdt_delete(sdt);
}
void on_eit(void *, dvbpsi_eit_t *eit) {
  ++g_dvbpsi_tables;
  dvbpsi_eit_delete(eit);
}

void on_new_subtable(dvbpsi_t *handle, uint8_t table_id, uint16_t extension, void *) {
  if (table_id == 0x40) dvbpsi_nit_attach(handle, table_id, extension, on_nit, nullptr);
  if (table_id == 0x42) dvbpsi_sdt_attach(handle, table_id, extension, on_sdt, nullptr);
  if (table_id >= 0x4E && table_id <= 0x6F) dvbpsi_eit_attach(handle, table_id, extension, on_eit, nullptr);
}

void quiet(dvbpsi_t *, const dvbpsi_msg_level_t, const char *) {}

void BM_Dvbpsi(benchmark::State &state) {
  const std::vector<uint8_t> &ts = stream();
  dvbpsi_t *handles[0x2000] = {};
  handles[0x0000] = dvbpsi_new(quiet, DVBPSI_MSG_NONE);
  dvbpsi_pat_attach(handles[0x0000], on_pat, nullptr);
  for (uint16_t pid : {0x0010, 0x0011, 0x0012}) {
    handles[pid] = dvbpsi_new(quiet, DVBPSI_MSG_NONE);
    dvbpsi_AttachDemux(handles[pid], on_new_subtable, nullptr);
  }
  std::vector<uint8_t> copy(ts);  // dvbpsi takes non-const packets
  g_dvbpsi_tables = 0;
  for (auto _ : state) {
    for (size_t i = 0; i + 188 <= copy.size(); i += 188) {
      uint8_t *packet = &copy[i];
      if (packet[0] != 0x47) continue;
      dvbpsi_t *handle = handles[((packet[1] & 0x1F) << 8) | packet[2]];
      if (handle) dvbpsi_packet_push(handle, packet);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ts.size()));
  state.counters["tables"] = benchmark::Counter(static_cast<double>(g_dvbpsi_tables), benchmark::Counter::kAvgIterations);
  dvbpsi_pat_detach(handles[0x0000]);
  dvbpsi_delete(handles[0x0000]);
  for (uint16_t pid : {0x0010, 0x0011, 0x0012}) {
    dvbpsi_DetachDemux(handles[pid]);
    dvbpsi_delete(handles[pid]);
  }
}

}  // namespace

// Ratios are times on the same buffer: below 1 means ours is faster.
// demux/ours has the two PES filters; demux_sections/ours only the section
// filters, which is all that libdvbpsi does.
int main(int argc, char **argv) {
  benchmark::RegisterBenchmark("demux/ours", BM_Demux)->Arg(1);
  benchmark::RegisterBenchmark("demux/memcpy", BM_Memcpy);
  benchmark::RegisterBenchmark("demux/libdvbpsi", BM_Dvbpsi);
  benchmark::RegisterBenchmark("demux_sections/ours", BM_Demux)->Arg(0);
  benchmark::RegisterBenchmark("demux_sections/libdvbpsi", BM_Dvbpsi);
  return zemta_bench::run_with_ratios(argc, argv);
}
