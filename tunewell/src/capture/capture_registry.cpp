// Device paths and the process-wide registry of capture backends.
#include <algorithm>
#include <cctype>

#include "tunewell/capture_source.h"
#include "tunewell/linux_dvb.h"
#include "tunewell/virtual_tuner.h"

namespace tunewell {

// Kept in lower case because the searches below lower the path before looking for it. It is an
// array and not a pointer, so sizeof can give its length.
const char kTunerCategoryGuid[] = "{71985f48-1ca1-11d3-9cc8-00c04f7971e0}";

namespace {

// Replaces the characters that separate the parts of a path, so a part cannot add a separator of
// its own: "a/b#c" becomes "a_b_c".
std::string CleanPart(const std::string &part) {
  std::string clean = part;
  for (char &c : clean) {
    if (c == '#' || c == '\\' || c == '/') c = '_';
  }
  return clean;
}

std::string Lowered(const std::string &text) {
  std::string lower = text;
  // The cast matters, as tolower is undefined for negative char values. The length does not
  // change, so positions found in the lowered text also fit the original.
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

// The parts "x", "a/b", "0" and "1" give x#a_b#0#, then the category GUID, then \1. The split
// functions below rely on this layout.
std::string MakeDevicePath(const std::string &backend, const std::string &hardware_id,
                           const std::string &instance, const std::string &frontend) {
  return CleanPart(backend) + "#" + CleanPart(hardware_id) + "#" + CleanPart(instance) + "#" +
         kTunerCategoryGuid + "\\" + CleanPart(frontend);
}

std::string DevicePathBackend(const std::string &device_path) {
  size_t hash = device_path.find('#');
  return hash == std::string::npos ? std::string() : device_path.substr(0, hash);
}

std::string DevicePathFrontend(const std::string &device_path) {
  size_t guid = Lowered(device_path).find(kTunerCategoryGuid);
  if (guid == std::string::npos) return std::string();
  // sizeof counts the terminating null, hence the minus one; the position is that of the backslash
  // after the GUID.
  size_t after = guid + sizeof kTunerCategoryGuid - 1;
  if (after >= device_path.size() || device_path[after] != '\\') return std::string();
  return device_path.substr(after + 1);
}

bool SplitDevicePath(const std::string &device_path, std::string *base, std::string *instance) {
  base->clear();
  instance->clear();
  // For x#a_b#0#{GUID}\1 the base becomes x#a_b#0 and the instance 0. A path with no GUID, or no
  // '#' right before it, returns false with both outputs empty.
  size_t guid = Lowered(device_path).find(kTunerCategoryGuid);
  if (guid == std::string::npos || guid == 0 || device_path[guid - 1] != '#') return false;
  *base = device_path.substr(0, guid - 1);
  size_t last_hash = base->rfind('#');
  *instance = last_hash == std::string::npos ? *base : base->substr(last_hash + 1);
  // An instance containing '&' is reported as empty, yet the split still succeeds and the base
  // keeps the full text.
  if (instance->find('&') != std::string::npos) instance->clear();
  return true;
}

CaptureRegistry::CaptureRegistry() {
  backends_.push_back(std::make_shared<VirtualTunerBackend>());
  backends_.push_back(std::make_shared<LinuxDvbBackend>());
}

CaptureRegistry &CaptureRegistry::Instance() {
  // Since it is not deleted, objects destroyed during process exit can still use it.
  static CaptureRegistry *registry = new CaptureRegistry;  // lives until the process ends
  return *registry;
}

void CaptureRegistry::Register(std::shared_ptr<CaptureBackend> backend) {
  if (!backend) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // A backend with a known name replaces the old one in its place, so names stay unique and the
  // listing order holds.
  for (auto &existing : backends_) {
    if (std::string(existing->Name()) == backend->Name()) {
      existing = std::move(backend);
      return;
    }
  }
  backends_.push_back(std::move(backend));
}

void CaptureRegistry::Unregister(const std::string &name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A source or caller still holding the shared pointer keeps the backend alive; an unknown name
  // changes nothing.
  backends_.erase(std::remove_if(backends_.begin(), backends_.end(),
                                 [&name](const std::shared_ptr<CaptureBackend> &backend) {
                                   return name == backend->Name();
                                 }),
                  backends_.end());
}

std::shared_ptr<CaptureBackend> CaptureRegistry::Find(const std::string &name) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto &backend : backends_) {
    if (name == backend->Name()) return backend;
  }
  return nullptr;
}

HRESULT CaptureRegistry::ListDevices(std::vector<CaptureDeviceInfo> *devices) {
  if (!devices) return E_INVALIDARG;
  devices->clear();
  std::vector<std::shared_ptr<CaptureBackend>> backends;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The list is copied so the backends are called without the lock: a slow device scan then
    // holds up nobody, and a backend may call the registry without deadlock.
    backends = backends_;
  }
  for (const auto &backend : backends) {
    std::vector<CaptureDeviceInfo> found;
    // One failing backend does not hide the devices of the others; the call as a whole still
    // succeeds.
    if (Failed(backend->ListDevices(&found))) continue;
    devices->insert(devices->end(), found.begin(), found.end());
  }
  return S_OK;
}

HRESULT CaptureRegistry::CreateSource(const std::string &device_path, std::unique_ptr<CaptureSource> *source) {
  if (!source) return E_INVALIDARG;
  // Emptied first, so the caller holds no old source when the lookup fails.
  source->reset();
  std::shared_ptr<CaptureBackend> backend = Find(DevicePathBackend(device_path));
  if (!backend) return E_INVALIDARG;
  return backend->CreateSource(device_path, source);
}

void CaptureRegistry::SetDataDirectory(const std::string &directory) {
  std::lock_guard<std::mutex> lock(mutex_);
  data_directory_ = directory;
}

std::string CaptureRegistry::DataDirectory() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_directory_;
}

}  // namespace tunewell
