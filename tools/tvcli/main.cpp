// zemta-tv-cli: starts the middleware with its plug-ins, selects the first
// receiver, scans, and prints the channel list with the programmes on now
// and next. Without a tuner folder of its own it plays multiplexes it
// generates into the data folder, with a guide around the current time.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/printable_text.h"
#include "tsgen/tsgen.h"
#include "tunewell/tunewell_receiver.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_runtime.h"
#include "zemta/zemta.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Parses the options, settles the folders, and lets run() do the rest in order: fill the tuner
// folder if it is the program's own, choose the frequencies, start the middleware, select a
// receiver, scan and print the guide. The middleware reports through callbacks, which Events
// queues, so that the main flow can wait for the event it needs next. The tuner folder is passed
// on through the TUNEWELL_VTUNER environment variable, which has to be set before the middleware
// starts.
constexpr uint32_t kDvbProtocol = 3;
// Name of a file left in a generated folder. Its presence tells a later run that a folder given
// with -t may be overwritten; without it the folder counts as the user's captures.
constexpr char kGeneratedMarker[] = "generated-by-zemta-tv-cli";

struct Options {
  std::string data;
  std::string tuner;
  std::string lib;
  std::vector<uint32_t> frequencies;  // kHz; empty: the tuner folder's files, else the full band
  bool band = false;                  // the whole band plan
  uint32_t bandwidth = 8000;
  int timeout = 300;                  // seconds for the whole scan
  bool verbose = false;
  bool generateOnly = false;          // write the multiplexes and stop
};

void usage(const char *program) {
  std::printf(
      "usage: %s [options]\n"
      "  -d, --data DIR         data folder (default: $XDG_DATA_HOME/zemta-tv-cli)\n"
      "  -t, --tuner DIR        folder of <kHz>.ts captures for the virtual tuner\n"
      "                         (default: $TUNEWELL_VTUNER, else DIR/vtuner filled with\n"
      "                         generated multiplexes)\n"
      "  -f, --frequencies LIST comma-separated frequencies in kHz, or \"band\" for\n"
      "                         the whole UHF/VHF plan (default: the tuner folder's files)\n"
      "  -b, --bandwidth KHZ    channel bandwidth (default 8000)\n"
      "  -l, --lib DIR          plug-in folder (default: ../lib beside the program)\n"
      "      --timeout SECONDS  longest scan (default 300)\n"
      "  -v, --verbose          middleware log on standard output\n"
      "      --generate-only    write the generated multiplexes into the tuner folder\n"
      "                         and stop (no scan)\n",
      program);
}

// A variable that is set but empty counts as unset. With neither variable the folder is relative
// to the current directory.
std::string default_data_folder() {
  const char *xdg = std::getenv("XDG_DATA_HOME");
  const char *home = std::getenv("HOME");
  if (xdg && *xdg) return std::string(xdg) + "/zemta-tv-cli";
  if (home && *home) return std::string(home) + "/.local/share/zemta-tv-cli";
  return "zemta-tv-cli-data";
}

// The link names the real program file, so starting through a symbolic link still finds the
// plug-ins: /opt/tv/bin/zemta-tv-cli gives /opt/tv/lib.
std::string default_lib_folder() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return "lib";
  return (self.parent_path().parent_path() / "lib").string();
}

// Returns false for an entry that is not a plain number in range and for a list without entries;
// the caller then ends with the usage text, so numbers already stored do no harm.
bool parse_frequencies(const std::string &text, Options *options) {
  if (text == "band") {
    // The list stays empty; scan() turns an empty list into its full-band entry.
    options->band = true;
    return true;
  }
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    char *end = nullptr;
    unsigned long khz = std::strtoul(item.c_str(), &end, 10);
    // *end catches trailing text as in "474000kHz", and the empty item catches a doubled comma. A
    // value such as -1 wraps to a huge number in strtoul and fails the upper limit.
    if (item.empty() || *end || khz == 0 || khz > 20000000) return false;
    options->frequencies.push_back(static_cast<uint32_t>(khz));
  }
  return !options->frequencies.empty();
}

// Returns -1 to go on, 0 after help was printed and 2 for a wrong command line; main makes its
// exit status from this.
int parse_options(int argc, char **argv, Options *options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument and moves i past it, so that the loop does not read the value as an
    // option. False when no argument is left.
    auto value = [&](std::string *out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "-h" || arg == "--help") {
      usage(argv[0]);
      return 0;
    } else if (arg == "-d" || arg == "--data") {
      if (!value(&options->data)) return 2;
    } else if (arg == "-t" || arg == "--tuner") {
      if (!value(&options->tuner)) return 2;
    } else if (arg == "-l" || arg == "--lib") {
      if (!value(&options->lib)) return 2;
    } else if (arg == "-f" || arg == "--frequencies") {
      // A second -f adds to the list of the first.
      if (!value(&text) || !parse_frequencies(text, options)) return 2;
    } else if (arg == "-b" || arg == "--bandwidth") {
      if (!value(&text)) return 2;
      // Text that is no number becomes 0, which the range check refuses.
      options->bandwidth = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
      if (options->bandwidth < 5000 || options->bandwidth > 8000) return 2;
    } else if (arg == "--timeout") {
      if (!value(&text)) return 2;
      // As with the bandwidth, text without a number gives 0 and is refused, since a scan needs
      // some time to run.
      options->timeout = std::atoi(text.c_str());
      if (options->timeout <= 0) return 2;
    } else if (arg == "-v" || arg == "--verbose") {
      options->verbose = true;
    } else if (arg == "--generate-only") {
      options->generateOnly = true;
    } else {
      return 2;
    }
  }
  return -1;
}

// ---- Generated multiplexes -------------------------------------------------

tsgen::Event make_event(uint16_t id, int64_t start, uint32_t duration, const std::string &name,
                        const std::string &text) {
  tsgen::Event event;
  event.event_id = id;
  // Seconds relative to the stream's base time, so a programme that is already running has a
  // negative start.
  event.start = start;
  event.duration = duration;
  event.name = name;
  event.text = text;
  return event;
}

// Builds a service with its streams and one half-hour event per title. Event ids are the service
// id times 16 plus the index: service 0x101 gets 0x1010, 0x1011 and 0x1012. More than 16 titles
// would run into the next service's ids, and a service id above 0x0FFF would lose its top digit.
tsgen::Service make_service(uint16_t id, uint16_t lcn, const std::string &name, bool radio, bool h264,
                            const std::vector<std::string> &titles, int64_t slot_start) {
  tsgen::Service service;
  service.service_id = id;
  // Each low id byte gets a block of 16 PIDs: 0x101 has its PMT on 0x110, 0x102 on 0x120. Ids
  // 0x101 and 0x201 land on the same PID, so services of one multiplex must differ in the low
  // byte.
  service.pmt_pid = static_cast<uint16_t>(0x100 + (id & 0xFF) * 0x10);
  service.name = name;
  service.provider = "Zemta Test Broadcasting";
  service.lcn = lcn;
  // Radio wins over h264. The codes are the DVB service types: 0x02 radio, 0x19 H.264 HD
  // television, 0x01 digital television.
  service.service_type = radio ? 0x02 : h264 ? 0x19 : 0x01;
  uint16_t pid = service.pmt_pid;
  if (!radio) {
    tsgen::Component video;
    video.type = h264 ? tsgen::StreamType::H264Video : tsgen::StreamType::Mpeg2Video;
    video.pid = static_cast<uint16_t>(pid + 1);
    video.component_tag = 1;
    service.components.push_back(video);
  }
  tsgen::Component audio;
  audio.type = tsgen::StreamType::MpegAudio;
  audio.pid = static_cast<uint16_t>(pid + 2);
  audio.component_tag = 2;
  service.components.push_back(audio);
  if (!radio) {
    tsgen::Component teletext;
    teletext.type = tsgen::StreamType::Teletext;
    // PMT + 1 to + 3 and tags 1 to 3 are used here; carry_test_picture relies on + 4 and tag 4
    // being free.
    teletext.pid = static_cast<uint16_t>(pid + 3);
    teletext.component_tag = 3;
    service.components.push_back(teletext);
  }
  // Half-hour slots from the one running now.
  for (size_t i = 0; i < titles.size(); ++i)
    service.events.push_back(make_event(static_cast<uint16_t>(id * 16 + i), slot_start + static_cast<int64_t>(i) * 1800,
                                        1800, titles[i], titles[i] + " on " + name));
  return service;
}

// The test picture with its two tones that the build leaves beside the
// program; without it the services carry no picture.
fs::path test_picture_file() {
  // Returns an empty path when the program's own place cannot be read. A path that is returned
  // need not exist; the caller checks that.
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return self.parent_path().parent_path() / "share" / "zemta-tv-cli" / "test-picture.ts";
}

// The service's video and sound become the picture's (video on PID 0x101,
// "fin" and "swe" tones on 0x102 and 0x103), timestamps kept.
void carry_test_picture(tsgen::Service *service, const fs::path &picture) {
  // A new list is built because one sound component becomes two, and adding to the list being
  // walked would break the loop.
  std::vector<tsgen::Component> components;
  for (tsgen::Component component : service->components) {
    // Matches MPEG-2 video alone. An H.264 video component would take the last branch and stay
    // without a source.
    if (component.type == tsgen::StreamType::Mpeg2Video) {
      component.source_pid = 0x101;
    } else if (component.type == tsgen::StreamType::MpegAudio) {
      component.source_pid = 0x102;
      component.language = "fin";
    } else {
      components.push_back(component);
      continue;
    }
    component.source_file = picture.string();
    // The push stores a copy, so the sound component can be changed below and pushed again as the
    // second language with the same source file.
    components.push_back(component);
    if (component.type == tsgen::StreamType::MpegAudio) {
      // The second sound needs a PID and a tag of its own. For service 0x101 the PMT is on 0x110,
      // "fin" goes out on 0x112 and "swe" on 0x114.
      component.pid = static_cast<uint16_t>(service->pmt_pid + 4);
      component.component_tag = 4;
      component.source_pid = 0x103;
      component.language = "swe";
      components.push_back(component);
    }
  }
  service->components = std::move(components);
}

tsgen::Description make_multiplex(uint32_t khz, uint16_t tsid, std::vector<tsgen::Service> services, int64_t now) {
  tsgen::Description description;
  description.base_time = now;
  // Two seconds at 4 Mbit/s make a file of about 1 MB, which is enough because the stream is made
  // to be looped.
  description.duration_ms = 2000;
  description.bitrate = 4000000;
  // Makes the continuity counters run on from the last packet to the first, so that replaying the
  // file shows no loss at the seam.
  description.loop = true;
  description.network.name = "Zemta Test Network";
  description.network.transport_stream_id = tsid;
  // The product is computed in 32 bits: 490000 kHz gives 490,000,000, and values above about
  // 4,294,967 kHz would overflow.
  description.network.frequency_hz = khz * 1000;
  description.services = std::move(services);
  return description;
}

// Opening is not checked on its own: a stream that failed to open ignores the write and still
// reports failure at the return.
bool write_file(const fs::path &path, const void *data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// Three multiplexes whose guide starts at the current half hour (or this
// minute near its end). Done on every run, so the guide is always current.
bool generate_multiplexes(const fs::path &folder) {
  std::error_code error;
  // An error here is not reported at once; the first write into the missing folder fails and
  // returns false.
  fs::create_directories(folder, error);
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  // The current half hour, unless it ends within the scan's time: the
  // programme on now then starts at this minute, so that what is on now and
  // next does not change between the guide's making and its reading.
  int64_t start = now - now % 1800;
  // At 12:10:00 the half hour still has 1200 s to run, so the start is 12:00. At 12:27:20 just 160
  // s are left, fewer than the 300 s of the default scan time, and the start moves to 12:27:00.
  if (start + 1800 - now < 300) start = now - now % 60;
  // Zero or negative: -600 in the first example and -20 in the second. The base time of the
  // streams is the same "now", so both must come from one reading of the clock.
  int64_t slot = start - now;  // relative to the stream's base time
  // The frequency also names the file, so the three must differ. Services are numbered 1 to 7
  // across the multiplexes, which gives the printed list a fixed order.
  std::vector<tsgen::Description> multiplexes = {
      make_multiplex(474000, 1,
                     {make_service(0x101, 1, "Zemta One", false, false, {"Morning News", "Weather", "Documentary"}, slot),
                      make_service(0x102, 2, "Zemta Two HD", false, true, {"Cooking Live", "Quiz Time", "Film"}, slot),
                      make_service(0x103, 3, "Zemta Radio", true, false, {"Morning Show", "Chart Hour", "Jazz"}, slot)},
                     now),
      make_multiplex(482000, 2,
                     {make_service(0x201, 4, "Sport Channel", false, true, {"Football", "Tennis", "Highlights"}, slot),
                      make_service(0x202, 5, "Kids Channel", false, false, {"Cartoons", "Story Time", "Puppets"}, slot)},
                     now),
      make_multiplex(490000, 3,
                     {make_service(0x301, 6, "News 24", false, false, {"Headlines", "Business", "World Report"}, slot),
                      make_service(0x302, 7, "Classic Radio", true, false, {"Symphony", "Opera", "Piano"}, slot)},
                     now),
  };
  const fs::path picture = test_picture_file();
  if (fs::exists(picture, error)) {
    // The first multiplex lasts as long as the picture, so that it loops
    // with it; the picture's rate needs more room than the default.
    tsgen::Description &first = multiplexes.front();
    // This is the first service of the first multiplex, "Zemta One", made with MPEG-2 video as
    // carry_test_picture needs. The other services keep components without a source file.
    carry_test_picture(&first.services.front(), picture);
    first.duration_ms = ZEMTA_TV_CLI_PICTURE_SECONDS * 1000;
    first.bitrate = 6000000;
  } else {
    std::fprintf(stderr, "No test picture at %s: the services carry no picture\n", picture.c_str());
  }
  // Each multiplex is written as soon as it is made, so a failure part way leaves the earlier
  // files already renewed.
  for (const tsgen::Description &description : multiplexes) {
    tsgen::Output output;
    try {
      output = tsgen::generate(description);
    } catch (const std::exception &problem) {
      std::fprintf(stderr, "Cannot generate the multiplex at %u kHz: %s\n", description.network.frequency_hz / 1000,
                   problem.what());
      return false;
    }
    // The name is the frequency in kHz, for example 474000.ts, the form that files_of reads back
    // when it picks the frequencies to scan.
    fs::path file = folder / (std::to_string(description.network.frequency_hz / 1000) + ".ts");
    if (!write_file(file, output.ts.data(), output.ts.size())) return false;
  }
  const std::string ini = "[device]\nname = Zemta Virtual Tuner\nrate = pcr\nlock_delay = 100\n";
  const std::string marker = "These multiplexes are made again on every run.\n";
  // The marker is written after the streams and the ini file, and not at all if one of them
  // failed, so a folder named with -t is not newly claimed by a half-finished run.
  return write_file(folder / "vtuner.ini", ini.data(), ini.size()) &&
         write_file(folder / kGeneratedMarker, marker.data(), marker.size());
}

// Reads the frequencies to scan from file names made of digits and ".ts". A folder that is missing
// or unreadable gives an empty or shorter list, not an exception.
std::vector<uint32_t> files_of(const fs::path &folder) {
  std::vector<uint32_t> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    // Four characters is the shortest match, one digit and ".ts"; the size test also keeps the
    // subtraction of 3 from wrapping.
    if (name.size() < 4 || name.compare(name.size() - 3, 3, ".ts") != 0) continue;
    std::string digits = name.substr(0, name.size() - 3);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    found.push_back(static_cast<uint32_t>(std::stoul(digits)));
  }
  // Directory order is not fixed; sorting makes the scan go from low to high each time.
  std::sort(found.begin(), found.end());
  return found;
}

// ---- Client events -----------------------------------------------------------

class Events {
 public:
  // Static, so that it can serve as a C callback; user brings the Events object back. The event is
  // copied under the lock, so next() can read it after the callback has returned and from another
  // thread.
  static void record(const zemta_event *event, void *user) {
    auto *self = static_cast<Events *>(user);
    std::lock_guard<std::mutex> hold(self->mutex_);
    size_t size = sizeof(zemta_event);
    if (event->id == ZEMTA_DEVICE_EVENT_RECEIVER_INFO) {
      const auto *list = reinterpret_cast<const zemta_receiver_info_event *>(event);
      // The receiver list is a header followed by count records. Copying the fixed size would cut
      // off the receivers that select_receiver reads behind the header.
      size = sizeof(zemta_receiver_info_event) + list->count * sizeof(zemta_receiver_info);
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(event);
    self->events_.emplace_back(bytes, bytes + size);
    self->changed_.notify_all();
  }

  // The next event of one of the ids.
  bool next(const std::vector<uint32_t> &ids, std::vector<uint8_t> *out, std::chrono::milliseconds limit) {
    // The wait gives up the lock while it sleeps, so record can add events; the search itself runs
    // with the lock held.
    std::unique_lock<std::mutex> hold(mutex_);
    // Searches from the oldest event and removes the one it returns. Events with other ids stay
    // queued, so one that arrives before it is asked for is not lost.
    auto found = [&] {
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        uint32_t id;
        // Relies on the id being the first field of an event. memcpy is used because a byte buffer
        // should not be read through a pointer to another type.
        std::memcpy(&id, it->data(), sizeof id);
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
        *out = std::move(*it);
        events_.erase(it);
        return true;
      }
      return false;
    };
    // Looks through the queue before sleeping and again on each wake-up; false means that nothing
    // matched within the limit.
    return changed_.wait_for(hold, limit, found);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // In order of arrival, one byte copy per event, guarded by mutex_.
  std::deque<std::vector<uint8_t>> events_;
};

uint32_t id_of(const std::vector<uint8_t> &event) {
  uint32_t id = 0;
  std::memcpy(&id, event.data(), sizeof id);
  return id;
}

// Copies no more than both sides hold. A buffer shorter than T leaves the rest of the record zero,
// and one longer, such as a receiver list, gives just its header.
template <typename T>
T as(const std::vector<uint8_t> &event) {
  T record{};
  std::memcpy(&record, event.data(), std::min(sizeof record, event.size()));
  return record;
}

// ---- The guide ---------------------------------------------------------------

struct Programme {
  std::string name;
  int64_t start = 0;
  int64_t end = 0;
};

// A number of -1 means that the service has none; sorting and printing treat 0 the same way.
struct Channel {
  int32_t number = -1;
  std::string name;
  bool radio = false;
  std::vector<Programme> programmes;
};

// The middleware hands out an allocated string, so it is copied and released here. A failed read
// and a missing text both become an empty string.
std::string text_attribute(const zemta_esg_object &object, uint32_t attribute) {
  char *text = nullptr;
  if (zemta_attribute_get_str(&object, attribute, &text) != 0 || !text) return std::string();
  std::string copy = text;
  pemu_mem_free(text);
  return copy;
}

// -1 stands for a failed read, which read_channels uses as "no number".
int32_t int_attribute(const zemta_esg_object &object, uint32_t attribute) {
  int32_t value = -1;
  return zemta_attribute_get_int(&object, attribute, &value) == 0 ? value : -1;
}

// Service type: 1 television, 2 radio.
int32_t service_type(const zemta_esg_object &service) {
  int32_t *types = nullptr;
  uint32_t count = 0;
  int32_t type = -1;
  // The attribute is an array of which the first entry decides. A failed read or an empty array
  // leaves -1, so the service is then listed as television.
  if (zemta_attribute_get_array_int(&service, ZEMTA_ATTRIBUTE_SERVICE_TYPE, &types, &count) == 0 && types && count)
    type = types[0];
  zemta_attribute_free_array_int(types);
  return type;
}

std::vector<Programme> read_programmes(const zemta_esg_object &service) {
  std::vector<Programme> programmes;
  zemta_esg_object *events = nullptr;
  uint32_t count = 0;
  if (zemta_program_events_get(&service, &events, &count) != 0) return programmes;
  // The attributes are read into plain values before the array is freed below; nothing returned
  // points into it.
  for (uint32_t i = 0; i < count; ++i) {
    Programme programme;
    programme.name = text_attribute(events[i], ZEMTA_ATTRIBUTE_NAME);
    programme.start = int_attribute(events[i], ZEMTA_ATTRIBUTE_START_TIME);
    programme.end = int_attribute(events[i], ZEMTA_ATTRIBUTE_END_TIME);
    programmes.push_back(programme);
  }
  pemu_mem_free(events);
  // print_channels takes the first later programme it meets as the next one, so the order by start
  // time is needed.
  std::sort(programmes.begin(), programmes.end(),
            [](const Programme &a, const Programme &b) { return a.start < b.start; });
  return programmes;
}

std::vector<Channel> read_channels(const zemta_provider &provider) {
  std::vector<Channel> channels;
  zemta_esg_object *services = nullptr;
  uint32_t count = 0;
  if (zemta_services_get(&provider, &services, &count) != 0) return channels;
  for (uint32_t i = 0; i < count; ++i) {
    Channel channel;
    channel.name = text_attribute(services[i], ZEMTA_ATTRIBUTE_NAME);
    channel.number = int_attribute(services[i], ZEMTA_ATTRIBUTE_NUMBER);
    channel.radio = service_type(services[i]) == 2;
    channel.programmes = read_programmes(services[i]);
    channels.push_back(channel);
  }
  pemu_mem_free(services);
  // Numbered services come first in rising order, those without a number last, and equal numbers
  // go by name: 3, -1, 1 becomes 1, 3, -1.
  std::sort(channels.begin(), channels.end(), [](const Channel &a, const Channel &b) {
    if ((a.number <= 0) != (b.number <= 0)) return a.number > 0;
    return a.number != b.number ? a.number < b.number : a.name < b.name;
  });
  return channels;
}

std::string clock_text(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  // Shows the viewer's local time. localtime_r fills the caller's own struct, so no buffer is
  // shared with the middleware's threads.
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

// A null pointer means that there is no such programme and prints as a dash. Names come from the
// broadcast, so they pass through printable() first.
std::string programme_text(const Programme *programme) {
  if (!programme) return "-";
  return clock_text(programme->start) + " " + printable(programme->name);
}

void print_channels(const std::vector<Channel> &channels) {
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::printf("\nChannel list: %zu services\n\n", channels.size());
  std::printf("%4s  %-22s %-5s  %-32s  %s\n", "No.", "Service", "", "Now", "Next");
  for (const Channel &channel : channels) {
    const Programme *current = nullptr, *next = nullptr;
    for (const Programme &programme : channel.programmes) {
      // The end is exclusive: at 12:30:00 the programme that ended at 12:30 is over and the one
      // starting then is current. An event whose times could not be read has -1 for both and is
      // not chosen.
      if (!current && programme.start <= now && now < programme.end) current = &programme;
      if (!next && programme.start > now) next = &programme;
    }
    std::string number = channel.number > 0 ? std::to_string(channel.number) : "-";
    std::printf("%4s  %-22s %-5s  %-32s  %s\n", number.c_str(), printable(channel.name).c_str(),
                channel.radio ? "radio" : "tv",
                programme_text(current).c_str(), programme_text(next).c_str());
  }
  std::printf("\n");
}

// ---- The run -------------------------------------------------------------------

// The first device that lists and selects receivers.
bool find_receiver_device(zemta_handle handle, zemta_device *found) {
  zemta_device *devices = nullptr;
  uint32_t count = 0;
  bool ok = false;
  if (zemta_device_get(handle, &devices, &count) != 0) return false;
  // Both requests must be supported, since select_receiver sends one after the other to this
  // device. The found device is copied out before the array is freed.
  for (uint32_t i = 0; i < count && !ok; ++i) {
    if (zemta_device_supports_request_type(&devices[i], TUNEWELL_REQUEST_LIST_RECEIVERS) &&
        zemta_device_supports_request_type(&devices[i], TUNEWELL_REQUEST_SELECT_RECEIVER)) {
      *found = devices[i];
      ok = true;
    }
  }
  pemu_mem_free(devices);
  return ok;
}

// Lists the receivers and selects the first; its network type.
int select_receiver(const zemta_device &device, Events &events, uint32_t *network_type) {
  // The return value says merely that the request was taken; the list itself comes as an event,
  // for which the next step waits up to 5 seconds.
  if (zemta_device_execute_request(&device, TUNEWELL_REQUEST_LIST_RECEIVERS, nullptr) != 0) return 1;
  std::vector<uint8_t> event;
  if (!events.next({ZEMTA_DEVICE_EVENT_RECEIVER_INFO}, &event, 5000ms)) return 1;
  auto head = as<zemta_receiver_info_event>(event);
  // The count must be checked before a record is read, because with no receivers nothing follows
  // the header.
  if (head.count == 0) {
    std::fprintf(stderr, "No receiver found.\n");
    return 1;
  }
  zemta_receiver_info receiver{};
  // The first record lies right behind the header. It is copied out because the byte buffer gives
  // no promise about alignment.
  std::memcpy(&receiver, event.data() + sizeof head, sizeof receiver);
  std::printf("Receiver: %s\n", printable(receiver.name).c_str());
  *network_type = receiver.network_type ? receiver.network_type : 1;
  if (zemta_device_execute_request(&device, TUNEWELL_REQUEST_SELECT_RECEIVER, &receiver) != 0) return 1;
  // Selecting starts the receiver in the background. Scanning has to wait for this event; without
  // it within 10 seconds the run ends with an error.
  if (!events.next({ZEMTA_EVENT_RECEIVER_ON}, &event, 10000ms)) {
    std::fprintf(stderr, "The receiver did not start.\n");
    return 1;
  }
  return 0;
}

// Returns 0 when the finished event came in time, and 1 when the scan could not be started or ran
// out of time.
int scan(zemta_handle handle, Events &events, const Options &options, uint32_t network_type,
         const std::vector<uint32_t> &frequencies) {
  std::vector<zemta_frequency_entry> entries;
  for (uint32_t khz : frequencies) entries.push_back(zemta_frequency_entry{khz, options.bandwidth, 0, 0, 0, 0, 0});
  // A single entry with frequency 0 asks for the full band, so an empty list must not be passed on
  // as it is.
  if (entries.empty()) entries.push_back(zemta_frequency_entry{0, options.bandwidth, 0, 0, 0, 0, 0});
  // The list points into entries, which therefore stays unchanged until the function returns.
  zemta_frequency_list list{static_cast<uint32_t>(entries.size()), entries.data()};
  if (zemta_discover_start(handle, kDvbProtocol, network_type, &list, 1) != 0) return 1;
  // A steady clock, so that setting the system time, which a receiver may well cause, cannot
  // shorten or stretch the limit.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout);
  std::vector<uint8_t> event;
  while (std::chrono::steady_clock::now() < end) {
    // Waiting at most a second at a time lets the loop test the limit even when no events arrive.
    if (!events.next({ZEMTA_EVENT_DISCOVER_PROGRESS, ZEMTA_EVENT_DISCOVER_FINISHED}, &event, 1000ms)) continue;
    if (id_of(event) == ZEMTA_EVENT_DISCOVER_FINISHED) return 0;
    auto progress = as<zemta_discover_progress_event>(event);
    if (progress.frequency == 0) continue;  // progress alone: nothing scanned to show
    std::printf("Scan %3u%%  %7u kHz", progress.progress, progress.frequency);
    // name_count can be larger than the array of names in the event, so both limits are tested.
    for (uint32_t i = 0; i < progress.name_count && i < ZEMTA_DISCOVER_MAX_NAMES; ++i)
      std::printf("%s%s", i ? ", " : "  ", printable(progress.names[i]).c_str());
    std::printf("%s\n", progress.name_count ? "" : "  (nothing)");
    // Without this the lines would be held back when the output goes to a pipe or a file.
    std::fflush(stdout);
  }
  std::fprintf(stderr, "The scan did not finish in %d s; cancelled.\n", options.timeout);
  zemta_discover_cancel(handle);
  // Gives the cancelled scan up to 5 seconds to wind down before run() closes the middleware. The
  // result does not matter, as the run has failed either way.
  events.next({ZEMTA_EVENT_DISCOVER_FINISHED}, &event, 5000ms);
  return 1;
}

int run(const Options &options) {
  // A tuner folder list in the environment is the user's own captures.
  const char *from_environment = std::getenv("TUNEWELL_VTUNER");
  // A folder given with -t wins over the environment, and an empty variable counts as unset.
  bool environment = options.tuner.empty() && from_environment && *from_environment;
  fs::path tuner = !options.tuner.empty() ? fs::path(options.tuner)
                   : environment          ? fs::path()
                                          : fs::path(options.data) / "vtuner";
  std::error_code error;
  fs::create_directories(options.data, error);
  if (error) {
    std::fprintf(stderr, "Cannot create the data folder %s: %s\n", options.data.c_str(), error.message().c_str());
    return 1;
  }
  // Decides whether files may be overwritten. The default folder is the program's own; one named
  // with -t must hold the marker of an earlier run, so "-t captures" without it is left alone;
  // folders from the environment are not written to.
  bool ours = !environment && (options.tuner.empty() || fs::exists(tuner / kGeneratedMarker));
  if (ours) {
    std::printf("Generating multiplexes in %s\n", tuner.c_str());
    if (!generate_multiplexes(tuner)) {
      std::fprintf(stderr, "Cannot write the multiplexes into %s\n", tuner.c_str());
      return 1;
    }
  }
  if (options.generateOnly) {
    // The user asked for files but the folder may not be touched, so this is an error, not a
    // silent success.
    if (!ours) {
      std::fprintf(stderr, "The tuner folder holds captures of its own; nothing generated\n");
      return 1;
    }
    return 0;
  }
  std::vector<uint32_t> frequencies = options.frequencies;
  if (environment && frequencies.empty() && !options.band) {
    // The variable may name several folders with colons between them, and their files are gathered
    // into one list.
    std::stringstream folders(from_environment);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
      std::vector<uint32_t> found = files_of(folder);
      frequencies.insert(frequencies.end(), found.begin(), found.end());
    }
    std::sort(frequencies.begin(), frequencies.end());
    // unique drops equal neighbours only, which is why the list is sorted first. A frequency found
    // in two folders is then scanned once.
    frequencies.erase(std::unique(frequencies.begin(), frequencies.end()), frequencies.end());
  } else if (!environment) {
    // Frequencies from -f and the word "band" both come before the folder's files. The variable
    // set below replaces any old value and must be in place before zemta_init loads the tuner
    // plug-in.
    if (frequencies.empty() && !options.band) frequencies = files_of(tuner);
    ::setenv("TUNEWELL_VTUNER", tuner.c_str(), 1);
  }

  // The callbacks get a pointer to this object, so it has to live until zemta_deinit has returned.
  Events events;
  // An id must be registered here to reach the queue; waiting in next() for one that is not would
  // just run into its time limit.
  const uint32_t ids[] = {ZEMTA_EVENT_RECEIVER_ON, ZEMTA_EVENT_DISCOVER_PROGRESS, ZEMTA_EVENT_DISCOVER_FINISHED,
                          ZEMTA_DEVICE_EVENT_RECEIVER_INFO, ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED};
  std::vector<zemta_event_callback> callbacks;
  for (uint32_t id : ids) callbacks.push_back({id, Events::record});
  zemta_handle handle = nullptr;
  if (zemta_init(&handle, nullptr, options.data.c_str(), options.lib.c_str(), callbacks.data(),
                 static_cast<uint32_t>(callbacks.size()), &events) != 0) {
    std::fprintf(stderr, "The middleware did not start (plug-ins in %s?)\n", options.lib.c_str());
    return 1;
  }
  if (options.verbose)
    pemu_debug_set_level(PEMU_DEBUG_CATEGORY_ALL | PEMU_DEBUG_INFO | PEMU_DEBUG_WARN | PEMU_DEBUG_ERR |
                         PEMU_DEBUG_STDOUT);
  zemta_allow_updates(handle);
  // Failure until a channel list was printed, so the branches that stop early need not set it.
  int status = 1;
  zemta_device device{};
  uint32_t network_type = 1;
  if (!find_receiver_device(handle, &device)) {
    std::fprintf(stderr, "No tuner plug-in in %s\n", options.lib.c_str());
  } else if (select_receiver(device, events, &network_type) == 0 &&
             scan(handle, events, options, network_type, frequencies) == 0) {
    zemta_provider *providers = nullptr;
    uint32_t count = 0;
    // The result is not tested: when nothing is filled in, the count stays 0 and the empty channel
    // list makes the run fail below.
    zemta_providers_get(handle, &providers, &count);
    std::vector<Channel> channels;
    for (uint32_t i = 0; i < count; ++i) {
      // Providers of other protocols are passed over, and one that cannot be activated is left out
      // without stopping the rest.
      if (providers[i].protocol != kDvbProtocol || zemta_provider_activate(&providers[i]) != 0) continue;
      std::vector<Channel> found = read_channels(providers[i]);
      channels.insert(channels.end(), found.begin(), found.end());
    }
    pemu_mem_free(providers);
    print_channels(channels);
    // A scan that finished but found no service counts as failure, so scripts can rely on the exit
    // status.
    status = channels.empty() ? 1 : 0;
  }
  // Reached on success and on failure once the start has worked, so the middleware is closed on
  // both paths.
  zemta_deinit(handle);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  int parsed = parse_options(argc, argv, &options);
  if (parsed == 0) return 0;
  if (parsed == 2) {
    usage(argv[0]);
    return 2;
  }
  // The defaults are filled in after parsing, so the environment and the program's place are
  // looked up just when an option was not given.
  if (options.data.empty()) options.data = default_data_folder();
  if (options.lib.empty()) options.lib = default_lib_folder();
  return run(options);
}
