// Teletext page rendering against the memory floor: a full render of page
// 100 next to a memset of a buffer of the picture's size (7.6 MB), and the
// refresh a player makes every interval of an unchanged page whose clock
// ticks while the client holds the previous picture, next to filling the
// header row's area once.
#include <benchmark/benchmark.h>

#include <algorithm>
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

// The header row's area: what redrawing the ticking clock's row at most
// has to touch.
void BM_FillHeaderRow(benchmark::State &state) {
  constexpr size_t kRowPixels = size_t{PEMU_TELETEXT_PICTURE_WIDTH} * PEMU_TELETEXT_CELL_HEIGHT;
  std::vector<uint32_t> picture(size_t{PEMU_TELETEXT_PICTURE_WIDTH} * PEMU_TELETEXT_PICTURE_HEIGHT);
  uint32_t value = 0;
  for (auto _ : state) {
    std::fill(picture.begin(), picture.begin() + kRowPixels, ++value);
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
}

// Clock packets for every second of a minute, fed one per interval.
std::vector<Bytes> clock_packets() {
  std::vector<Bytes> packets;
  for (int second = 0; second < 60; ++second) {
    Stream stream;
    stream.unit(data_unit(8, 30, packet830_data(12, 34, second, 0)));
    packets.push_back(stream.take_ts());
  }
  return packets;
}

// As the player does it: the clock ticks, the client still holds the
// picture delivered last, the refresh brings the player's picture up to
// date, the new one is delivered and the client lets the old one go.
void BM_RefreshHeader(benchmark::State &state) {
  pemu_mpeg2_teletext *decoder = decoder_with_page100();
  std::vector<Bytes> clock = clock_packets();
  pemu_teletext_picture *picture = nullptr;
  pemu_mpeg2_teletext_get_page(decoder, 100, 0, &picture);
  pemu_mpeg2_teletext_picture_retain(picture);
  pemu_teletext_picture *held = picture;  // the client's
  size_t tick = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Bytes &packet = clock[tick++ % clock.size()];
    pemu_mpeg2_teletext_handle_ts_packet(decoder, packet.data(), static_cast<uint32_t>(packet.size()));
    state.ResumeTiming();
    pemu_mpeg2_teletext_update_page(decoder, 100, 0, &picture);
    pemu_mpeg2_teletext_picture_retain(picture);
    pemu_mpeg2_teletext_picture_release(held);
    held = picture;
    benchmark::DoNotOptimize(picture->pixels);
  }
  pemu_mpeg2_teletext_picture_release(held);
  pemu_mpeg2_teletext_picture_release(picture);
  pemu_mpeg2_teletext_destroy(decoder);
}

void smoke_iterations(benchmark::internal::Benchmark *b) {
  b->Unit(benchmark::kMicrosecond);
  if (zemta_bench::smoke()) b->Iterations(3);
}

BENCHMARK(BM_RenderFullPage)->Name("full_render/ours")->Apply(smoke_iterations);
BENCHMARK(BM_Memset)->Name("full_render/memset")->Apply(smoke_iterations);
BENCHMARK(BM_RefreshHeader)->Name("header_refresh/ours")->Apply(smoke_iterations);
BENCHMARK(BM_FillHeaderRow)->Name("header_refresh/row_fill")->Apply(smoke_iterations);

}  // namespace

int main(int argc, char **argv) { return zemta_bench::run_with_ratios(argc, argv); }
