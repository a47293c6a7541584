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

Bytes build_pat(const Description &d);
Bytes build_pmt(const Description &d, const Service &service);
Bytes build_nit(const Description &d);
Bytes build_sdt(const Description &d);
// Sections 0 (present) and 1 (following) of table 0x4E.
std::vector<Bytes> build_eit_present_following(const Description &d, const Service &service);
// Table 0x50 and on: one section per three-hour segment up to the last event.
std::vector<Bytes> build_eit_schedule(const Description &d, const Service &service);
// An EIT schedule section (table 0x51) of exactly 4096 bytes.
Bytes build_big_section(const Description &d);
Bytes build_tdt(int64_t utc);
Bytes build_tot(const Description &d, int64_t utc);

uint16_t pcr_pid_of(const Service &service);

}  // namespace tsgen
