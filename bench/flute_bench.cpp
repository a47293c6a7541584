// FLUTE reassembly of one object in memory from a recorded capture (LCT
// headers read, symbols placed, duplicates spotted by the bitmap) against
// the bare copy of every symbol to its offset, on the same packets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "zemta/pemu_flute.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_runtime.h"

namespace {

constexpr uint32_t kQueue = 60;
constexpr uint32_t kSymbol = 1400;
constexpr uint32_t kBlock = 64;

// The symbol is the last length bytes of bytes, behind the headers; offset is its place in the
// whole object.
struct Packet {
  std::string bytes;
  uint32_t offset;
  uint32_t length;
};

// Writes the lowest bytes octets of value, most significant first, and drops any higher bits: 1400
// in two bytes gives 05 78.
void put_be(std::string *out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Packets of TOI 1 with EXT_FTI, blocked as RFC 5052 says.
std::vector<Packet> object_packets(const std::string &data) {
  // data must not be empty, or n is 0 and the divisions by it fail. For 16 MiB, t is 11984 symbols
  // and n is 188 blocks; small is 63, large is 64 and large_blocks is 140, since 140 * 64 + 48 *
  // 63 = 11984. When n divides t, large equals small and large_blocks is 0.
  const uint64_t t = (data.size() + kSymbol - 1) / kSymbol;
  const uint64_t n = (t + kBlock - 1) / kBlock;
  const uint64_t large = (t + n - 1) / n, small = t / n, large_blocks = t - small * n;
  std::vector<Packet> packets;
  uint64_t index = 0;
  for (uint64_t sbn = 0; sbn < n; ++sbn) {
    for (uint64_t esi = 0; esi < (sbn < large_blocks ? large : small); ++esi, ++index) {
      std::string p;
      put_be(&p, 0x10, 1);
      put_be(&p, 0xA0, 1);
      put_be(&p, 8, 1);  // 32 header bytes
      put_be(&p, 0, 1);
      put_be(&p, 0, 4);
      put_be(&p, 7, 4);
      put_be(&p, 1, 4);
      // The extension's length counts 32-bit words, so 4 covers the 16 bytes from here through
      // kBlock.
      put_be(&p, 64, 1);
      put_be(&p, 4, 1);
      put_be(&p, data.size(), 6);
      put_be(&p, 0, 2);
      put_be(&p, kSymbol, 2);
      put_be(&p, kBlock, 4);
      // Block and symbol numbers follow the 32 header bytes, so a full packet has 36 + 1400 = 1436
      // bytes.
      put_be(&p, sbn, 2);
      put_be(&p, esi, 2);
      // index runs on across blocks while esi restarts, so it alone gives the offset. The last
      // symbol may be short: 1016 bytes for 16 MiB.
      const uint32_t offset = static_cast<uint32_t>(index * kSymbol);
      const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(kSymbol, data.size() - offset));
      p.append(data, offset, length);
      packets.push_back({p, offset, length});
    }
  }
  return packets;
}

struct Case {
  std::vector<Packet> packets;  // in sending order
  std::string capture;          // the same, as pemu_flute_session_replay reads them
  size_t size;
};

Case make_case(size_t size, bool shuffled) {
  // The fixed seed gives both cases the same object bytes and repeats them from run to run.
  std::mt19937 random(7);
  std::string data(size, '\0');
  for (char &c : data) c = static_cast<char>(random());
  Case c;
  c.size = size;
  c.packets = object_packets(data);
  if (shuffled) {
    // Taken before the loop, because push_back grows the vector being walked. Every third packet
    // is sent twice, so 11984 become 15979.
    const size_t count = c.packets.size();
    for (size_t i = 0; i < count; i += 3) c.packets.push_back(c.packets[i]);
    std::shuffle(c.packets.begin(), c.packets.end(), random);
  }
  std::string fdt = "<FDT-Instance Expires=\"1\"><File TOI=\"1\" Content-Location=\"o\"/></FDT-Instance>";
  std::string fdt_packet;
  put_be(&fdt_packet, 0x10, 1);
  put_be(&fdt_packet, 0xA0, 1);
  // One word more than in the data packets, for the four-byte extension 192 below.
  put_be(&fdt_packet, 9, 1);
  put_be(&fdt_packet, 0, 1);
  put_be(&fdt_packet, 0, 4);
  put_be(&fdt_packet, 7, 4);
  put_be(&fdt_packet, 0, 4);
  put_be(&fdt_packet, 192, 1);
  put_be(&fdt_packet, (1u << 20) | 1, 3);
  put_be(&fdt_packet, 64, 1);
  put_be(&fdt_packet, 4, 1);
  put_be(&fdt_packet, fdt.size(), 6);
  put_be(&fdt_packet, 0, 2);
  put_be(&fdt_packet, kSymbol, 2);
  put_be(&fdt_packet, kBlock, 4);
  put_be(&fdt_packet, 0, 4);
  fdt_packet += fdt;
  // Each packet is preceded by its two-byte length. The FDT packet stays first even when the
  // others are shuffled.
  put_be(&c.capture, fdt_packet.size(), 2);
  c.capture += fdt_packet;
  for (const Packet &p : c.packets) {
    put_be(&c.capture, p.bytes.size(), 2);
    c.capture += p.bytes;
  }
  return c;
}

// Both cases are built once, on the first call, and callers fetch theirs before the timed loop, so
// building is not measured.
const Case &get_case(bool shuffled) {
  static const size_t size = zemta_bench::full_or_smoke<size_t>(16u << 20, 256u << 10);
  static const Case in_order = make_case(size, false);
  static const Case mixed = make_case(size, true);
  return shuffled ? mixed : in_order;
}

void reassemble_ours(benchmark::State &state, bool shuffled) {
  const Case &c = get_case(shuffled);
  pemu_msg_queue_create(kQueue);
  pemu_flute_session_start_request request{};
  request.reply_queue = kQueue;
  // Must match the 7 that the packet headers carry.
  request.tsi = 7;
  request.flags = PEMU_FLUTE_FLAG_RECEIVE_ALL | PEMU_FLUTE_FLAG_STORE_MEMORY;
  std::strcpy(request.port, "0");
  std::strcpy(request.connection.address, "239.1.1.1");
  for (auto _ : state) {
    pemu_flute_session_replay(&request, reinterpret_cast<const uint8_t *>(c.capture.data()), c.capture.size());
    pemu_message *message = nullptr;
    // Draining is part of the timed work and leaves no message for the next iteration. The
    // object's data is freed separately from its message.
    while (pemu_msg_queue_recv(kQueue, &message, 0) == 0 && message) {
      auto *object = reinterpret_cast<pemu_flute_object_message *>(message);
      if (message->event_number == PEMU_FLUTE_EVENT_OBJECT) {
        if (object->data_length != c.size) state.SkipWithError("object not reassembled");
        pemu_mem_free(object->data);
      }
      pemu_mem_free(message);
    }
  }
  pemu_msg_queue_remove(kQueue);
  // Counts the object's size, not the bytes sent, so duplicates add time but no throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size));
}

// The least any receiver does: copy each symbol to its offset.
void reassemble_memcpy(benchmark::State &state, bool shuffled) {
  const Case &c = get_case(shuffled);
  for (auto _ : state) {
    // A fresh zero-filled buffer per iteration, so allocation and clearing are timed along with
    // the copies.
    std::vector<char> object(c.size);
    for (const Packet &p : c.packets)
      std::memcpy(object.data() + p.offset, p.bytes.data() + p.bytes.size() - p.length, p.length);
    // Keeps the compiler from dropping copies whose result is never read.
    benchmark::DoNotOptimize(object.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size));
}

void BM_InOrder16M_ours(benchmark::State &state) { reassemble_ours(state, false); }
void BM_InOrder16M_memcpy(benchmark::State &state) { reassemble_memcpy(state, false); }
void BM_Shuffled16M_ours(benchmark::State &state) { reassemble_ours(state, true); }
void BM_Shuffled16M_memcpy(benchmark::State &state) { reassemble_memcpy(state, true); }

}  // namespace

BENCHMARK(BM_InOrder16M_ours)->Name("in_order_16M/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InOrder16M_memcpy)->Name("in_order_16M/memcpy")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shuffled16M_ours)->Name("shuffled_dup_16M/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shuffled16M_memcpy)->Name("shuffled_dup_16M/memcpy")->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) { return zemta_bench::run_with_ratios(argc, argv); }
