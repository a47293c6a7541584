// Virtual tuner: plays transport-stream files as if a tuner received them.
//
// Devices: each folder named in the environment variable TUNEWELL_VTUNER
// (folders separated by ':') is one device; without the variable, the
// folder "vtuner" in the middleware's data directory. A folder holds one
// file per multiplex, "<frequency in kHz>.ts", and optionally "vtuner.ini":
//
//   [device]
//   name = Virtual DVB-T Tuner        ; friendly name
//   instance = 0                      ; instance id (default: folder index)
//   network_types = DVB-T, DVB-C      ; DVB-T DVB-C DVB-S ATSC ISDB-T
//   frontends = 2                     ; 1..16
//   rate = pcr                        ; pcr | fast | <bits per second>
//   speed = 1.0                       ; multiplies the rate
//   frequency_tolerance = 250         ; kHz between a tune and a file
//   lock_delay = 100                  ; ms from a tune to lock
//   missing = no_signal               ; no_signal | tune_error
//   strength = 80                     ; percent, for every file
//   quality = 100
//   [474000]                          ; one frequency (kHz)
//   strength = 40
//   quality = 60
//   lock = 0                          ; 0: never locks
//
// A tuned, locked frontend delivers the file in blocks of 348 packets, paced
// at the file's rate (from its PCRs), a fixed bit rate, or as fast as the
// consumer drains them without overflowing its queue, and starts again at
// the end of the file.
//
// Frontends are numbered across all devices in listing order (folder
// order, then frontend); tunewell_vtuner_control drives faults by that
// number.
#ifndef TUNEWELL_VIRTUAL_TUNER_H
#define TUNEWELL_VIRTUAL_TUNER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tunewell/capture_source.h"
#include "zemta/pemu_base.h"

PEMU_BEGIN_DECLS

/* Test control of virtual frontends; 0, or 2 for a command it cannot read.
 *   "unplug <fe>"          the frontend disappears; an open one stops for good
 *   "replug <fe>"          it is present again (a new build is needed)
 *   "stall <fe> <ms>"      delivery pauses; the tuner stays locked
 *   "signal <kHz> <strength> <quality>"  signal figures of one frequency;
 *                          strength 0 means no signal at all
 *   "reload"               open frontends read their folder's vtuner.ini again
 *   "reset"                clears every state set by the commands above */
PEMU_API int tunewell_vtuner_control(const char *command);

PEMU_END_DECLS

namespace tunewell {

constexpr int32_t kVtunerPacketsPerBlock = 348;
constexpr int32_t kTsPacketSize = 188;
// The consumer's queue depth at which a "fast" frontend waits.
constexpr int32_t kVtunerFastHighWater = 500;

struct VtunerFrequencySignal {
  int32_t strength = -1;  // -1: the device's figure
  int32_t quality = -1;
  int32_t lock = -1;      // 0 never locks, 1 locks, -1 default (locks)
};

enum class VtunerRateMode { kPcr, kFixed, kFast };

struct VtunerConfig {
  std::string name = "Tunewell Virtual Tuner";
  std::string instance;  // empty: the folder's index
  std::vector<int32_t> network_types{kNetworkDvbT};
  int32_t frontends = 1;
  VtunerRateMode rate_mode = VtunerRateMode::kPcr;
  double bit_rate = 0;  // bits per second, for kFixed
  double speed = 1.0;
  int32_t frequency_tolerance_khz = 250;
  int32_t lock_delay_ms = 100;
  bool missing_is_error = false;
  int32_t strength = 80;
  int32_t quality = 100;
  std::map<int32_t, VtunerFrequencySignal> frequencies;
};

// Reads vtuner.ini text over the defaults in *config. Lines it cannot use
// are skipped and described in *warnings (one per line).
void ParseVtunerConfig(const std::string &text, VtunerConfig *config, std::vector<std::string> *warnings);

// Average byte rate of a transport stream between the first and the last
// PCR of the first PID that carries one; false without two distinct PCRs.
bool EstimateTsByteRate(const uint8_t *data, size_t size, double *bytes_per_second);

// Bit rate used for a file whose PCRs cannot be read.
constexpr double kVtunerDefaultBitRate = 24.0e6;

class VirtualTunerBackend : public CaptureBackend {
 public:
  const char *Name() const override { return "vtuner"; }
  HRESULT ListDevices(std::vector<CaptureDeviceInfo> *devices) override;
  HRESULT CreateSource(const std::string &device_path, std::unique_ptr<CaptureSource> *source) override;

  // The device folders in force: TUNEWELL_VTUNER, else <data dir>/vtuner.
  static std::vector<std::string> DeviceFolders();
};

}  // namespace tunewell

#endif
