// Sample path of the capture graph: one 348-packet block queued by the
// source and taken by the consumer (SampleCB, then PopSample and free),
// against the anchor of a plain allocation, copy and free of the same block.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "tunewell/bda_graph.h"
#include "tunewell/scripted_capture.h"

namespace {

constexpr int32_t kBlock = 348 * 188;

void BM_GraphSamplePath(benchmark::State &state) {
  auto backend = std::make_shared<tunewell::ScriptedBackend>("benchscripted");
  tunewell::CaptureRegistry::Instance().Register(backend);
  std::string path = backend->AddDevice(tunewell::ScriptedDevice{}).at(0);
  pemu_cond event = nullptr;
  pemu_cond_init(&event);
  {
    tunewell::CBdaGraph graph(tunewell::kNetworkDvbT, event);
    graph.BuildGraph(path.c_str(), "bench", 0, tunewell::kCaptureTypeSampleGrabber);
    graph.RunGraph(0);
    std::vector<uint8_t> block(kBlock, 0x47);
    for (auto _ : state) {
      graph.SampleCB(0, block.data(), kBlock);
      int32_t count = 0;
      uint8_t *buffer = nullptr;
      graph.PopSample(&count, &buffer);
      benchmark::DoNotOptimize(buffer);
      pemu_mem_free(buffer);
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
  }
  pemu_cond_destroy(&event);
  tunewell::CaptureRegistry::Instance().Unregister("benchscripted");
}
BENCHMARK(BM_GraphSamplePath)->Name("sample_path/ours");

void BM_AnchorMallocCopyFree(benchmark::State &state) {
  std::vector<uint8_t> block(kBlock, 0x47);
  for (auto _ : state) {
    void *copy = std::malloc(kBlock);
    std::memcpy(copy, block.data(), kBlock);
    benchmark::DoNotOptimize(copy);
    std::free(copy);
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_AnchorMallocCopyFree)->Name("sample_path/malloc_memcpy_free");

}  // namespace

int main(int argc, char **argv) { return zemta_bench::run_with_ratios(argc, argv); }
