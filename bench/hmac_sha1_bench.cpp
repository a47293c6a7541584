// HMAC-SHA1 of 200-byte messages under one key: our signing routine against
// OpenSSL's HMAC() with EVP_sha1(), both ending in Base64 text.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "sha1.h"

namespace {

struct Inputs {
  std::string key;
  std::vector<std::string> messages;
};

// Made once at the first call, which each benchmark does before its loop, so generating the data
// is not timed. The fixed seed gives both sides the same bytes in each run.
const Inputs &inputs() {
  static const Inputs made = [] {
    Inputs in;
    std::mt19937 generator(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // Shorter than SHA-1's 64-byte block, so HMAC pads the key with zeros and does not hash it
    // first.
    in.key.resize(40);
    for (char &c : in.key) c = static_cast<char>(byte(generator));
    in.messages.resize(static_cast<size_t>(zemta_bench::full_or_smoke(100000, 500)));
    for (std::string &message : in.messages) {
      message.resize(200);
      for (char &c : message) c = static_cast<char>(byte(generator));
    }
    return in;
  }();
  return made;
}

void BM_HmacOurs(benchmark::State &state) {
  const Inputs &in = inputs();
  for (auto _ : state) {
    for (const std::string &message : in.messages)
      benchmark::DoNotOptimize(vimbal_internal::hmacSha1Base64(in.key, message));
  }
  // An item is one signed message, so the rate reads as signatures per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.messages.size()));
}

void BM_HmacOpenssl(benchmark::State &state) {
  const Inputs &in = inputs();
  for (auto _ : state) {
    for (const std::string &message : in.messages) {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      HMAC(EVP_sha1(), in.key.data(), static_cast<int>(in.key.size()),
           reinterpret_cast<const unsigned char *>(message.data()), message.size(), digest, &length);
      // A 20-byte SHA-1 digest becomes 28 Base64 characters, and EVP_EncodeBlock adds a
      // terminating NUL: 29 bytes. The returned count leaves the NUL out.
      unsigned char text[32];
      const int written = EVP_EncodeBlock(text, digest, static_cast<int>(length));
      benchmark::DoNotOptimize(std::string(reinterpret_cast<char *>(text), static_cast<size_t>(written)));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.messages.size()));
}

// Applied to both benchmarks so that they are measured alike; a smoke run goes through the
// messages just once.
void runs(benchmark::internal::Benchmark *b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  if (zemta_bench::smoke()) b->Iterations(1);
}

}  // namespace

BENCHMARK(BM_HmacOurs)->Name("hmac_sha1_200B/ours")->Apply(runs);
BENCHMARK(BM_HmacOpenssl)->Name("hmac_sha1_200B/openssl")->Apply(runs);

int main(int argc, char **argv) { return zemta_bench::run_with_ratios(argc, argv); }
