// Capture sources: what a tuner backend offers the capture graph (open,
// start, stop, close, tune, signal statistics, read-back of the tuning,
// presence), and the registry that lists devices of every backend and
// creates a source for a device path.
//
// Device paths have the form
//   <backend>#<hardware id>#<instance>#{71985f48-1ca1-11d3-9cc8-00c04f7971e0}\<frontend>
// so that the tuner plug-in derives the device base (all before the "#"
// that precedes the category GUID) and the instance id (after the base's
// last "#") the same way for every backend. Frontends of one device share
// the base and differ in the text after the GUID.
#ifndef TUNEWELL_CAPTURE_SOURCE_H
#define TUNEWELL_CAPTURE_SOURCE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tunewell/capture_status.h"
#include "tunewell/tuning.h"

namespace tunewell {

// Category GUID of network tuners, spelt as device paths spell it.
extern const char kTunerCategoryGuid[];

struct CaptureDeviceInfo {
  std::string friendly_name;
  std::string device_path;
  std::vector<int32_t> network_types;  // NetworkType codes
};

// Joins the parts; '#', '\\' and '/' inside a part become '_' so the path
// always splits back the same way.
std::string MakeDevicePath(const std::string &backend, const std::string &hardware_id,
                           const std::string &instance, const std::string &frontend);
// Text before the first '#'; empty when there is none.
std::string DevicePathBackend(const std::string &device_path);
// Text after the "\" that follows the category GUID; empty when absent.
std::string DevicePathFrontend(const std::string &device_path);
// The tuner plug-in's derivation: base = the path up to the '#' before the
// category GUID (searched in lower case), instance = the text after the
// base's last '#', emptied when it contains '&'. False (both empty) when
// the path holds no category GUID.
bool SplitDevicePath(const std::string &device_path, std::string *base, std::string *instance);

struct SignalStatistics {
  int32_t locked = 0;
  int32_t present = 0;
  int32_t strength = 0;  // percent
  int32_t quality = 0;   // percent
  // 1 once the source's search for a signal is over: an absent signal
  // stays absent on this tune, so waiting for a lock is pointless.
  int32_t settled = 0;
};

// Receives what a running source delivers. Calls come from the source's
// own thread (or, for the scripted backend, from the test).
class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  // One block of transport-stream bytes in arrival order; the bytes are the
  // source's and stay valid only during the call.
  virtual void OnSamples(const uint8_t *data, int32_t length) = 0;
  // Presence may have changed: the sink asks Present() on its own thread.
  virtual void OnDeviceChange() = 0;
  // Blocks delivered and not yet taken; a source that can pace itself (a
  // file played as fast as it is drained) waits while this is high.
  virtual int32_t QueuedSamples() = 0;
  // Called by Tune at the one point where no byte of the old multiplex will
  // be delivered any more and none of the new one has been: blocks before
  // it belong to the old multiplex, blocks after it to the new one.
  virtual void OnRetune() {}
};

// One frontend of a device. Open, Start, Stop, Close, Tune and
// GetTuningParameters are called by one thread at a time (the tuner
// plug-in serialises them); GetSignalStatistics and Present may be called
// from other threads as well. Tune returns only when no byte received
// before it will be delivered any more. A Tune whose frequency is -1 asks
// for nothing and succeeds, even before Open.
class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  virtual HRESULT Open(CaptureSink *sink) = 0;
  virtual std::string FriendlyName() const = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual void Close() = 0;
  // `selected` holds only the fields the network type uses (SelectTuneFields).
  virtual HRESULT Tune(int32_t network_type, const TuneParameters &selected) = 0;
  virtual HRESULT GetSignalStatistics(SignalStatistics *statistics) = 0;
  // Fills what the receiver settled on (modulation, symbol rate, inner code
  // rate, polarisation); fields it cannot tell stay -1.
  virtual HRESULT GetTuningParameters(TuneParameters *reported) = 0;
  virtual bool Present() = 0;
  // True when the source calls its sink's OnDeviceChange for every loss
  // and return, so that nobody needs to poll Present().
  virtual bool TellsPresenceChanges() const { return false; }
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  // The first part of this backend's device paths.
  virtual const char *Name() const = 0;
  virtual HRESULT ListDevices(std::vector<CaptureDeviceInfo> *devices) = 0;
  // A source for one listed device path; not opened yet.
  virtual HRESULT CreateSource(const std::string &device_path, std::unique_ptr<CaptureSource> *source) = 0;
};

// Process-wide list of backends. The virtual tuner and the Linux DVB
// backend are registered on first use; tests add their own.
class CaptureRegistry {
 public:
  static CaptureRegistry &Instance();

  // Replaces a backend of the same name.
  void Register(std::shared_ptr<CaptureBackend> backend);
  void Unregister(const std::string &name);
  std::shared_ptr<CaptureBackend> Find(const std::string &name);
  // Devices of every backend, in registration order. Backends that fail
  // to list are left out.
  HRESULT ListDevices(std::vector<CaptureDeviceInfo> *devices);
  // E_INVALIDARG when no backend owns the path's prefix.
  HRESULT CreateSource(const std::string &device_path, std::unique_ptr<CaptureSource> *source);

  // The middleware's data directory (the virtual tuner looks for "vtuner" in it).
  void SetDataDirectory(const std::string &directory);
  std::string DataDirectory();

 private:
  CaptureRegistry();
  std::mutex mutex_;
  std::vector<std::shared_ptr<CaptureBackend>> backends_;
  std::string data_directory_;
};

}  // namespace tunewell

#endif
