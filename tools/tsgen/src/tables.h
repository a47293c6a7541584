// Builders of the PSI/SI sections the generator emits.
#pragma once

#include <cstdint>
#include <vector>

#include "tsgen/tsgen.h"

namespace tsgen {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kPatPid = 0x0000;
constexpr uint16_t kNitPid = 0x0010;
constexpr uint16_t kSdtPid = 0x0011;
constexpr uint16_t kEitPid = 0x0012;
constexpr uint16_t kTdtPid = 0x0014;

// The PAT over as many sections as its programs need.
std::vector<Bytes> build_pat(const Description &d);
Bytes build_pmt(const Description &d, const Service &service);
// One multiplex as the SI tables describe it: the actual one, or another
// multiplex of the same network.
struct Multiplex {
  uint16_t transport_stream_id;
  uint16_t original_network_id;
  uint32_t frequency_hz;
  uint8_t bandwidth_mhz;
  const std::vector<Service> *services;
};

// The actual multiplex first, then the others of the network.
std::vector<Multiplex> multiplexes(const Description &d);

// NIT actual: every multiplex of the network, split over sections as needed.
std::vector<Bytes> build_nit(const Description &d);
// SDT actual (0x42) or other (0x46).
std::vector<Bytes> build_sdt(const Description &d, const Multiplex &m, bool actual);
// Sections 0 (present) and 1 (following) of table 0x4E (actual) or 0x4F.
std::vector<Bytes> build_eit_present_following(const Description &d, const Multiplex &m, const Service &service,
                                               bool actual);
// Tables 0x50 (actual) or 0x60 and on, segment by segment up to the last event.
std::vector<Bytes> build_eit_schedule(const Description &d, const Multiplex &m, const Service &service, bool actual);
// An EIT schedule section (table 0x51) of exactly 4096 bytes.
Bytes build_big_section(const Description &d);
Bytes build_tdt(int64_t utc);
Bytes build_tot(const Description &d, int64_t utc);

uint16_t pcr_pid_of(const Service &service);

}  // namespace tsgen
