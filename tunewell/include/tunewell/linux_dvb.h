// Linux DVB backend: /dev/dvb/adapterN/{frontendM,demuxM,dvrM} through the
// kernel's DVB API. The whole transport stream is tapped through the
// demultiplexer (PID 0x2000 to the DVR node); tuning uses DVBv5 properties;
// statistics come from DTV_STAT_* with the older ioctls as fallback.
//
// Device paths do not carry the adapter number, which changes when a device
// is plugged in again: linuxdvb#<hardware id>#<instance>#{...}\a<k>fe<M>,
// where the hardware id is the bus and vendor/product ids, the instance the
// serial number or bus location, k the adapter's rank among the adapters of
// that device and M the frontend number.
#ifndef TUNEWELL_LINUX_DVB_H
#define TUNEWELL_LINUX_DVB_H

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tunewell/capture_source.h"

namespace tunewell {

// Every system call of the backend, so tests can stand in a fake device
// tree. Results follow the kernel: -errno on failure.
class DvbIo {
 public:
  virtual ~DvbIo() = default;
  virtual int Open(const std::string &path, int flags) = 0;
  virtual int Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void *argument) = 0;
  virtual ssize_t Read(int fd, void *buffer, size_t size) = 0;
  // >0 readable, 0 time-out, -errno on failure or a hung-up node.
  virtual int Poll(int fd, int timeout_ms) = 0;
  // Entry names of a directory, without "." and "..".
  virtual std::vector<std::string> ListDirectory(const std::string &path) = 0;
  // Path with every symbolic link resolved; false when it does not exist.
  virtual bool ResolvePath(const std::string &path, std::string *resolved) = 0;
  virtual bool ReadText(const std::string &path, std::string *text) = 0;
  virtual bool Exists(const std::string &path) = 0;
};

// The real system calls.
std::shared_ptr<DvbIo> MakeSystemDvbIo();

// Universal Ku-band LNB by default; frequencies below the C-band limit use
// the C-band oscillator (inverted spectrum).
struct LnbSettings {
  int32_t low_oscillator_khz = 9750000;
  int32_t high_oscillator_khz = 10600000;
  int32_t switch_khz = 11700000;
  int32_t c_band_oscillator_khz = 5150000;
  int32_t c_band_limit_khz = 5000000;
};

struct LinuxDvbOptions {
  std::string dev_root = "/dev/dvb";
  std::string sys_root = "/sys";
  std::shared_ptr<DvbIo> io;  // null: the system's
  LnbSettings lnb;
};

struct DvbProperty {
  uint32_t cmd;
  uint32_t data;
  bool operator==(const DvbProperty &other) const { return cmd == other.cmd && data == other.data; }
};

// ---- Value table: tune record enumerations to the kernel's ----------------
// Each returns false for a value it does not know; the caller then leaves the
// choice to the receiver (AUTO).
bool DvbModulation(int32_t bda_modulation, uint32_t *modulation);
bool DvbCodeRate(int32_t bda_code_rate, uint32_t *fec);
bool DvbGuardInterval(int32_t bda_guard, uint32_t *guard);
bool DvbTransmissionMode(int32_t bda_mode, uint32_t *mode);
bool DvbHierarchy(int32_t bda_alpha, uint32_t *hierarchy);
// And back, for what the receiver reports; -1 when unknown.
int32_t BdaModulationFromDvb(uint32_t modulation);
int32_t BdaCodeRateFromDvb(uint32_t fec);

// Intermediate frequency (kHz), LNB voltage and 22 kHz tone of a satellite
// downlink frequency and polarisation; false when the IF is not positive.
bool SatelliteIf(int32_t frequency_khz, int32_t bda_polarisation, const LnbSettings &lnb, uint32_t *if_khz,
                 uint32_t *voltage, uint32_t *tone);

// The DVBv5 properties of a tune: DTV_CLEAR, the delivery system, the set
// fields (AUTO for enumerations left unset), DTV_TUNE. Empty when the record
// asks for nothing (no frequency). DVB-T goes out as DVB-T2 when the record
// holds a guard interval or mode only DVB-T2 has, or when the frontend's
// `delivery_systems` offer only DVB-T2 (a source whose frontend has both
// tries DVB-T2 itself when DVB-T does not lock); false for an unknown
// network type.
bool BuildDvbProperties(int32_t network_type, const TuneParameters &selected,
                        const std::vector<uint32_t> &delivery_systems, const LnbSettings &lnb,
                        std::vector<DvbProperty> *properties);

// Statistics to percent. Scales are the kernel's FE_SCALE_* values;
// decibel values are in 0.001 dB (dBm for strength). Strength runs from
// -90 dBm (0) to -30 dBm (100); quality from 0 dB carrier-to-noise to
// 15 dB (satellite) or 25 dB (other networks).
int32_t StrengthPercent(uint8_t scale, int64_t value);
int32_t QualityPercent(int32_t network_type, uint8_t scale, int64_t value);
// The older ioctls' 16-bit figures.
int32_t LegacyPercent(uint16_t value);

// Network types a frontend's delivery systems serve.
std::vector<int32_t> NetworkTypesOfDeliverySystems(const std::vector<uint32_t> &delivery_systems);

class LinuxDvbBackend : public CaptureBackend {
 public:
  explicit LinuxDvbBackend(LinuxDvbOptions options = LinuxDvbOptions{});
  const char *Name() const override { return "linuxdvb"; }
  HRESULT ListDevices(std::vector<CaptureDeviceInfo> *devices) override;
  HRESULT CreateSource(const std::string &device_path, std::unique_ptr<CaptureSource> *source) override;

 private:
  LinuxDvbOptions options_;
};

}  // namespace tunewell

#endif
