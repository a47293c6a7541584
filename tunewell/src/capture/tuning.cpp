// Network type names and the per-network-type choice of tune fields.
#include "tunewell/tuning.h"

#include <cstring>

namespace tunewell {

namespace {

// Maps network type numbers to names and back, and decides which tune fields matter for each
// network type. SelectTuneFields filters a request down to the fields its network type uses, and
// CopyReadBackFields later merges what a device reports into an existing set. Both skip values
// that mark a field as not given, so a caller's or default value survives. The functions keep no
// state, and TuneField adds access to the same structure by index.
const char *const kNetworkTypeNames[] = {"DVB-T", "DVB-C", "DVB-S", "ATSC", "ISDB-T"};

// Leaves the target as it was when the value is kNotSet, so the default already in the output
// stays.
void TakeWhenSet(int32_t value, int32_t *into) {
  if (value != kNotSet) *into = value;
}

// Stricter filter for fields where any negative number, not just kNotSet, means there is nothing
// to take.
void TakeWhenNotNegative(int32_t value, int32_t *into) {
  if (value >= 0) *into = value;
}

// DVB-T and ISDB-T share the terrestrial locator and its fields.
void SelectTerrestrial(const TuneParameters &in, TuneParameters *out) {
  // Bandwidth and frequency are copied even when they are kNotSet; the other fields keep the
  // output's default in that case.
  out->bandwidth = in.bandwidth;
  out->frequency = in.frequency;
  TakeWhenSet(in.lp_inner_fec_rate, &out->lp_inner_fec_rate);
  TakeWhenSet(in.inner_fec_rate, &out->inner_fec_rate);
  TakeWhenSet(in.modulation, &out->modulation);
  TakeWhenSet(in.transmission_mode, &out->transmission_mode);
  TakeWhenSet(in.guard_interval, &out->guard_interval);
  TakeWhenSet(in.hierarchy_alpha, &out->hierarchy_alpha);
}

}  // namespace

const char *NetworkTypeName(int32_t network_type) {
  // Types count from 1 and the table from 0, so type 1 reads entry 0, "DVB-T". The range check
  // must come first, because it guards the index.
  return IsKnownNetworkType(network_type) ? kNetworkTypeNames[network_type - 1] : nullptr;
}

// Matching is exact and case-sensitive, so callers with free-form text must upper-case it first.
// Returns 0 for null or an unknown name, which no valid type uses.
int32_t NetworkTypeFromName(const char *name) {
  if (!name) return 0;
  for (int32_t type = kNetworkDvbT; type <= kNetworkIsdbT; ++type) {
    if (std::strcmp(name, kNetworkTypeNames[type - 1]) == 0) return type;
  }
  return 0;
}

// Treats the structure as 19 consecutive int32_t values, so the index is the declaration order of
// the fields. Adding, removing or reordering fields changes what an index means and must go
// together with the bound here.
int32_t *TuneField(TuneParameters *params, int index) {
  if (!params || index < 0 || index >= 19) return nullptr;
  return reinterpret_cast<int32_t *>(params) + index;
}

const int32_t *TuneField(const TuneParameters *params, int index) {
  return TuneField(const_cast<TuneParameters *>(params), index);
}

bool operator==(const TuneParameters &a, const TuneParameters &b) {
  // A bytewise comparison works only while the structure is plain integers without padding.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Clears the output before reading the input, so the two must not be the same object. An unknown
// network type returns false with the output left at its defaults.
bool SelectTuneFields(int32_t network_type, const TuneParameters &in, TuneParameters *out) {
  *out = TuneParameters{};
  switch (network_type) {
    case kNetworkDvbT:
    case kNetworkIsdbT:
      SelectTerrestrial(in, out);
      return true;
    case kNetworkDvbC:
      out->frequency = in.frequency;
      TakeWhenNotNegative(in.symbol_rate, &out->symbol_rate);
      TakeWhenSet(in.modulation, &out->modulation);
      return true;
    case kNetworkDvbS:
      out->frequency = in.frequency;
      TakeWhenNotNegative(in.symbol_rate, &out->symbol_rate);
      TakeWhenSet(in.modulation, &out->modulation);
      TakeWhenSet(in.polarisation, &out->polarisation);
      TakeWhenNotNegative(in.orbital_position, &out->orbital_position);
      TakeWhenSet(in.inner_fec_rate, &out->inner_fec_rate);
      return true;
    case kNetworkAtsc:
      out->channel = in.channel;
      out->minor_channel = in.minor_channel;
      out->physical_channel = in.physical_channel;
      out->frequency = in.frequency;
      return true;
    default:
      return false;
  }
}

// Returns how many fields were overwritten. For DVB-S with only modulation and symbol rate
// reported, two are copied and the result is 2; FEC rate and polarisation keep their values in
// params. ATSC falls to the default case and copies nothing.
int CopyReadBackFields(int32_t network_type, const TuneParameters &reported, TuneParameters *params) {
  bool modulation = false, symbol_rate = false, fec_and_polarisation = false;
  switch (network_type) {
    case kNetworkDvbT:
    case kNetworkIsdbT:
      modulation = true;
      break;
    case kNetworkDvbC:
      modulation = symbol_rate = true;
      break;
    case kNetworkDvbS:
      modulation = symbol_rate = fec_and_polarisation = true;
      break;
    default:
      return 0;
  }
  int copied = 0;
  auto copy = [&copied](int32_t from, int32_t *to) {
    if (from == kNotSet) return;
    *to = from;
    ++copied;
  };
  if (modulation) copy(reported.modulation, &params->modulation);
  if (symbol_rate) copy(reported.symbol_rate, &params->symbol_rate);
  if (fec_and_polarisation) {
    copy(reported.inner_fec_rate, &params->inner_fec_rate);
    copy(reported.polarisation, &params->polarisation);
  }
  return copied;
}

}  // namespace tunewell
