// Value table between the tune record's enumerations and the kernel's DVB
// API, the DVBv5 property list of a tune, and statistics scaling.
#include <linux/dvb/frontend.h>

#include <algorithm>

#include "tunewell/linux_dvb.h"

namespace tunewell {

namespace {

// One row of a translation table. The kernel type is a parameter, so a value of the wrong
// enumeration in a table does not compile.
template <typename T>
struct Pair {
  int32_t bda;
  T dvb;
};

// Two tuner values may share one kernel value, so order counts for reading back: the plain 8PSK
// row must stay ahead of the NBC one, or PSK_8 would read back as NBC.
const Pair<fe_modulation> kModulations[] = {
    {kBdaMod16Qam, QAM_16},     {kBdaMod32Qam, QAM_32},   {kBdaMod64Qam, QAM_64},
    {kBdaMod128Qam, QAM_128},   {kBdaMod256Qam, QAM_256}, {kBdaModQpsk, QPSK},
    {kBdaMod8Vsb, VSB_8},       {kBdaMod16Vsb, VSB_16},   {kBdaMod8Psk, PSK_8},
    {kBdaMod16Apsk, APSK_16},   {kBdaMod32Apsk, APSK_32}, {kBdaModNbcQpsk, QPSK},
    {kBdaModNbc8Psk, PSK_8},
};

// Rates 1/4 and 1/3 have no row, so DvbCodeRate returns false for them. NeedsDvbS2 still
// recognises them, and such a tune goes out as DVB-S2 with FEC_AUTO.
const Pair<fe_code_rate> kCodeRates[] = {
    {kBdaRate1_2, FEC_1_2}, {kBdaRate2_3, FEC_2_3}, {kBdaRate3_4, FEC_3_4}, {kBdaRate3_5, FEC_3_5},
    {kBdaRate4_5, FEC_4_5}, {kBdaRate5_6, FEC_5_6}, {kBdaRate7_8, FEC_7_8}, {kBdaRate2_5, FEC_2_5}, {kBdaRate6_7, FEC_6_7}, {kBdaRate8_9, FEC_8_9},
    {kBdaRate9_10, FEC_9_10},
};

const Pair<fe_guard_interval> kGuards[] = {
    {kBdaGuard1_32, GUARD_INTERVAL_1_32},   {kBdaGuard1_16, GUARD_INTERVAL_1_16},
    {kBdaGuard1_8, GUARD_INTERVAL_1_8},     {kBdaGuard1_4, GUARD_INTERVAL_1_4},
    {kBdaGuard1_128, GUARD_INTERVAL_1_128}, {kBdaGuard19_128, GUARD_INTERVAL_19_128},
    {kBdaGuard19_256, GUARD_INTERVAL_19_256},
};

const Pair<fe_transmit_mode> kModes[] = {
    {kBdaXmit2K, TRANSMISSION_MODE_2K},   {kBdaXmit8K, TRANSMISSION_MODE_8K},
    {kBdaXmit4K, TRANSMISSION_MODE_4K},   {kBdaXmit1K, TRANSMISSION_MODE_1K},
    {kBdaXmit16K, TRANSMISSION_MODE_16K}, {kBdaXmit32K, TRANSMISSION_MODE_32K},
};

const Pair<fe_hierarchy> kHierarchies[] = {
    {kBdaHalpha1, HIERARCHY_1},
    {kBdaHalpha2, HIERARCHY_2},
    {kBdaHalpha4, HIERARCHY_4},
};

template <typename T, size_t N>
bool ToDvb(const Pair<T> (&table)[N], int32_t bda, uint32_t *dvb) {
  for (const Pair<T> &pair : table) {
    if (pair.bda == bda) {
      *dvb = static_cast<uint32_t>(pair.dvb);
      return true;
    }
  }
  // With no match *dvb is left untouched; callers that put a default there beforehand keep it.
  return false;
}

// First entry wins, so QPSK reads back as plain QPSK.
template <typename T, size_t N>
int32_t ToBda(const Pair<T> (&table)[N], uint32_t dvb) {
  for (const Pair<T> &pair : table) {
    if (static_cast<uint32_t>(pair.dvb) == dvb) return pair.bda;
  }
  return kNotSet;
}

bool Supports(const std::vector<uint32_t> &systems, uint32_t system) {
  return std::find(systems.begin(), systems.end(), system) != systems.end();
}

// Both an unset value and one the table lacks end as the automatic setting, so an unknown value
// does not fail the tune.
uint32_t Enumerated(bool (*map)(int32_t, uint32_t *), int32_t value, uint32_t automatic) {
  uint32_t mapped = automatic;
  if (value != kNotSet && map(value, &mapped)) return mapped;
  return automatic;
}

// Settings that only the second-generation satellite system carries.
bool NeedsDvbS2(const TuneParameters &p) {
  switch (p.modulation) {
    case kBdaMod8Psk:
    case kBdaMod16Apsk:
    case kBdaMod32Apsk:
    case kBdaModNbcQpsk:
    case kBdaModNbc8Psk:
      return true;
    default:
      break;
  }
  // Either setting is enough: QPSK at rate 3/5 passes the first switch but is still
  // second-generation because of its rate.
  switch (p.inner_fec_rate) {
    case kBdaRate3_5:
    case kBdaRate9_10:
    case kBdaRate1_4:
    case kBdaRate1_3:
    case kBdaRate2_5:
    case kBdaRate8_9:
      return true;
    default:
      return false;
  }
}

// Guard intervals and modes that only the second-generation terrestrial
// system has.
bool NeedsDvbT2(const TuneParameters &p) {
  return p.guard_interval == kBdaGuard1_128 || p.guard_interval == kBdaGuard19_128 ||
         p.guard_interval == kBdaGuard19_256 || p.transmission_mode == kBdaXmit1K ||
         p.transmission_mode == kBdaXmit16K || p.transmission_mode == kBdaXmit32K;
}

// The conversion to unsigned comes before the multiplication. In int, anything above 2,147,483 kHz
// would overflow; unsigned holds up to 4,294,967 kHz.
uint32_t Khz(int32_t khz) { return static_cast<uint32_t>(khz) * 1000u; }

void AddTerrestrial(const TuneParameters &p, uint32_t system, std::vector<DvbProperty> *out) {
  out->push_back({DTV_DELIVERY_SYSTEM, system});
  out->push_back({DTV_FREQUENCY, Khz(p.frequency)});
  // Bandwidth is in MHz and the kernel wants Hz, so 8 becomes 8,000,000. An unset value sends no
  // property at all.
  if (p.bandwidth > 0) out->push_back({DTV_BANDWIDTH_HZ, static_cast<uint32_t>(p.bandwidth) * 1000000u});
  out->push_back({DTV_MODULATION, Enumerated(DvbModulation, p.modulation, QAM_AUTO)});
  out->push_back({DTV_CODE_RATE_HP, Enumerated(DvbCodeRate, p.inner_fec_rate, FEC_AUTO)});
  out->push_back({DTV_CODE_RATE_LP, Enumerated(DvbCodeRate, p.lp_inner_fec_rate, FEC_AUTO)});
  out->push_back({DTV_GUARD_INTERVAL, Enumerated(DvbGuardInterval, p.guard_interval, GUARD_INTERVAL_AUTO)});
  out->push_back(
      {DTV_TRANSMISSION_MODE, Enumerated(DvbTransmissionMode, p.transmission_mode, TRANSMISSION_MODE_AUTO)});
  out->push_back({DTV_HIERARCHY, Enumerated(DvbHierarchy, p.hierarchy_alpha, HIERARCHY_AUTO)});
}

}  // namespace

// These wrappers hide the tables' differing types behind one signature, which is what lets
// Enumerated take them as a function pointer.
bool DvbModulation(int32_t bda, uint32_t *dvb) { return ToDvb(kModulations, bda, dvb); }
bool DvbCodeRate(int32_t bda, uint32_t *dvb) { return ToDvb(kCodeRates, bda, dvb); }
bool DvbGuardInterval(int32_t bda, uint32_t *dvb) { return ToDvb(kGuards, bda, dvb); }
bool DvbTransmissionMode(int32_t bda, uint32_t *dvb) { return ToDvb(kModes, bda, dvb); }
bool DvbHierarchy(int32_t bda, uint32_t *dvb) { return ToDvb(kHierarchies, bda, dvb); }
int32_t BdaModulationFromDvb(uint32_t dvb) { return ToBda(kModulations, dvb); }
int32_t BdaCodeRateFromDvb(uint32_t dvb) { return ToBda(kCodeRates, dvb); }

bool SatelliteIf(int32_t frequency_khz, int32_t polarisation, const LnbSettings &lnb, uint32_t *if_khz,
                 uint32_t *voltage, uint32_t *tone) {
  // The subtractions are done in 64 bits, so odd frequencies or oscillator settings cannot
  // overflow before the range check.
  int64_t intermediate;
  bool high_band = false;
  if (frequency_khz < lnb.c_band_limit_khz) {
    // In this band the oscillator lies above the signal, so the subtraction is reversed: 5,150,000
    // - 4,000,000 gives 1,150,000 kHz. high_band stays false, so the tone is off.
    intermediate = int64_t{lnb.c_band_oscillator_khz} - frequency_khz;
  } else {
    // With oscillators at 9,750,000 and 10,600,000 and the switch at 11,700,000, a signal at
    // 12,000,000 takes the high one: 1,400,000 kHz with the tone on.
    high_band = frequency_khz >= lnb.switch_khz;
    intermediate = int64_t{frequency_khz} - (high_band ? lnb.high_oscillator_khz : lnb.low_oscillator_khz);
  }
  // A frequency that does not fit the LNB settings is refused before any output is written.
  if (intermediate <= 0 || intermediate > INT32_MAX) return false;
  *if_khz = static_cast<uint32_t>(intermediate);
  // Horizontal and left-hand circular take 18 V; vertical, right-hand and
  // an unset polarisation take 13 V, which also powers the LNB.
  bool eighteen = polarisation == kBdaPolarisationLinearH || polarisation == kBdaPolarisationCircularL;
  *voltage = eighteen ? SEC_VOLTAGE_18 : SEC_VOLTAGE_13;
  *tone = high_band ? SEC_TONE_ON : SEC_TONE_OFF;
  return true;
}

bool BuildDvbProperties(int32_t network_type, const TuneParameters &p, const std::vector<uint32_t> &systems,
                        const LnbSettings &lnb, std::vector<DvbProperty> *out) {
  out->clear();
  if (!IsKnownNetworkType(network_type)) return false;
  // No frequency means nothing to tune, which is not an error: the result is true with an empty
  // list, and callers must expect that. False means an unknown network or an impossible satellite
  // frequency.
  if (p.frequency == kNotSet || p.frequency <= 0) return true;
  // The order of the list is part of its meaning: DTV_CLEAR first wipes what an earlier tune left
  // in the frontend, and DTV_TUNE last makes the kernel act on the collected properties.
  out->push_back({DTV_CLEAR, 0});
  switch (network_type) {
    case kNetworkDvbT: {
      // DVB-T2 is chosen when a setting demands it or when the frontend offers T2 but not T. A
      // frontend with both gets plain DVB-T for ordinary settings, as does an empty system list.
      bool t2 = NeedsDvbT2(p) || (!Supports(systems, SYS_DVBT) && Supports(systems, SYS_DVBT2));
      AddTerrestrial(p, t2 ? SYS_DVBT2 : SYS_DVBT, out);
      break;
    }
    case kNetworkIsdbT:
      out->push_back({DTV_DELIVERY_SYSTEM, SYS_ISDBT});
      out->push_back({DTV_FREQUENCY, Khz(p.frequency)});
      if (p.bandwidth > 0) out->push_back({DTV_BANDWIDTH_HZ, static_cast<uint32_t>(p.bandwidth) * 1000000u});
      break;
    case kNetworkDvbC:
      out->push_back({DTV_DELIVERY_SYSTEM, SYS_DVBC_ANNEX_A});
      out->push_back({DTV_FREQUENCY, Khz(p.frequency)});
      // Symbol rates come in thousands per second: 6900 becomes 6,900,000.
      if (p.symbol_rate > 0) out->push_back({DTV_SYMBOL_RATE, static_cast<uint32_t>(p.symbol_rate) * 1000u});
      out->push_back({DTV_MODULATION, Enumerated(DvbModulation, p.modulation, QAM_AUTO)});
      // The inner code rate in the record is not used for cable; the frontend finds it.
      out->push_back({DTV_INNER_FEC, FEC_AUTO});
      break;
    case kNetworkDvbS: {
      uint32_t if_khz = 0, voltage = 0, tone = 0;
      if (!SatelliteIf(p.frequency, p.polarisation, lnb, &if_khz, &voltage, &tone)) {
        // DTV_CLEAR is already in the list, so it is emptied again to leave no partial sequence
        // behind a false result.
        out->clear();
        return false;
      }
      bool s2 = NeedsDvbS2(p);
      out->push_back({DTV_DELIVERY_SYSTEM, s2 ? static_cast<uint32_t>(SYS_DVBS2) : static_cast<uint32_t>(SYS_DVBS)});
      // Satellite frequencies go to the kernel in kHz, and as the intermediate frequency; the
      // other systems here use Hz.
      out->push_back({DTV_FREQUENCY, if_khz});
      if (p.symbol_rate > 0) out->push_back({DTV_SYMBOL_RATE, static_cast<uint32_t>(p.symbol_rate) * 1000u});
      // An unset modulation falls back by system: rate 9/10 alone selects DVB-S2 and so PSK_8,
      // while a plain DVB-S tune gets QPSK.
      out->push_back({DTV_MODULATION, Enumerated(DvbModulation, p.modulation, s2 ? PSK_8 : QPSK)});
      out->push_back({DTV_INNER_FEC, Enumerated(DvbCodeRate, p.inner_fec_rate, FEC_AUTO)});
      if (s2) {
        out->push_back({DTV_PILOT, PILOT_AUTO});
        out->push_back({DTV_ROLLOFF, ROLLOFF_AUTO});
      }
      out->push_back({DTV_VOLTAGE, voltage});
      out->push_back({DTV_TONE, tone});
      break;
    }
    case kNetworkAtsc: {
      uint32_t modulation = VSB_8;
      // 64 and 256 QAM mark a cable channel. The call may also write another value into
      // modulation, such as PSK_8, which is why the test for the two follows.
      bool cable = p.modulation != kNotSet && DvbModulation(p.modulation, &modulation) &&
                   (modulation == QAM_64 || modulation == QAM_256);
      out->push_back({DTV_DELIVERY_SYSTEM, cable ? static_cast<uint32_t>(SYS_DVBC_ANNEX_B)
                                                 : static_cast<uint32_t>(SYS_ATSC)});
      out->push_back({DTV_FREQUENCY, Khz(p.frequency)});
      // Whatever is not cable is sent as VSB_8, not as the mapped value, which could be one ATSC
      // does not use here.
      out->push_back({DTV_MODULATION, cable ? modulation : static_cast<uint32_t>(VSB_8)});
      break;
    }
  }
  out->push_back({DTV_INVERSION, INVERSION_AUTO});
  out->push_back({DTV_TUNE, 0});
  return true;
}

namespace {

// Takes 64 bits and clamps before narrowing, so readings beyond the scale end at 0 or 100 and do
// not wrap.
int32_t Clamped(int64_t percent) { return static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100)); }

}  // namespace

int32_t StrengthPercent(uint8_t scale, int64_t value) {
  switch (scale) {
    case FE_SCALE_RELATIVE:
      return Clamped(value * 100 / 65535);
    case FE_SCALE_DECIBEL:
      // Decibel values come in thousandths, and -90 dBm to -30 dBm is spread over 0 to 100: -60000
      // gives 30000 * 100 / 60000 = 50.
      return Clamped((value + 90000) * 100 / 60000);
    default:
      return 0;
  }
}

int32_t QualityPercent(int32_t network_type, uint8_t scale, int64_t value) {
  switch (scale) {
    case FE_SCALE_RELATIVE:
      return Clamped(value * 100 / 65535);
    case FE_SCALE_DECIBEL: {
      // Full quality is 15 dB for satellite and 25 dB for the rest, so a reading of 12000 gives 80
      // on DVB-S but 48 elsewhere.
      int64_t full_scale = network_type == kNetworkDvbS ? 15000 : 25000;
      return Clamped(value * 100 / full_scale);
    }
    default:
      return 0;
  }
}

// The largest product, 65535 * 100, fits easily in 32 bits, so the result stays within 0 to 100
// without clamping; 32768 gives 50.
int32_t LegacyPercent(uint16_t value) { return static_cast<int32_t>(uint32_t{value} * 100u / 65535u); }

std::vector<int32_t> NetworkTypesOfDeliverySystems(const std::vector<uint32_t> &systems) {
  std::vector<int32_t> types;
  // Several delivery systems can mean one network type: SYS_DVBT and SYS_DVBT2 together add
  // kNetworkDvbT once.
  auto add = [&types](int32_t type) {
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  };
  for (uint32_t system : systems) {
    switch (system) {
      case SYS_DVBT:
      case SYS_DVBT2:
        add(kNetworkDvbT);
        break;
      case SYS_DVBC_ANNEX_A:
      case SYS_DVBC_ANNEX_C:
        add(kNetworkDvbC);
        break;
      case SYS_DVBS:
      case SYS_DVBS2:
        add(kNetworkDvbS);
        break;
      case SYS_ATSC:
      case SYS_DVBC_ANNEX_B:
        add(kNetworkAtsc);
        break;
      case SYS_ISDBT:
        add(kNetworkIsdbT);
        break;
      default:
        break;
    }
  }
  // Sorted by value, so the result does not depend on the order in which the systems were listed.
  std::sort(types.begin(), types.end());
  return types;
}

}  // namespace tunewell
