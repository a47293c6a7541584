// Teletext page rendering against the memory floor: a full render of page
// 100 and a header refresh of the same picture, next to a memset of a
// buffer of the picture's size (7.6 MB).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../teleframe/tests/teletext_encoder.h"
#include "ratio_reporter.h"
#include "teleframe/pemu_teletext.h"

namespace {

using namespace teletext_test;

constexpr size_t kPictureBytes =
    size_t{PEMU_TELETEXT_PICTURE_WIDTH} * PEMU_TELETEXT_PICTURE_HEIGHT * 4;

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

// The memory floor: filling a buffer of the picture's size.
void BM_Memset(benchmark::State &state) {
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

BENCHMARK(BM_RenderFullPage)->Name("full_render/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memset)->Name("full_render/memset")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshHeader)->Name("header_refresh/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memset)->Name("header_refresh/memset")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) { return zemta_bench::run_with_ratios(argc, argv); }
