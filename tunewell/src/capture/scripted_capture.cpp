// Scripted capture backend: sources whose every move the test decides.
#include "tunewell/scripted_capture.h"

namespace tunewell {

// Lets a test stand in for tuner hardware: what a source returns and records lives in a
// ScriptedFrontend that the backend owns, and the source is a thin handle on it. The test sets
// results, presence and statistics there, pushes blocks, and reads back the tunes and counts.
// Samples reach the sink only while a source is open and after a successful Start. The sink is
// called with the frontend's mutex held, so it must not call back into a method that takes it.
class ScriptedSource : public CaptureSource {
 public:
  explicit ScriptedSource(ScriptedFrontend *frontend) : frontend_(frontend) {}
  ~ScriptedSource() override { Close(); }

  HRESULT Open(CaptureSink *sink) override {
    std::lock_guard<std::mutex> lock(frontend_->mutex_);
    // The scripted failure comes before the presence check, and neither refusal counts as an open.
    if (Failed(frontend_->open_result)) return frontend_->open_result;
    if (!frontend_->present_) return E_FAIL;
    frontend_->sink_ = sink;
    ++frontend_->opens_;
    open_ = true;
    return S_OK;
  }

  std::string FriendlyName() const override { return frontend_->name_; }

  HRESULT Start() override {
    std::lock_guard<std::mutex> lock(frontend_->mutex_);
    if (!open_) return E_FAIL;
    if (Succeeded(frontend_->start_result)) frontend_->started_ = true;
    return frontend_->start_result;
  }

  HRESULT Stop() override {
    std::lock_guard<std::mutex> lock(frontend_->mutex_);
    // A scripted stop failure leaves the frontend started, so Push goes on delivering.
    if (Succeeded(frontend_->stop_result)) frontend_->started_ = false;
    return frontend_->stop_result;
  }

  void Close() override {
    std::lock_guard<std::mutex> lock(frontend_->mutex_);
    // The destructor closes too; this check keeps one open from being counted as two closes.
    if (!open_) return;
    open_ = false;
    frontend_->started_ = false;
    frontend_->sink_ = nullptr;
    ++frontend_->closes_;
  }

  HRESULT Tune(int32_t, const TuneParameters &selected) override {
    std::lock_guard<std::mutex> lock(frontend_->mutex_);
    // Recorded even when tune_result is a failure, and OnRetune is sent in that case as well.
    frontend_->tunes_.push_back(selected);
    if (frontend_->sink_) frontend_->sink_->OnRetune();
    return frontend_->tune_result;
  }

  HRESULT GetSignalStatistics(SignalStatistics *statistics) override {
    std::lock_guard<std::mutex> lock(frontend_->mutex_);
    ++frontend_->statistics_reads_;
    // On a scripted failure *statistics is left as it was, though the read is counted.
    if (Succeeded(frontend_->statistics_result)) *statistics = frontend_->statistics_;
    return frontend_->statistics_result;
  }

  HRESULT GetTuningParameters(TuneParameters *reported) override {
    std::lock_guard<std::mutex> lock(frontend_->mutex_);
    *reported = frontend_->reported_;
    return S_OK;
  }

  bool Present() override {
    std::lock_guard<std::mutex> lock(frontend_->mutex_);
    return frontend_->present_;
  }

 private:
  ScriptedFrontend *frontend_;
  bool open_ = false;
};

// False tells the test that the block was dropped because no sink is set or the frontend is not
// started.
bool ScriptedFrontend::Push(const uint8_t *data, int32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!sink_ || !started_) return false;
  sink_->OnSamples(data, length);
  return true;
}

// With tell_sink false the change is silent, and a source shows it only when asked through
// Present.
void ScriptedFrontend::SetPresent(bool present, bool tell_sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  present_ = present;
  if (sink_ && tell_sink) sink_->OnDeviceChange();
}

void ScriptedFrontend::SetStatistics(const SignalStatistics &statistics) {
  std::lock_guard<std::mutex> lock(mutex_);
  statistics_ = statistics;
}

void ScriptedFrontend::SetReported(const TuneParameters &reported) {
  std::lock_guard<std::mutex> lock(mutex_);
  reported_ = reported;
}

bool ScriptedFrontend::IsOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sink_ != nullptr;
}

bool ScriptedFrontend::IsStarted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

std::vector<TuneParameters> ScriptedFrontend::Tunes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tunes_;
}

int ScriptedFrontend::Opens() {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

int ScriptedFrontend::Closes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closes_;
}

size_t ScriptedFrontend::StatisticsReads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return statistics_reads_;
}

std::vector<std::string> ScriptedBackend::AddDevice(const ScriptedDevice &device) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> paths;
  for (int frontend = 0; frontend < device.frontends; ++frontend) {
    // Two frontends give the suffixes fe0 and fe1, each with its own path and state.
    std::string path = MakeDevicePath(name_, device.hardware_id, device.instance, "fe" + std::to_string(frontend));
    auto state = std::make_unique<ScriptedFrontend>();
    state->name_ = device.name;
    frontends_[path] = std::move(state);
    devices_.push_back(CaptureDeviceInfo{device.name, path, device.network_types});
    paths.push_back(path);
  }
  return paths;
}

ScriptedFrontend *ScriptedBackend::Frontend(const std::string &device_path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = frontends_.find(device_path);
  // The backend keeps ownership; a source holds this raw pointer and must not outlive the entry.
  return it == frontends_.end() ? nullptr : it->second.get();
}

HRESULT ScriptedBackend::ListDevices(std::vector<CaptureDeviceInfo> *devices) {
  std::lock_guard<std::mutex> lock(mutex_);
  *devices = devices_;
  return S_OK;
}

HRESULT ScriptedBackend::CreateSource(const std::string &device_path, std::unique_ptr<CaptureSource> *source) {
  // Frontend takes mutex_ itself, so the lock must not be held here.
  ScriptedFrontend *frontend = Frontend(device_path);
  if (!frontend) return E_FAIL;
  *source = std::make_unique<ScriptedSource>(frontend);
  return S_OK;
}

}  // namespace tunewell
