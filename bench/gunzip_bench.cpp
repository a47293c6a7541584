// Gunzip of buffers against zlib's own streaming inflate (gzip mode, CRC
// checked by zlib) on the same 100 KB and 10 MB members.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "zemta/pemu_gunzip.h"
#include "zemta/pemu_runtime.h"

namespace {

// Text-like data with stretches of noise, like file delivery content.
std::string make_payload(size_t size) {
  static const char *words[] = {"<File ", "TOI=\"", "Content-Location=\"", "http://", "esg/",
                                ".xml\" ", "Content-Length=\"", "/>\n", "gzip", "FDT-Instance "};
  // The fixed seed gives the same payload in each run, so sizes and times can be compared between
  // runs.
  std::mt19937 rng(42);
  std::string out;
  while (out.size() < size) {
    // About one round in eight adds 0 to 63 random bytes, which hardly compress; the others add a
    // word and a number of up to five digits.
    if (rng() % 8 == 0) {
      for (int i = 0, n = static_cast<int>(rng() % 64); i < n; ++i) out.push_back(static_cast<char>(rng()));
    } else {
      out += words[rng() % 10];
      out += std::to_string(rng() % 100000);
    }
  }
  // The last round may overshoot, so the text is cut to the exact size.
  out.resize(size);
  return out;
}

std::string gzip_member(const std::string &data) {
  z_stream zs{};
  // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of its
  // own.
  deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case, so that a single deflate call with Z_FINISH completes the member.
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef *>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct Case {
  std::string plain;
  std::string packed;
};

// length goes in as the expected size, 0 meaning none is given, and comes back as the size
// unpacked. A failure returns 0, which no payload here has as its size.
size_t gunzip_ours(const Case &c, size_t expected) {
  uint8_t *out = nullptr;
  size_t length = expected;
  if (pemu_gunzip_buffer(c.packed.data(), c.packed.size(), &out, &length) != 0) return 0;
  pemu_mem_free(out);
  return length;
}

// The usual streaming loop: 64 KB output chunks appended to a vector.
size_t gunzip_zlib(const Case &c) {
  z_stream zs{};
  inflateInit2(&zs, 15 + 16);
  std::vector<uint8_t> out;
  std::vector<uint8_t> chunk(64 * 1024);
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(c.packed.data()));
  zs.avail_in = static_cast<uInt>(c.packed.size());
  int status = Z_OK;
  // Runs until zlib reports something other than Z_OK. 100 KB takes two rounds: 65536 bytes, then
  // 36864 with Z_STREAM_END. Input that ends early stops the loop with an error status, and the
  // result is 0.
  while (status == Z_OK) {
    zs.next_out = chunk.data();
    zs.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&zs, Z_NO_FLUSH);
    out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - zs.avail_out));
  }
  inflateEnd(&zs);
  return status == Z_STREAM_END ? out.size() : 0;
}

void ours_growing(benchmark::State &state, const Case *c) {
  for (auto _ : state) benchmark::DoNotOptimize(gunzip_ours(*c, 0));
  // The rate below counts unpacked bytes, not packed ones.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->plain.size()));
}

void ours_sized(benchmark::State &state, const Case *c) {
  for (auto _ : state) benchmark::DoNotOptimize(gunzip_ours(*c, c->plain.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->plain.size()));
}

void zlib_streaming(benchmark::State &state, const Case *c) {
  for (auto _ : state) benchmark::DoNotOptimize(gunzip_zlib(*c));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->plain.size()));
}

}  // namespace

int main(int argc, char **argv) {
  static const struct {
    const char *label;
    size_t size;
  } sizes[] = {{"gunzip_100KB", 100 * 1024}, {"gunzip_10MB", 10 * 1024 * 1024}};
  // Static, because the registered benchmarks keep pointers to the cases and run only later, in
  // run_with_ratios.
  static Case cases[2];
  const int count = zemta_bench::full_or_smoke(2, 1);
  for (int i = 0; i < count; ++i) {
    cases[i].plain = make_payload(sizes[i].size);
    cases[i].packed = gzip_member(cases[i].plain);
    // Both decoders must give the full length before anything is timed; otherwise the program ends
    // with status 1.
    if (gunzip_ours(cases[i], 0) != cases[i].plain.size() || gunzip_zlib(cases[i]) != cases[i].plain.size()) {
      std::fprintf(stderr, "%s: decompression failed\n", sizes[i].label);
      return 1;
    }
    const std::string label = sizes[i].label;
    benchmark::RegisterBenchmark((label + "/ours").c_str(), ours_growing, &cases[i]);
    benchmark::RegisterBenchmark((label + "_sized/ours").c_str(), ours_sized, &cases[i]);
    benchmark::RegisterBenchmark((label + "/zlib").c_str(), zlib_streaming, &cases[i]);
    // The same zlib loop under a second name, so that the sized variant has its own counterpart.
    benchmark::RegisterBenchmark((label + "_sized/zlib").c_str(), zlib_streaming, &cases[i]);
  }
  return zemta_bench::run_with_ratios(argc, argv);
}
