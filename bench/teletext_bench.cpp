// Teletext page rendering against the memory floor: a full render of page
// 100 and a header refresh of the same picture, next to a memset of a
// buffer of the picture's size (7.6 MB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../teleframe/tests/teletext_encoder.h"
#include "teleframe/pemu_teletext.h"

namespace {

using namespace teletext_test;

constexpr size_t kPictureBytes = size_t{PEMU_TELETEXT_PICTURE_WIDTH} * PEMU_TELETEXT_PICTURE_HEIGHT * 4;

double g_memset_ns = 0, g_render_ns = 0, g_refresh_ns = 0;

// A decoder holding a full page 100: 23 rows of text in several colours.
pemu_mpeg2_teletext *decoder_with_page100() {
  pemu_mpeg2_teletext *decoder = nullptr;
  pemu_mpeg2_teletext_init(&decoder, 1);
  Stream stream;
  stream.header(100, 0, "100 ZEMTA TEXT Mo 14.12.26 12:34");
  for (uint32_t row = 1; row <= 23; ++row) {
    Bytes text = {static_cast<uint8_t>(row % 7 + 1)};
    const char *words = "The quick brown fox jumps over the lazy dog 0123";
    for (size_t i = 0; text.size() < 40; ++i) text.push_back(static_cast<uint8_t>(words[i]));
    stream.raw_row(1, row, text);
  }
  stream.header(150, 0, "end");
  Bytes ts = stream.take_ts();
  pemu_mpeg2_teletext_handle_ts_packet(decoder, ts.data(), static_cast<uint32_t>(ts.size()));
  return decoder;
}

void BM_MemsetPictureBuffer(benchmark::State &state) {
  std::vector<uint8_t> buffer(kPictureBytes);
  int value = 0;
  for (auto _ : state) {
    std::memset(buffer.data(), ++value, buffer.size());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPictureBytes));
}

void BM_RenderFullPage(benchmark::State &state) {
  pemu_mpeg2_teletext *decoder = decoder_with_page100();
  for (auto _ : state) {
    pemu_teletext_picture *picture = nullptr;
    pemu_mpeg2_teletext_get_page(decoder, 100, 0, &picture);
    benchmark::DoNotOptimize(picture->pixels);
    pemu_mpeg2_teletext_picture_release(picture);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPictureBytes));
  pemu_mpeg2_teletext_destroy(decoder);
}

void BM_RefreshHeader(benchmark::State &state) {
  pemu_mpeg2_teletext *decoder = decoder_with_page100();
  pemu_teletext_picture *picture = nullptr;
  pemu_mpeg2_teletext_get_page(decoder, 100, 0, &picture);
  for (auto _ : state) {
    pemu_mpeg2_teletext_update_page(decoder, 100, 0, &picture);
    benchmark::DoNotOptimize(picture->pixels);
  }
  pemu_mpeg2_teletext_picture_release(picture);
  pemu_mpeg2_teletext_destroy(decoder);
}

BENCHMARK(BM_MemsetPictureBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderFullPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshHeader)->Unit(benchmark::kMicrosecond);

// Collects the mean time per iteration of each run to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      double ns = run.GetAdjustedRealTime() * 1e3;  // microseconds to ns
      if (run.benchmark_name().find("Memset") != std::string::npos) g_memset_ns = ns;
      if (run.benchmark_name().find("RenderFullPage") != std::string::npos) g_render_ns = ns;
      if (run.benchmark_name().find("RefreshHeader") != std::string::npos) g_refresh_ns = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_memset_ns > 0) {
    std::printf("full render / memset of 7.6 MB: %.2f\n", g_render_ns / g_memset_ns);
    std::printf("header refresh / memset of 7.6 MB: %.3f\n", g_refresh_ns / g_memset_ns);
  }
  benchmark::Shutdown();
  return 0;
}
