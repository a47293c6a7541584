// stringf against the usual two-pass std::snprintf into a std::string, for
// a short (50-byte) and a long (3000-byte) result.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ratio_reporter.h"
#include "vimbal/string_utils.h"

namespace {

// Times one five-field format through stringf and through twoPass, which formats once to measure
// and once to write. Input pads the last argument so that the text has exactly the size given to
// Arg, and BM_Format compares both results before it times either. The other arguments are
// repeated at each call and must stay the same everywhere, or the length check fails.
const char kFormat[] = "%s:%d:%08x:%.3f:%s";

std::string twoPass(const char *format, const char *a, int b, unsigned c, double d, const char *e) {
  const int length = std::snprintf(nullptr, 0, format, a, b, c, d, e);
  std::string text(static_cast<size_t>(length), '\0');
  // The extra byte is the terminator, which lands on the one the string already keeps after its
  // last character.
  std::snprintf(&text[0], text.size() + 1, format, a, b, c, d, e);
  return text;
}

// Arguments whose formatted text has exactly size bytes.
struct Input {
  std::string head = "catalogue";
  std::string tail;
  explicit Input(size_t size) {
    // Measures the text with an empty tail: 9 + 4 + 8 + 5 characters and 4 colons make 30, so size
    // 50 gets a tail of 20. A size below 30 would wrap the unsigned subtraction.
    const size_t fixed = twoPass(kFormat, head.c_str(), 4711, 0xBEEFu, 3.25, "").size();
    tail.assign(size - fixed, 'x');
  }
};

template <bool Ours>
void BM_Format(benchmark::State &state) {
  const Input input(static_cast<size_t>(state.range(0)));
  const std::string ours = stringf(kFormat, input.head.c_str(), 4711, 0xBEEFu, 3.25, input.tail.c_str());
  const std::string anchor = twoPass(kFormat, input.head.c_str(), 4711, 0xBEEFu, 3.25, input.tail.c_str());
  if (ours != anchor || ours.size() != static_cast<size_t>(state.range(0))) {
    state.SkipWithError("results differ");
    return;
  }
  for (auto _ : state) {
    std::string text = Ours ? stringf(kFormat, input.head.c_str(), 4711, 0xBEEFu, 3.25, input.tail.c_str())
                            : twoPass(kFormat, input.head.c_str(), 4711, 0xBEEFu, 3.25, input.tail.c_str());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void smallRuns(benchmark::internal::Benchmark *b) {
  if (zemta_bench::smoke()) b->Iterations(200);
}

}  // namespace

BENCHMARK(BM_Format<true>)->Name("format_50/ours")->Arg(50)->Apply(smallRuns);
BENCHMARK(BM_Format<false>)->Name("format_50/snprintf")->Arg(50)->Apply(smallRuns);
BENCHMARK(BM_Format<true>)->Name("format_3000/ours")->Arg(3000)->Apply(smallRuns);
BENCHMARK(BM_Format<false>)->Name("format_3000/snprintf")->Arg(3000)->Apply(smallRuns);

int main(int argc, char **argv) { return zemta_bench::run_with_ratios(argc, argv); }
