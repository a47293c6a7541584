// Scripted capture backend for tests: no threads; the test pushes samples,
// sets statistics and presence, and chooses the results of the source's
// operations. The state of each frontend outlives its sources, so a test
// can look at what a graph did after the graph is gone.
#ifndef TUNEWELL_SCRIPTED_CAPTURE_H
#define TUNEWELL_SCRIPTED_CAPTURE_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tunewell/capture_source.h"

namespace tunewell {

struct ScriptedDevice {
  std::string name = "Scripted Tuner";
  std::string hardware_id = "scripted";
  std::string instance = "0";
  int frontends = 1;
  std::vector<int32_t> network_types{kNetworkDvbT};
};

class ScriptedFrontend {
 public:
  // Results the source's operations return.
  HRESULT open_result = S_OK;
  HRESULT start_result = S_OK;
  HRESULT stop_result = S_OK;
  HRESULT tune_result = S_OK;
  HRESULT statistics_result = S_OK;

  // Hands a block to the open, started source's sink; false when none.
  bool Push(const uint8_t *data, int32_t length);
  // Changes presence and tells the sink; untold, only a look at Present()
  // finds out (the watch's next period, or a failed operation).
  void SetPresent(bool present, bool tell_sink = true);
  void SetStatistics(const SignalStatistics &statistics);
  void SetReported(const TuneParameters &reported);

  bool IsOpen();
  bool IsStarted();
  std::vector<TuneParameters> Tunes();
  int Opens();
  int Closes();
  size_t StatisticsReads();

 private:
  friend class ScriptedSource;
  friend class ScriptedBackend;
  std::mutex mutex_;
  std::string name_;
  bool present_ = true;
  SignalStatistics statistics_;
  TuneParameters reported_;
  std::vector<TuneParameters> tunes_;
  CaptureSink *sink_ = nullptr;
  bool started_ = false;
  int opens_ = 0;
  int closes_ = 0;
  size_t statistics_reads_ = 0;
};

class ScriptedBackend : public CaptureBackend {
 public:
  explicit ScriptedBackend(std::string name = "scripted") : name_(std::move(name)) {}
  const char *Name() const override { return name_.c_str(); }
  // Adds a device and returns the paths of its frontends.
  std::vector<std::string> AddDevice(const ScriptedDevice &device);
  // Null for a path that was never added.
  ScriptedFrontend *Frontend(const std::string &device_path);
  HRESULT ListDevices(std::vector<CaptureDeviceInfo> *devices) override;
  HRESULT CreateSource(const std::string &device_path, std::unique_ptr<CaptureSource> *source) override;

 private:
  std::string name_;
  std::mutex mutex_;
  std::vector<CaptureDeviceInfo> devices_;
  std::map<std::string, std::unique_ptr<ScriptedFrontend>> frontends_;
};

}  // namespace tunewell

#endif
