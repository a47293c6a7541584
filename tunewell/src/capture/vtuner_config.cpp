// vtuner.ini reading and the PCR-based rate estimate of a transport stream.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "tunewell/virtual_tuner.h"

namespace tunewell {

namespace {

// Reads the vtuner.ini settings of a virtual device and estimates the byte rate of a transport
// stream from its clock stamps. The reader takes one line at a time and remembers the current
// section, which decides where a key goes. Bad values add a warning and leave the earlier setting,
// so parsing goes on to the end. The estimate finds the packet grid, then compares the first and
// last clock values of one PID.
std::string Trimmed(const std::string &text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string Lowered(std::string text) {
  // The cast matters: passing a negative char to tolower is undefined.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Uppered(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Whole text must be a decimal integer within [low, high].
bool ReadInt(const std::string &text, int64_t low, int64_t high, int64_t *value) {
  if (text.empty()) return false;
  // strtoll reports overflow only through errno and does not clear it on success, so an old error
  // would otherwise be taken for a new one.
  errno = 0;
  char *end = nullptr;
  long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

bool ReadPositiveDouble(const std::string &text, double *value) {
  if (text.empty()) return false;
  errno = 0;
  char *end = nullptr;
  double parsed = std::strtod(text.c_str(), &end);
  // Written as a negated comparison so that NaN is refused too; the upper limit refuses infinity.
  if (errno != 0 || *end != '\0' || !(parsed > 0) || parsed > 1e12) return false;
  *value = parsed;
  return true;
}

// All or nothing: one unknown name rejects the whole list and the previous types stay. Empty items
// are skipped, so "DVB-T,,ATSC" gives two types.
bool ReadNetworkTypes(const std::string &text, std::vector<int32_t> *types) {
  std::vector<int32_t> found;
  std::string token;
  std::istringstream stream(text);
  while (std::getline(stream, token, ',')) {
    token = Trimmed(token);
    if (token.empty()) continue;
    int32_t type = NetworkTypeFromName(Uppered(token).c_str());
    if (type == 0) return false;
    found.push_back(type);
  }
  if (found.empty()) return false;
  *types = found;
  return true;
}

// Holds the position between lines: frequency_ above 0 sends keys to that frequency,
// in_unknown_section_ drops them, and otherwise they set the device. Keys before the first section
// therefore count as device keys.
class ConfigReader {
 public:
  ConfigReader(VtunerConfig *config, std::vector<std::string> *warnings)
      : config_(config), warnings_(warnings) {}

  void Line(int number, const std::string &raw) {
    number_ = number;
    // Whole-line comments start with ';' or '#'; a trailing one with " ;".
    std::string line = Trimmed(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') return;
    size_t comment = line.find_first_of(";");
    // Only a semicolon after white space starts a comment: "name=A;B ; note" keeps "name=A;B".
    // Reading the character before it is in range, because a line that begins with ';' has already
    // returned.
    while (comment != std::string::npos && !std::isspace(static_cast<unsigned char>(line[comment - 1]))) {
      comment = line.find(';', comment + 1);
    }
    if (comment != std::string::npos) line = Trimmed(line.substr(0, comment));
    if (line.front() == '[') {
      Section(line);
      return;
    }
    size_t equals = line.find('=');
    if (equals == std::string::npos) return Warn("no '=' in line");
    std::string key = Lowered(Trimmed(line.substr(0, equals)));
    std::string value = Trimmed(line.substr(equals + 1));
    if (frequency_ > 0) return FrequencyKey(key, value);
    // Dropped without a warning, since the section name itself has already caused one.
    if (in_unknown_section_) return;
    DeviceKey(key, value);
  }

 private:
  void Section(const std::string &line) {
    // Both markers are cleared first, so no section inherits the state of the one before.
    frequency_ = -1;
    in_unknown_section_ = false;
    if (line.back() != ']') return Warn("unclosed section name");
    std::string name = Lowered(Trimmed(line.substr(1, line.size() - 2)));
    if (name == "device") return;
    int64_t khz = 0;
    if (ReadInt(name, 1, INT32_MAX, &khz)) {
      frequency_ = static_cast<int32_t>(khz);
      // Creates the entry even when no keys follow. A repeated section adds to the same entry.
      config_->frequencies[frequency_];
      return;
    }
    in_unknown_section_ = true;
    Warn("unknown section [" + name + "]");
  }

  void DeviceKey(const std::string &key, const std::string &value) {
    int64_t number = 0;
    if (key == "name") {
      if (value.empty()) return Warn("empty name");
      config_->name = value;
    } else if (key == "instance") {
      // May be empty; the device then uses its position in the folder list.
      config_->instance = value;
    } else if (key == "network_types") {
      if (!ReadNetworkTypes(value, &config_->network_types)) Warn("bad network_types");
    } else if (key == "frontends") {
      if (!ReadInt(value, 1, 16, &number)) return Warn("frontends must be 1 to 16");
      config_->frontends = static_cast<int32_t>(number);
    } else if (key == "rate") {
      Rate(Lowered(value));
    } else if (key == "speed") {
      if (!ReadPositiveDouble(value, &config_->speed)) Warn("bad speed");
    } else if (key == "frequency_tolerance") {
      if (!ReadInt(value, 0, 1000000, &number)) return Warn("bad frequency_tolerance");
      config_->frequency_tolerance_khz = static_cast<int32_t>(number);
    } else if (key == "lock_delay") {
      if (!ReadInt(value, 0, 600000, &number)) return Warn("bad lock_delay");
      config_->lock_delay_ms = static_cast<int32_t>(number);
    } else if (key == "missing") {
      std::string mode = Lowered(value);
      if (mode == "no_signal") {
        config_->missing_is_error = false;
      } else if (mode == "tune_error") {
        config_->missing_is_error = true;
      } else {
        Warn("missing must be no_signal or tune_error");
      }
    } else if (key == "strength" || key == "quality") {
      if (!ReadInt(value, 0, 100, &number)) return Warn("bad " + key);
      (key == "strength" ? config_->strength : config_->quality) = static_cast<int32_t>(number);
    } else {
      Warn("unknown key " + key);
    }
  }

  // The mode changes only once the value is understood. "20000000" selects the fixed mode with
  // that many bits per second.
  void Rate(const std::string &value) {
    double bits = 0;
    if (value == "pcr") {
      config_->rate_mode = VtunerRateMode::kPcr;
    } else if (value == "fast") {
      config_->rate_mode = VtunerRateMode::kFast;
    } else if (ReadPositiveDouble(value, &bits)) {
      config_->rate_mode = VtunerRateMode::kFixed;
      config_->bit_rate = bits;
    } else {
      Warn("rate must be pcr, fast or bits per second");
    }
  }

  void FrequencyKey(const std::string &key, const std::string &value) {
    VtunerFrequencySignal &signal = config_->frequencies[frequency_];
    int64_t number = 0;
    if (key == "strength" || key == "quality") {
      if (!ReadInt(value, 0, 100, &number)) return Warn("bad " + key);
      (key == "strength" ? signal.strength : signal.quality) = static_cast<int32_t>(number);
    } else if (key == "lock") {
      // The section can forbid the lock with 0; a 1 does not force it, because the strength must
      // still be above 0.
      if (!ReadInt(value, 0, 1, &number)) return Warn("lock must be 0 or 1");
      signal.lock = static_cast<int32_t>(number);
    } else {
      Warn("unknown key " + key);
    }
  }

  void Warn(const std::string &what) {
    // Warnings are optional; with a null list they are discarded.
    if (warnings_) warnings_->push_back("vtuner.ini line " + std::to_string(number_) + ": " + what);
  }

  VtunerConfig *config_;
  std::vector<std::string> *warnings_;
  int number_ = 0;
  // Frequency of the current section in kHz, or -1 outside such a section.
  int32_t frequency_ = -1;
  bool in_unknown_section_ = false;
};

// Number of distinct PCR values: 2^33 base values of 300 steps each, 2,576,980,377,600 ticks, or
// about 26.5 hours at 27 MHz.
constexpr uint64_t kPcrModulus = (uint64_t{1} << 33) * 300;

// Offset of the first packet boundary: a sync byte followed by another one
// packet later (or the last packet of a short buffer).
size_t FirstSync(const uint8_t *data, size_t size) {
  // One packet length of start positions covers every possible alignment. When none fits, the
  // result is the buffer size, which makes the caller's loop end at once.
  for (size_t i = 0; i + kTsPacketSize <= size && i < kTsPacketSize; ++i) {
    if (data[i] != 0x47) continue;
    if (i + 2 * kTsPacketSize > size || data[i + kTsPacketSize] == 0x47) return i;
  }
  return size;
}

// Needs a full packet, as it reads fixed offsets up to byte 11. Returns false for packets that
// carry no PCR.
bool ReadPcr(const uint8_t *packet, uint16_t *pid, uint64_t *pcr) {
  if (packet[0] != 0x47) return false;
  if ((packet[3] & 0x20) == 0) return false;  // no adaptation field
  // The field must hold at least the flags byte and the six PCR bytes, and the flag must say that
  // a PCR is there.
  if (packet[4] < 7 || (packet[5] & 0x10) == 0) return false;
  uint64_t base = (uint64_t{packet[6]} << 25) | (uint64_t{packet[7]} << 17) | (uint64_t{packet[8]} << 9) |
                  (uint64_t{packet[9]} << 1) | (packet[10] >> 7);
  // The nine extension bits count from 0 to 299 within one base step, hence base * 300 + extension
  // below.
  uint64_t extension = ((packet[10] & 0x01u) << 8) | packet[11];
  *pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
  *pcr = base * 300 + extension;
  return true;
}

}  // namespace

// Changes only what the text mentions, so the caller supplies the defaults. When a key is
// repeated, the later valid value wins.
void ParseVtunerConfig(const std::string &text, VtunerConfig *config, std::vector<std::string> *warnings) {
  ConfigReader reader(config, warnings);
  std::istringstream stream(text);
  std::string line;
  int number = 0;
  while (std::getline(stream, line)) reader.Line(++number, line);
}

// Returns false, with the output unchanged, unless one PID has two PCRs at different places with
// different values.
bool EstimateTsByteRate(const uint8_t *data, size_t size, double *bytes_per_second) {
  if (!data || !bytes_per_second) return false;
  size_t offset = FirstSync(data, size);
  bool have_first = false;
  uint16_t pcr_pid = 0;
  uint64_t first_pcr = 0, last_pcr = 0;
  size_t first_offset = 0, last_offset = 0;
  for (; offset + kTsPacketSize <= size; offset += kTsPacketSize) {
    uint16_t pid = 0;
    uint64_t pcr = 0;
    if (!ReadPcr(data + offset, &pid, &pcr)) continue;
    if (!have_first) {
      have_first = true;
      pcr_pid = pid;
      first_pcr = last_pcr = pcr;
      first_offset = last_offset = offset;
    } else if (pid == pcr_pid) {
      // Other PIDs are ignored, because each program may run on its own clock and the values could
      // not be compared.
      last_pcr = pcr;
      last_offset = offset;
    }
  }
  if (!have_first || last_offset == first_offset) return false;
  // Adding the modulus keeps the unsigned difference right when the clock wrapped once: from 100
  // ticks before the wrap to 200 after it gives 300. PCRs 1,880,000 bytes and 27,000,000 ticks
  // apart then mean 1,880,000 bytes per second.
  uint64_t ticks = (last_pcr + kPcrModulus - first_pcr) % kPcrModulus;
  if (ticks == 0) return false;
  *bytes_per_second = static_cast<double>(last_offset - first_offset) * 27.0e6 / static_cast<double>(ticks);
  return true;
}

}  // namespace tunewell
