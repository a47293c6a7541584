// Tune records of the capture layer: the 19-field TuneParameters record the
// tuner plug-in drives its capture graph with, the network type codes, the
// enumeration values carried in it, and the per-network-type choice of the
// fields a tune uses.
#ifndef TUNEWELL_TUNING_H
#define TUNEWELL_TUNING_H

#include <cstdint>

namespace tunewell {

// Network type codes of a tuner (the receiver's mode).
enum NetworkType : int32_t {
  kNetworkDvbT = 1,
  kNetworkDvbC = 2,
  kNetworkDvbS = 3,
  kNetworkAtsc = 4,
  kNetworkIsdbT = 5,
};

// "DVB-T", "DVB-C", "DVB-S", "ATSC", "ISDB-T"; null for other codes.
const char *NetworkTypeName(int32_t network_type);
// Code of one of the texts above; 0 when the text names none.
int32_t NetworkTypeFromName(const char *name);
inline bool IsKnownNetworkType(int32_t type) { return type >= kNetworkDvbT && type <= kNetworkIsdbT; }

// Every field is a signed 32-bit number; -1 means "not set".
constexpr int32_t kNotSet = -1;

struct TuneParameters {
  int32_t frequency = kNotSet;          // 0: carrier frequency, kHz
  int32_t bandwidth = kNotSet;          // 1: channel bandwidth, MHz
  int32_t modulation = kNotSet;         // 2: BdaModulation
  int32_t guard_interval = kNotSet;     // 3: BdaGuardInterval
  int32_t hierarchy_alpha = kNotSet;    // 4: BdaHierarchyAlpha
  int32_t unused5 = kNotSet;
  int32_t unused6 = kNotSet;
  int32_t lp_inner_fec_rate = kNotSet;  // 7: BdaCodeRate of the low-priority stream
  int32_t inner_fec_rate = kNotSet;     // 8: BdaCodeRate (high-priority or only stream)
  int32_t unused9 = kNotSet;
  int32_t unused10 = kNotSet;
  int32_t symbol_rate = kNotSet;        // 11: ksymbol/s
  int32_t transmission_mode = kNotSet;  // 12: BdaTransmissionMode
  int32_t unused13 = kNotSet;
  int32_t polarisation = kNotSet;       // 14: BdaPolarisation
  int32_t orbital_position = kNotSet;   // 15: tenths of a degree
  int32_t channel = kNotSet;            // 16: ATSC major channel
  int32_t minor_channel = kNotSet;      // 17: ATSC minor channel
  int32_t physical_channel = kNotSet;   // 18: ATSC physical channel
};
static_assert(sizeof(TuneParameters) == 19 * sizeof(int32_t), "TuneParameters is 19 words");

// Field by index 0..18 (the record's word order); null outside that range.
int32_t *TuneField(TuneParameters *params, int index);
const int32_t *TuneField(const TuneParameters *params, int index);
bool operator==(const TuneParameters &a, const TuneParameters &b);
inline bool operator!=(const TuneParameters &a, const TuneParameters &b) { return !(a == b); }

// Enumeration values carried in TuneParameters. The numbers are the ones
// the DVB task and the broadcast descriptors are translated into; each
// backend maps them to its own tuning interface.
enum BdaModulation : int32_t {
  kBdaModNotDefined = 0,
  kBdaMod16Qam = 1,
  kBdaMod32Qam = 2,
  kBdaMod64Qam = 3,
  kBdaMod80Qam = 4,
  kBdaMod96Qam = 5,
  kBdaMod112Qam = 6,
  kBdaMod128Qam = 7,
  kBdaMod160Qam = 8,
  kBdaMod192Qam = 9,
  kBdaMod224Qam = 10,
  kBdaMod256Qam = 11,
  kBdaMod320Qam = 12,
  kBdaMod384Qam = 13,
  kBdaMod448Qam = 14,
  kBdaMod512Qam = 15,
  kBdaMod640Qam = 16,
  kBdaMod768Qam = 17,
  kBdaMod896Qam = 18,
  kBdaMod1024Qam = 19,
  kBdaModQpsk = 20,
  kBdaModBpsk = 21,
  kBdaModOqpsk = 22,
  kBdaMod8Vsb = 23,
  kBdaMod16Vsb = 24,
  kBdaModAnalogAmplitude = 25,
  kBdaModAnalogFrequency = 26,
  kBdaMod8Psk = 27,
  kBdaModRf = 28,
  kBdaMod16Apsk = 29,
  kBdaMod32Apsk = 30,
  kBdaModNbcQpsk = 31,
  kBdaModNbc8Psk = 32,
  kBdaModDirectv = 33,
  kBdaModIsdbTTmcc = 34,
  kBdaModIsdbSTmcc = 35,
};

enum BdaCodeRate : int32_t {
  kBdaRateNotDefined = 0,
  kBdaRate1_2 = 1,
  kBdaRate2_3 = 2,
  kBdaRate3_4 = 3,
  kBdaRate3_5 = 4,
  kBdaRate4_5 = 5,
  kBdaRate5_6 = 6,
  kBdaRate5_11 = 7,
  kBdaRate7_8 = 8,
  kBdaRate1_4 = 9,
  kBdaRate1_3 = 10,
  kBdaRate2_5 = 11,
  kBdaRate6_7 = 12,
  kBdaRate8_9 = 13,
  kBdaRate9_10 = 14,
};

enum BdaGuardInterval : int32_t {
  kBdaGuardNotDefined = 0,
  kBdaGuard1_32 = 1,
  kBdaGuard1_16 = 2,
  kBdaGuard1_8 = 3,
  kBdaGuard1_4 = 4,
  kBdaGuard1_128 = 5,
  kBdaGuard19_128 = 6,
  kBdaGuard19_256 = 7,
};

enum BdaHierarchyAlpha : int32_t {
  kBdaHalphaNotDefined = 0,
  kBdaHalpha1 = 1,
  kBdaHalpha2 = 2,
  kBdaHalpha4 = 3,
};

enum BdaTransmissionMode : int32_t {
  kBdaXmitNotDefined = 0,
  kBdaXmit2K = 1,
  kBdaXmit8K = 2,
  kBdaXmit4K = 3,
  kBdaXmit2KInterleaved = 4,
  kBdaXmit4KInterleaved = 5,
  kBdaXmit1K = 6,
  kBdaXmit16K = 7,
  kBdaXmit32K = 8,
};

enum BdaPolarisation : int32_t {
  kBdaPolarisationNotDefined = 0,
  kBdaPolarisationLinearH = 1,
  kBdaPolarisationLinearV = 2,
  kBdaPolarisationCircularL = 3,
  kBdaPolarisationCircularR = 4,
};

// The fields a tune of the network type hands to the receiver; every other
// field is -1. Frequency is always taken (and bandwidth for DVB-T and
// ISDB-T, channel, minor and physical channel for ATSC), even when -1; the
// other fields only when set (symbol rate and orbital position only when
// not negative). Returns false for an unknown network type.
bool SelectTuneFields(int32_t network_type, const TuneParameters &requested, TuneParameters *selected);

// Copies the fields a receiver reports back for the network type from
// `reported` into `params`: modulation for every type but ATSC, the symbol
// rate for DVB-C and DVB-S, inner code rate and polarisation for DVB-S.
// Fields the receiver left at -1 are not copied. Returns the number copied.
int CopyReadBackFields(int32_t network_type, const TuneParameters &reported, TuneParameters *params);

}  // namespace tunewell

#endif
