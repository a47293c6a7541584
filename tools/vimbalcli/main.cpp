// vimbal-cli: drives the media catalogue and its plug-ins from a terminal.
//   vimbal-cli [--data DIR] [--lib DIR] [--tuner DIR[:DIR...]] [--window] [COMMAND...]
// Starts the engine over the library folder, starts every plug-in, loads
// the stored option values, runs the commands (from the arguments, else one
// per line from standard input), then closes the engine. Every call a
// plug-in makes on its listeners is printed as one "event" line. With
// --window, play and play-recording show in an X11 window of its own.
//
// Commands: plugins, state, options, set-option ID VALUE, mw-property N,
// set-pin OLD NEW (the parental PIN; neither is printed), locations,
// wait MS, close; players: play SERVICE, teletext SERVICE,
// page N [SUB], pip SERVICE, stop, volume LEVEL, mute on|off, audio LANG,
// subtitles on|off|LANG; recorder: record SERVICE PROGRAMME-ID,
// record SERVICE IN SECONDS [NAME] (starting IN seconds from now),
// remind PROGRAMME-ID (a reminder through the catalogue),
// timeshift SERVICE [SECONDS], recordings, schedulings,
// cancel-scheduling ID, delete-recording ID, play-recording ID, refresh;
// stored: the recorder's timers and recordings as its index in the data
// folder holds them. A run of stored alone starts no engine, so it can look
// on while another program drives the recorder.
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/printable_text.h"
#include "layers/recorder_index.h"
#include "vimbal/broadcast_plugin.h"
#include "vimbal/device.h"
#include "vimbal/program.h"
#include "vimbal/receiver_control_listener.h"
#include "vimbal/parental_rating.h"
#include "vimbal/playlist.h"
#include "vimbal/recorder.h"
#include "vimbal/recorder_listener.h"
#include "vimbal/recording.h"
#include "vimbal/scheduling.h"
#include "vimbal/service.h"
#include "vimbal/option_group.h"
#include "vimbal/player.h"
#include "vimbal/vimbal.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"

namespace {

// The window of the main player (--window), else null.
void *playerWindow = nullptr;

// Held while one line is written, so lines printed from different threads, such as a listener call
// during a command, cannot mix.
std::mutex outputLock;

// All output to standard output goes through here. printable escapes line breaks too, so a name
// such as "a\nb" comes out as "a\x0Ab" and one call stays one line. The flush lets a program
// reading a pipe see each line at once rather than when the buffer fills.
void printLine(const std::string &line) {
  const std::string shown = printable(line);
  std::lock_guard<std::mutex> hold(outputLock);
  std::fputs(shown.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The dash stands in for a missing plug-in, so the words after it keep their place in the line.
std::string idOf(Plugin *plugin) { return plugin != nullptr ? plugin->getId() : "-"; }

// Joins with commas and no blanks, so a list of names stays one argument of an event line: "A" and
// "B" give "A,B". An empty list gives an empty string.
std::string joined(const std::vector<std::string> &texts) {
  std::string line;
  for (const std::string &text : texts) line += (line.empty() ? "" : ",") + text;
  return line;
}

// Turns each plug-in call into "event CALL PLUGIN-ID ARGUMENTS...", the arguments in the order of
// the call. Lists of services, programmes and search results show as their size only. One object
// serves every plug-in, which works because it keeps no state. main must keep it alive until the
// engine is closed, since it is never removed from the plug-ins.
class PrintingListener : public PluginListener {
 public:
  void notifyDiscover(Plugin *plugin, bool finished, bool successful, unsigned int progress, unsigned int frequency,
                      unsigned int found, std::vector<std::string> names) override {
    print(plugin, "notifyDiscover", {flag(finished), flag(successful), std::to_string(progress),
                                     std::to_string(frequency), std::to_string(found), joined(names)});
  }
  void notifyStatistics(Plugin *plugin, unsigned int frequency, unsigned int bandwidth, bool locked,
                        unsigned char quality, unsigned char battery) override {
    // to_string widens the two unsigned char values to int, so they print as numbers and not as
    // raw characters.
    print(plugin, "notifyStatistics", {std::to_string(frequency), std::to_string(bandwidth), flag(locked),
                                       std::to_string(quality), std::to_string(battery)});
  }
  void notifyPlayer(Plugin *plugin, bool first, bool second) override {
    print(plugin, "notifyPlayer", {flag(first), flag(second)});
  }
  // The states print as plain numbers, the same ones that the state command shows and wait-state
  // takes.
  void pluginStateChanged(Plugin *plugin, Plugin::PluginState from, Plugin::PluginState to) override {
    print(plugin, "pluginStateChanged", {std::to_string(from), std::to_string(to)});
  }
  void notifyServiceUpdate(Plugin *plugin, std::vector<Service *> *services) override {
    // A null list counts as none and prints 0.
    print(plugin, "notifyServiceUpdate", {std::to_string(services != nullptr ? services->size() : 0)});
  }
  void notifyProgramUpdate(Plugin *plugin, Service *, std::vector<Program *> *programs) override {
    print(plugin, "notifyProgramUpdate", {std::to_string(programs != nullptr ? programs->size() : 0)});
  }
  void notifyReminder(Plugin *plugin, AvContent *) override { print(plugin, "notifyReminder", {}); }
  void notifySearch(Plugin *plugin, std::vector<AvContent *> results) override {
    print(plugin, "notifySearch", {std::to_string(results.size())});
  }
  void notifyProgramStarted(Plugin *plugin, Service *, Program *) override { print(plugin, "notifyProgramStarted", {}); }
  void notifyProgramEnded(Plugin *plugin, Service *, Program *) override { print(plugin, "notifyProgramEnded", {}); }
  void notifyCurrentProgram(Plugin *plugin, Service *, Program *) override {
    print(plugin, "notifyCurrentProgram", {});
  }

 private:
  static std::string flag(bool value) { return value ? "true" : "false"; }
  static void print(Plugin *plugin, const char *call, const std::vector<std::string> &arguments) {
    std::string line = std::string("event ") + call + " " + idOf(plugin);
    for (const std::string &argument : arguments) line += " " + argument;
    printLine(line);
  }
};

// Every call a recorder makes on its listeners, as one "event" line.
class PrintingRecorderListener : public RecorderListener {
 public:
  void notifyScheduledRecordingUpdated(Scheduling *scheduling) override {
    print("notifyScheduledRecordingUpdated", scheduling);
  }
  void notifyRecordingActive(Scheduling *scheduling) override { print("notifyRecordingActive", scheduling); }
  // Each scheduling in conflict adds its own pair of words. Scheduling 7, due in 30 seconds and
  // clashing with 9 and 12, prints "event notifyRecordingActivating 7 30 conflict 9 conflict 12".
  void notifyRecordingActivating(Scheduling *scheduling, unsigned int seconds,
                                 std::vector<Scheduling *> conflicts) override {
    std::string line = "event notifyRecordingActivating " + idOf(scheduling) + " " + std::to_string(seconds);
    for (Scheduling *conflict : conflicts) line += " conflict " + idOf(conflict);
    printLine(line);
  }
  void notifyRecordingDeactive(Scheduling *scheduling) override { print("notifyRecordingDeactive", scheduling); }
  void notifyDeviceFull(Scheduling *scheduling) override { print("notifyDeviceFull", scheduling); }
  void notifyPlaylistUpdated(Playlist *playlist, std::vector<Clip *> clips) override {
    std::string line = "event notifyPlaylistUpdated " + playlist->getName();
    for (Clip *clip : clips) line += " " + std::to_string(clip->getId());
    printLine(line);
  }

 private:
  // Inside this class this hides the function of the same name for plug-ins. It prints the content
  // id, which is the number that cancel-scheduling looks for, or a dash for null.
  static std::string idOf(Scheduling *scheduling) {
    return scheduling != nullptr ? std::to_string(scheduling->getContentId()) : "-";
  }
  static void print(const char *call, Scheduling *scheduling) {
    printLine(std::string("event ") + call + " " + idOf(scheduling));
  }
};

// What the command line asks for. The commands are kept as one flat list of words;
// commandsFromArguments splits them later, and an empty list makes main read standard input.
struct Settings {
  std::string data;
  std::string library;
  bool window = false;
  std::vector<std::string> commands;
};

// readlink writes no closing zero and reports the length, so one byte of the buffer is kept back
// for it. A program at /opt/v/bin/vimbal-cli gives /opt/v/bin. If the link cannot be read, the
// current folder is used.
std::string executableFolder() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return ".";
  path[length] = '\0';
  std::string folder(path);
  return folder.substr(0, folder.rfind('/'));
}

// An empty XDG_DATA_HOME counts as unset. With HOME at /home/u and no XDG_DATA_HOME the folder is
// /home/u/.local/share/vimbal-cli; with neither set it lies below the current folder.
std::string defaultDataFolder() {
  const char *dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && *dataHome != '\0') return std::string(dataHome) + "/vimbal-cli";
  const char *home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/share/vimbal-cli";
}

// The defaults go in first and the options overwrite them, so the last of a repeated option wins.
// Options are picked out wherever they stand, even between the words of a command. It fails only
// when an option lacks its value. Any other word, a misspelt option included, is kept as a command
// word, and Driver::run then reports it as unknown.
bool parseArguments(int argc, char **argv, Settings *settings) {
  settings->library = executableFolder() + "/../lib";
  settings->data = defaultDataFolder();
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--data" || argument == "--lib" || argument == "--tuner") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vimbal-cli: %s needs a value\n", argument.c_str());
        return false;
      }
      // Stepping the index here takes the value out of the loop, so a value that looks like an
      // option is still a value.
      const std::string value = argv[++i];
      if (argument == "--data") settings->data = value;
      else if (argument == "--lib") settings->library = value;
      else setenv("TUNEWELL_VTUNER", value.c_str(), 1);
    } else if (argument == "--window") {
      settings->window = true;
    } else {
      settings->commands.push_back(argument);
    }
  }
  return true;
}

// How many words follow a command's name: at least, and at most.
std::pair<size_t, size_t> argumentCount(const std::string &command) {
  // Both commandsFromArguments and Driver::run go by these ranges, and run indexes the words on
  // the strength of the minimum. Raising what a command reads without raising its minimum here
  // would read past the end of the words.
  if (command == "set-option" || command == "wait-state" || command == "set-pin") return {2, 2};
  if (command == "mw-property" || command == "wait" || command == "programmes") return {1, 1};
  if (command == "play" || command == "teletext" || command == "pip" || command == "volume" || command == "mute" ||
      command == "audio" || command == "subtitles")
    return {1, 1};
  if (command == "page") return {1, 2};
  // Covers both forms: a service with a programme id (two words), or a service, a start, a length
  // and then a name of any number of words.
  if (command == "record") return {2, 1000};
  if (command == "remind") return {1, 1};
  if (command == "timeshift") return {1, 2};
  if (command == "cancel-scheduling" || command == "delete-recording" || command == "play-recording") return {1, 1};
  if (command == "discover") return {1, 2};
  if (command == "search" || command == "titles" || command == "order") return {1, 1000};
  // Commands that take no words and unknown names both end here. An unknown name on its own gets
  // as far as the unknown command message in Driver::run; followed by more words on an input line
  // it is refused for its count first.
  return {0, 0};
}

// Stored names may hold any byte: control characters show as spaces, so a
// name never forges a line of its own.
std::string oneLine(std::string text) {
  // The cast matters where char is signed: without it the bytes of UTF-8 letters, 0x80 and up,
  // would be negative, compare below the space and be blanked.
  for (char &c : text)
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') c = ' ';
  return text;
}

// The recorder's index in the data folder's recordings folder (the
// recorder's default place), read only; the rename that writes it keeps a
// reader from seeing half a file.
bool listStored(const std::string &data) {
  const std::string path = data + "/recordings/recordings.index";
  printLine("index " + path);
  std::ifstream in(path, std::ios::binary);
  // No index means that nothing is stored, not that the command failed, so only the index line is
  // printed and the run succeeds.
  if (!in) return true;
  std::ostringstream text;
  text << in.rdbuf();
  // Timers and recordings share one list and one line layout: kind, id, start, end, service, name.
  // An entry without a service name gets a dash.
  for (const recorder_index::Entry &entry : recorder_index::parse(text.str()).entries)
    printLine(std::string(entry.timer ? "timer " : "recording ") + std::to_string(entry.id) + " " +
              std::to_string(entry.start) + " " + std::to_string(entry.end) + " " +
              (entry.serviceName.empty() ? "-" : oneLine(entry.serviceName)) + " " + oneLine(entry.name));
  return true;
}

// True for exactly one word. A run such as "stored wait 500" holds another command, so it starts
// the engine and reaches listStored through the Driver.
bool onlyStored(const std::vector<std::string> &commands) {
  return commands.size() == 1 && commands.front() == "stored";
}

// Waits for the receiver list of the first device, then picks its first
// receiver.
class ReceiverPicker : public ReceiverControlListener {
 public:
  // The flag is kept apart from the list because an empty list is an answer too and must end the
  // wait.
  void notifyReceiversList(std::vector<ReceiverInfo> receivers) override {
    std::lock_guard<std::mutex> hold(mutex);
    list = receivers;
    listed = true;
    changed.notify_all();
  }
  // Two flags are needed: answered ends the wait, selected holds the result. With one alone a
  // refusal would look like no answer, and the command would sit out the full ten seconds.
  void notifyReceiverSelected(bool success, bool) override {
    std::lock_guard<std::mutex> hold(mutex);
    selected = success;
    answered = true;
    changed.notify_all();
  }
  // The wait tests the flag before it sleeps, so an answer that came between the request and this
  // call is not lost. After ten seconds without a list it returns false and leaves out as it was.
  bool waitList(std::vector<ReceiverInfo> *out) {
    std::unique_lock<std::mutex> hold(mutex);
    if (!changed.wait_for(hold, std::chrono::seconds(10), [&] { return listed; })) return false;
    *out = list;
    return true;
  }
  // False both for a refusal, which comes back at once, and for ten seconds of silence. The result
  // is read while the lock is still held.
  bool waitSelected() {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return answered; }) && selected;
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ReceiverInfo> list;
  bool listed = false;
  bool answered = false;
  bool selected = false;
};

// Runs one command at a time against the engine and owns the players the commands start: one main,
// one teletext and one picture-in-picture. It looks plug-ins, services, recordings and schedulings
// up afresh for each command and keeps no pointer to them. The engine pointer doubles as its
// state: once it is null, no further command may run.
class Driver {
 public:
  Driver(Vimbal *engine, std::string data) : engine(engine), dataFolder(std::move(data)) {}

  // False when the command failed; closed tells the loop to stop.
  bool run(const std::vector<std::string> &words) {
    // The words must not be empty; both ways of reading commands in main see to that.
    const std::string &command = words[0];
    const std::pair<size_t, size_t> count = argumentCount(command);
    // The name itself is one of the words, hence the added one. "page 100 2" has three words and
    // fits the range of one to two. The calls below use words[1] and words[2] without checking
    // again.
    if (words.size() < count.first + 1 || words.size() > count.second + 1) {
      printLine("error " + command + ": wrong number of arguments");
      return false;
    }
    if (command == "plugins") return listPlugins();
    if (command == "state") return listStates();
    if (command == "options") return listOptions();
    if (command == "set-option") return setOption(words[1], words[2]);
    // Goes through report, which prints the name of the command alone. setOption prints the value
    // back, which must not happen with a PIN.
    if (command == "set-pin") return report("set-pin", engine->setParentalPin(words[1], words[2]));
    if (command == "mw-property") return printProperty(words[1]);
    if (command == "locations") return listLocations();
    if (command == "wait") return wait(words[1]);
    if (command == "select-receiver") return selectReceiver();
    if (command == "discover") return discover(words);
    if (command == "cancel") return report("cancel", broadcast() != nullptr && broadcast()->discover_cancel());
    if (command == "wait-state") return waitState(words[1], words[2]);
    if (command == "services") return listServices();
    if (command == "programmes") return listProgrammes(words[1]);
    if (command == "search") return search(words);
    if (command == "titles") return titles(words);
    if (command == "order") return order(words);
    if (command == "play") return play(words[1]);
    if (command == "teletext") return teletext(words[1]);
    if (command == "pip") return pip(words[1]);
    if (command == "page") return page(words);
    if (command == "stop") return stopPlayers();
    if (command == "volume") return volume(words[1]);
    if (command == "mute") return mute(words[1]);
    if (command == "audio") return audio(words[1]);
    if (command == "subtitles") return subtitles(words[1]);
    if (command == "record") return record(words);
    if (command == "remind") return remind(words[1]);
    if (command == "timeshift") return timeshift(words);
    if (command == "recordings") return listRecordings();
    if (command == "schedulings") return listSchedulings();
    if (command == "stored") return listStored(dataFolder);
    if (command == "cancel-scheduling") return cancelScheduling(words[1]);
    if (command == "delete-recording") return deleteRecording(words[1]);
    if (command == "play-recording") return playRecording(words[1]);
    if (command == "refresh") {
      Recorder *target = recorder("refresh");
      if (target != nullptr) target->refresh();
      return report("refresh", target != nullptr);
    }
    if (command == "close") {
      closeEngine();
      return true;
    }
    printLine("error unknown command " + command);
    return false;
  }

  // Reached from the close command and again at the end of main; the second call finds a null
  // engine and does nothing. The players have to be stopped while the engine is still set, because
  // stopPlayers asks it for the plug-in.
  void closeEngine() {
    if (engine == nullptr) return;
    // Players go before the plug-ins they belong to.
    if (mainPlayer || teletextPlayer || pipPlayer) stopPlayers();
    Vimbal::freeInstance();
    engine = nullptr;
    printLine("closed");
  }

  bool isClosed() const { return engine == nullptr; }

 private:
  // The first broadcast plug-in, or null when there is none: the loop returns in its first round.
  // The engine is used unchecked, so this must not be called after closeEngine.
  BroadcastPlugin *broadcast() {
    for (Plugin *plugin : engine->getPluginsOfType(Plugin::PLUGIN_TYPE_BROADCAST))
      return static_cast<BroadcastPlugin *>(plugin);
    return nullptr;
  }

  // Hands the result back, so that a command can print its outcome and return it in one statement.
  static bool report(const std::string &command, bool success) {
    printLine(command + (success ? " ok" : " failed"));
    return success;
  }

  // Opens the control of the first device, asks for the list, waits for it, picks the first
  // receiver and waits for the answer. Each wait lasts up to ten seconds, so the command can block
  // for about twenty.
  bool selectReceiver() {
    BroadcastPlugin *plugin = broadcast();
    std::vector<Device *> devices = plugin != nullptr ? plugin->getDevices() : std::vector<Device *>();
    if (devices.empty()) return report("select-receiver", false);
    ReceiverPicker picker;
    ReceiverControl *control = devices.front()->openReceiverControl(&picker);
    std::vector<ReceiverInfo> receivers;
    // The order counts: each step runs only if the one before it worked, so there is no waiting
    // for a list that was refused, and front is not called on an empty one.
    bool success = control != nullptr && control->listReceivers() && picker.waitList(&receivers) &&
                   !receivers.empty();
    if (success) {
      printLine("receiver " + receivers.front().name + " " + receivers.front().instanceId);
      success = control->selectReceiver(receivers.front().type, receivers.front().name, receivers.front().instanceId) &&
                picker.waitSelected();
    }
    // Done after a failure or a timeout as well. The picker lives on this stack frame, so the
    // control that reports to it must be closed before the function returns.
    if (control != nullptr) devices.front()->closeReceiverControl(control);
    return report("select-receiver", success);
  }

  bool discover(const std::vector<std::string> &words) {
    // Only the exact word "replace" in second place turns this on; without it the flag is false.
    const bool replace = words.size() == 3 && words[2] == "replace";
    BroadcastPlugin *plugin = broadcast();
    return report("discover", plugin != nullptr && plugin->discover(words[1], replace));
  }

  // Looks at the state every 50 ms, so a state held for less than that can be missed. The steady
  // clock keeps the limit right when the system time is changed.
  bool waitState(const std::string &stateText, const std::string &secondsText) {
    const int wanted = std::atoi(stateText.c_str());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(secondsText.c_str()));
    BroadcastPlugin *plugin = broadcast();
    while (plugin != nullptr && plugin->getState() != wanted && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The state is read once more here, so a change during the last sleep still counts. With a
    // limit of 0 seconds this becomes a plain check of the present state.
    return report("wait-state " + stateText, plugin != nullptr && plugin->getState() == wanted);
  }

  // The first number is the id that record and remind take. The title comes last because it may
  // hold blanks.
  static void printProgramme(Program *program) {
    printLine("programme " + std::to_string(program->getId()) + " " + std::to_string(program->getStartTimeT()) + " " +
              std::to_string(program->getEndTimeT()) + " " + program->getTitle());
  }

  // Prints the id, which order takes, then the channel number, then the name, which play, record
  // and the other commands for a service take.
  bool listServices() {
    BroadcastPlugin *plugin = broadcast();
    if (plugin == nullptr) return report("services", false);
    for (Service *service : plugin->getServices())
      printLine("service " + std::to_string(service->getId()) + " " + std::to_string(service->getChannelNumber()) +
                " " + service->getName());
    return true;
  }

  // The name must match exactly. The search ends at the first service that has it, so a second one
  // of the same name is not listed.
  bool listProgrammes(const std::string &serviceName) {
    BroadcastPlugin *plugin = broadcast();
    if (plugin == nullptr) return report("programmes", false);
    for (Service *service : plugin->getServices()) {
      if (service->getName() != serviceName) continue;
      for (Program *program : service->getPrograms(true)) printProgramme(program);
      return true;
    }
    printLine("error programmes: no service " + serviceName);
    return false;
  }

  bool search(const std::vector<std::string> &words) {
    BroadcastPlugin *plugin = broadcast();
    if (plugin == nullptr) return report("search", false);
    for (Program *program : plugin->search(std::vector<std::string>(words.begin() + 1, words.end())))
      printProgramme(program);
    return true;
  }

  bool titles(const std::vector<std::string> &words) {
    BroadcastPlugin *plugin = broadcast();
    if (plugin == nullptr) return report("titles", false);
    for (Program *program : plugin->getProgramsWithTitles(std::vector<std::string>(words.begin() + 1, words.end())))
      printProgramme(program);
    return true;
  }

  // Looks up every id before it changes anything, so one unknown id leaves the present order
  // untouched.
  bool order(const std::vector<std::string> &words) {
    BroadcastPlugin *plugin = broadcast();
    if (plugin == nullptr) return report("order", false);
    const std::vector<Service *> all = plugin->getServices();
    std::vector<Service *> wanted;
    for (size_t i = 1; i < words.size(); ++i) {
      bool found = false;
      // Ids are compared as text: "7" finds service 7, "07" finds none.
      for (Service *service : all)
        if (std::to_string(service->getId()) == words[i]) {
          wanted.push_back(service);
          found = true;
        }
      if (!found) {
        printLine("error order: no service " + words[i]);
        return false;
      }
    }
    plugin->setServiceOrder(wanted);
    return report("order", true);
  }

  bool listPlugins() {
    for (Plugin *plugin : engine->getPlugins())
      printLine("plugin " + plugin->getId() + " type " + std::to_string(plugin->getType()) + " name " +
                plugin->getName());
    return true;
  }

  bool listStates() {
    for (Plugin *plugin : engine->getPlugins())
      printLine("state " + plugin->getId() + " " + std::to_string(plugin->getState()));
    return true;
  }

  // Shows the value as the option itself holds it. Both the listing and set-option print through
  // here, so the two agree on how a value is written.
  static std::string valueOf(Option *option) {
    switch (option->getType()) {
      case BOOLEAN:
        return Option::boolToString(option);
      case INTEGER:
      case OPTION_TYPE_NUMERIC_VALUE_WITH_MIN_MAX_STEP:
        return Option::intToString(option);
      default:
        return option->getStringValue();
    }
  }

  // The plug-ins' option groups and the catalogue's own (parental control).
  std::vector<OptionGroup *> optionGroups() {
    // The plug-ins' groups go first, so where an id occurs twice findOption meets the plug-in's
    // option before the catalogue's. Groups are told apart by pointer, not by id.
    std::vector<OptionGroup *> groups;
    for (Plugin *plugin : engine->getPlugins())
      for (OptionGroup *group : plugin->getOptions()) groups.push_back(group);
    // The catalogue's list holds the plug-ins' groups too.
    if (std::vector<OptionGroup *> *all = engine->getOptions())
      for (OptionGroup *group : *all)
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
    return groups;
  }

  // A group inside a group lists its members under its own id.
  void printOptions(OptionGroup *group) {
    for (Option *option : *group->getOptions()) {
      // A group is an option too. It prints no line for itself, only those of its members, however
      // deep they lie.
      if (auto *inner = dynamic_cast<OptionGroup *>(option)) {
        printOptions(inner);
        continue;
      }
      // The last number is how many possible values the option lists, not the values themselves.
      printLine("option " + group->getId() + " " + option->getId() + " type " + std::to_string(option->getType()) +
                " category " + std::to_string(option->getCategory()) + " value " + valueOf(option) + " possible " +
                std::to_string(option->getPossibleStringValuesList().size()));
    }
  }

  bool listOptions() {
    for (OptionGroup *group : optionGroups()) printOptions(group);
    return true;
  }

  // Searches depth first and takes the first match. The id of an inner group is compared before
  // its members are, so a group can be the result too.
  static Option *findIn(OptionGroup *group, const std::string &id) {
    for (Option *option : *group->getOptions()) {
      if (option->getId() == id) return option;
      if (auto *inner = dynamic_cast<OptionGroup *>(option))
        if (Option *found = findIn(inner, id)) return found;
    }
    return nullptr;
  }

  Option *findOption(const std::string &id) {
    for (OptionGroup *group : optionGroups())
      if (Option *option = findIn(group, id)) return option;
    return nullptr;
  }

  // Checks the text by the option's type, sets the value, stores the values and prints what the
  // option then holds. Text that does not fit the type is refused before anything is set.
  bool setOption(const std::string &id, const std::string &value) {
    Option *option = findOption(id);
    if (option == nullptr) {
      printLine("error set-option: no option " + id);
      return false;
    }
    if (option->getType() == BOOLEAN) {
      if (value != "true" && value != "false") {
        printLine("error set-option: " + id + " takes true or false");
        return false;
      }
      // The type of the argument picks the overload of setValue: a bool here, an int for numbers,
      // a string for the rest.
      option->setValue(value == "true");
    } else if (option->getType() == INTEGER || option->getType() == OPTION_TYPE_NUMERIC_VALUE_WITH_MIN_MAX_STEP) {
      char *end = nullptr;
      const long number = std::strtol(value.c_str(), &end, 10);
      // strtol stops at the first character it cannot use, so "12x" leaves end at the x and is
      // refused. Empty text leaves end at the closing zero, just as a good number does, and needs
      // its own test.
      if (value.empty() || *end != '\0') {
        printLine("error set-option: " + id + " takes a number");
        return false;
      }
      option->setValue(static_cast<int>(number));
    } else {
      option->setValue(value);
    }
    // The option already holds the new value here. When storing fails the command reports an
    // error, but the value is not set back for this run.
    if (!engine->storeOptionValues()) {
      printLine("error set-option: " + id + " could not be stored");
      return false;
    }
    printLine("set-option " + id + " " + valueOf(option));
    return true;
  }

  // Talks to the runtime directly rather than through a plug-in, so it needs no engine pointer. A
  // property without a value prints "(unset)" and still counts as success; only text that is no
  // number fails.
  static bool printProperty(const std::string &text) {
    char *end = nullptr;
    const unsigned long id = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') {
      printLine("error mw-property: not a number: " + text);
      return false;
    }
    char *value = nullptr;
    const int result = pemu_manager_get_property(static_cast<uint32_t>(id), &value);
    printLine("mw-property " + text + (result == 0 && value != nullptr ? " " + std::string(value) : " (unset)"));
    // The runtime handed the text out, so it goes back through the runtime's own release function.
    // That must stay after the line above, which copies the text.
    pemu_mem_free(value);
    return true;
  }

  // Goes through all broadcast plug-ins, unlike the commands that use broadcast(), and so puts the
  // plug-in's id in each line.
  bool listLocations() {
    for (Plugin *plugin : engine->getPluginsOfType(Plugin::PLUGIN_TYPE_BROADCAST)) {
      auto *broadcast = dynamic_cast<BroadcastPlugin *>(plugin);
      if (broadcast == nullptr) continue;
      for (const auto &location : broadcast->getLocationIcons())
        printLine("location " + plugin->getId() + " " + location.first + " icon " + location.second);
    }
    return true;
  }

  // Blocks only the thread that runs the commands. Listener calls from other threads go on
  // printing meanwhile, which is how a script gives events time to come in.
  static bool wait(const std::string &text) {
    char *end = nullptr;
    const unsigned long ms = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') {
      printLine("error wait: not a number: " + text);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    printLine("waited " + text);
    return true;
  }

  // Prints the error itself, under the name of the command passed in, so callers just return false
  // on null. The first service with exactly this name is taken.
  Service *serviceNamed(const std::string &command, const std::string &name) {
    BroadcastPlugin *plugin = broadcast();
    if (plugin != nullptr)
      for (Service *service : plugin->getServices())
        if (service->getName() == name) return service;
    printLine("error " + command + ": no service " + name);
    return nullptr;
  }

  // Starts the player made for the service, replacing the one in the slot.
  bool startIn(std::unique_ptr<Player> *slot, const std::string &command, Player *player) {
    // The old player goes before the new one is started. A null player leaves the slot empty. One
    // that fails to start stays in its slot, until stop or the next player clears it.
    slot->reset();
    if (player == nullptr) return report(command, false);
    slot->reset(player);
    return report(command, player->start(false));
  }

  bool play(const std::string &name) {
    Service *service = serviceNamed("play", name);
    if (service == nullptr) return false;
    // The new player is made while the arguments of startIn are worked out, before startIn empties
    // the slot. Without this line the old and the new player would exist at the same time, both
    // given the same window.
    mainPlayer.reset();
    return startIn(&mainPlayer, "play", broadcast()->createPlayer(service, playerWindow, &playerEvents));
  }

  bool teletext(const std::string &name) {
    Service *service = serviceNamed("teletext", name);
    if (service == nullptr) return false;
    return startIn(&teletextPlayer, "teletext", broadcast()->createTeletextPlayer(service, nullptr, &playerEvents));
  }

  bool pip(const std::string &name) {
    Service *service = serviceNamed("pip", name);
    if (service == nullptr) return false;
    // A secondary player goes back to the plug-in that made it and is not deleted here. release
    // gives up ownership first, so the pointer cannot delete it a second time. This is also why
    // the command does not use startIn, which would delete the old player.
    if (pipPlayer) broadcast()->destroySecondaryPlayer(pipPlayer.release());
    Player *player = broadcast()->createSecondaryPlayer(service, nullptr, &playerEvents);
    if (player == nullptr) return report("pip", false);
    pipPlayer.reset(player);
    return report("pip", player->start(false));
  }

  // Takes a direction word or a page number with an optional subpage. Without one, subpage 0 is
  // passed on.
  bool page(const std::vector<std::string> &words) {
    if (!teletextPlayer) return report("page", false);
    const std::string &first = words[1];
    if (first == "next" || first == "previous" || first == "next-sub" || first == "previous-sub") {
      const CeTeletextPageCmd command = first == "next"       ? TELETEXT_NEXT_PAGE
                                        : first == "previous" ? TELETEXT_PREVIOUS_PAGE
                                        : first == "next-sub" ? TELETEXT_NEXT_SUBPAGE
                                                              : TELETEXT_PREVIOUS_SUBPAGE;
      return report("page", teletextPlayer->changeTeletextPage(command));
    }
    char *end = nullptr;
    // One end pointer serves both numbers. In "1a0 2" it stops at the a, the subpage is then not
    // read, and the test below refuses the line. In "100 2" it moves on to the subpage text, so
    // the same test covers that one as well.
    const unsigned long number = std::strtoul(first.c_str(), &end, 10);
    unsigned long sub = 0;
    if (*end == '\0' && words.size() > 2) sub = std::strtoul(words[2].c_str(), &end, 10);
    if (*end != '\0' || number < 100 || number > 899) {
      printLine("error page: a page is 100 to 899, or next, previous, next-sub, previous-sub");
      return false;
    }
    return report("page", teletextPlayer->setTeletextPage(static_cast<unsigned int>(number),
                                                          static_cast<unsigned int>(sub)));
  }

  bool stopPlayers() {
    mainPlayer.reset();
    teletextPlayer.reset();
    // The plug-in takes its player back if it is there; the reset below then has nothing left to
    // do. It deletes the player only when no broadcast plug-in was found.
    if (pipPlayer && broadcast() != nullptr) broadcast()->destroySecondaryPlayer(pipPlayer.release());
    pipPlayer.reset();
    printLine("stopped");
    return true;
  }

  bool volume(const std::string &text) {
    char *end = nullptr;
    const long level = std::strtol(text.c_str(), &end, 10);
    if (!mainPlayer || *end != '\0' || level < 0 || level > 255) {
      printLine("error volume: a level 0 to 100 for a playing channel");
      return false;
    }
    const bool done = mainPlayer->setVolume(static_cast<unsigned char>(level));
    // Prints the level read back from the player, not the one asked for, and does so even when
    // setVolume failed.
    printLine("volume " + std::to_string(mainPlayer->getVolume()));
    return done;
  }

  bool mute(const std::string &text) {
    if (!mainPlayer || (text != "on" && text != "off")) {
      printLine("error mute: on or off for a playing channel");
      return false;
    }
    return report("mute", mainPlayer->setMute(text == "on"));
  }

  // Succeeds whenever a player is there. Whether the language was taken shows in the printed line,
  // which names the one the player now has selected.
  bool audio(const std::string &language) {
    if (!mainPlayer) return report("audio", false);
    mainPlayer->changeAudioLanguage(language);
    printLine("audio " + mainPlayer->getSelectedAudioLanguage());
    return true;
  }

  bool subtitles(const std::string &choice) {
    if (!mainPlayer) return report("subtitles", false);
    // On and off set the option in each group that has it; any other word is taken as a language
    // for this player. Unlike set-option, this does not call storeOptionValues.
    if (choice == "on" || choice == "off") {
      // The plug-in's option reaches the main player.
      for (OptionGroup *group : *engine->getOptions())
        if (Option *option = group->getOption("settings.option.id.enable.subtitles")) option->setValue(choice == "on");
    } else {
      mainPlayer->changeSubtitleLanguage(choice);
    }
    printLine("subtitles " + mainPlayer->getSelectedSubtitleLanguage());
    return true;
  }

  // Prints what the players tell their listener.
  class PlayerEvents : public PlayerListener {
   public:
    void playerStarted() override { printLine("event playerStarted"); }
    void playerError() override { printLine("event playerError"); }
    void playerStopped() override { printLine("event playerStopped"); }
    void playerBlocked() override { printLine("event playerBlocked"); }
    void playerUnblocked() override { printLine("event playerUnblocked"); }
    void pictureReceived(OvPic *picture) override {
      // exchange sets the flag and returns its old value in one step, so one picture alone prints
      // its size, even if two players deliver their first at once. The flag is never cleared: it
      // is one line per run, not per player.
      if (!pictureSeen.exchange(true))
        printLine("event pictureReceived " + std::to_string(picture->width) + "x" + std::to_string(picture->height));
      // Each picture is handed back through its own release, printed or not. Its width and height
      // must not be read after this.
      picture->release(picture);
    }
    std::atomic<bool> pictureSeen{false};
  };

  Vimbal *engine;
  const std::string dataFolder;
  // Shared by the three players. Members are destroyed in reverse order, so this has to stay
  // declared before the players for them never to outlive their listener.
  PlayerEvents playerEvents;
  // ---- Recorder -------------------------------------------------------------

  Recorder *recorder(const std::string &command) {
    // Prints the error itself when there is no plug-in or no recorder, so callers only return
    // false.
    BroadcastPlugin *plugin = broadcast();
    Recorder *found = plugin != nullptr ? plugin->getRecorder() : nullptr;
    if (found == nullptr) printLine("error " + command + ": no recorder");
    return found;
  }

  // Reports a refused call with the recorder's message id.
  static bool reportRecorder(const std::string &command, Recorder *target, bool success) {
    // The message id is read right after the refused call, before another call could replace it.
    // An empty one or a single blank means there is none, and only "failed" is printed. The target
    // must not be null.
    if (success) return report(command, true);
    const std::string error = target->getLastError();
    printLine(command + " failed" + (error.empty() || error == " " ? "" : " " + error));
    return false;
  }

  // The value is written even when the text is refused, so callers must go by the result.
  static bool parseNumber(const std::string &command, const std::string &text, long *value) {
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would have
    // a good number refused. A number of twenty nines is too large for a long and is caught this
    // way.
    errno = 0;
    *value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE) {
      printLine("error " + command + ": not a number: " + text);
      return false;
    }
    return true;
  }

  // The number after the word "scheduling" is the one cancel-scheduling takes. A scheduling
  // without a target service shows a dash, and the name comes last because it may hold blanks.
  static std::string schedulingLine(Scheduling *scheduling) {
    AvContent *service = scheduling->getTargetService();
    return "scheduling " + std::to_string(scheduling->getContentId()) + " " +
           std::to_string(scheduling->getStartTimeT()) + " " + std::to_string(scheduling->getEndTimeT()) + " " +
           (scheduling->isActive() ? "active" : "pending") + " " + (service != nullptr ? service->getName() : "-") +
           " " + scheduling->getName();
  }

  // The number after the word "recording" is the one that delete-recording and play-recording
  // take.
  static std::string recordingLine(Recording *recording) {
    return "recording " + std::to_string(recording->getContentId()) + " " + std::to_string(recording->getStartTimeT()) +
           " " + std::to_string(recording->getEndTimeT()) + " " + (recording->isActive() ? "active" : "finished") +
           " rating " + std::to_string(recording->getParentalRating()->getValue()) + " " + recording->getName();
  }

  // The catalogue keeps the reminder, so a later start of any client finds
  // it. The programme is one that a listing or search has shown.
  bool remind(const std::string &idText) {
    BroadcastPlugin *plugin = broadcast();
    long id = 0;
    // Text that is no number prints two lines: the error from parseNumber, then the failed line.
    if (plugin == nullptr || !parseNumber("remind", idText, &id)) return report("remind", false);
    Program *programme = plugin->getProgram(static_cast<int>(id));
    if (programme == nullptr) {
      printLine("error remind: no programme " + idText);
      return false;
    }
    return report("remind " + idText, programme->setReminder(true));
  }

  // Three words mean a programme by its id; more mean a start and a length in seconds, with an
  // optional name. The service, the numbers and the programme are checked before the recorder is
  // asked for anything.
  bool record(const std::vector<std::string> &words) {
    Recorder *target = recorder("record");
    if (target == nullptr) return false;
    Service *service = serviceNamed("record", words[1]);
    if (service == nullptr) return false;
    long first = 0;
    if (!parseNumber("record", words[2], &first)) return false;
    Scheduling *scheduling = nullptr;
    if (words.size() == 3) {
      Program *programme = nullptr;
      // The id is looked for among the programmes of the named service, so one that belongs to
      // another service is refused.
      for (Program *each : service->getPrograms(true))
        if (static_cast<long>(each->getId()) == first) programme = each;
      if (programme == nullptr) {
        printLine("error record: no programme " + words[2] + " on " + words[1]);
        return false;
      }
      scheduling = target->record(programme);
    } else {
      long length = 0;
      if (!parseNumber("record", words[3], &length)) return false;
      std::string name;
      // Joins the words left over with single blanks. If there are none, the recording takes the
      // name of its service.
      for (size_t i = 4; i < words.size(); ++i) name += (name.empty() ? "" : " ") + words[i];
      if (name.empty()) name = service->getName();
      // The start counts from now and the end from the start. At time 1000000, "record X 60 120
      // News" runs from 1000060 to 1000180.
      const long start = static_cast<long>(std::time(nullptr)) + first;
      scheduling = target->record(name, service, static_cast<int>(start), static_cast<int>(start + length));
    }
    // A recording that was accepted prints two lines: the scheduling with its new id, which a
    // script can use to cancel it, then "record ok".
    if (scheduling != nullptr) printLine(schedulingLine(scheduling));
    return reportRecorder("record", target, scheduling != nullptr);
  }

  bool timeshift(const std::vector<std::string> &words) {
    Recorder *target = recorder("timeshift");
    if (target == nullptr) return false;
    Service *service = serviceNamed("timeshift", words[1]);
    if (service == nullptr) return false;
    long seconds = 0;
    // The word count is tested first, since words[2] exists only when a length was given. Without
    // one, 0 goes to the recorder.
    if (words.size() == 3 && !parseNumber("timeshift", words[2], &seconds)) return false;
    Recording *recording = target->timeshift(service, static_cast<int>(seconds));
    if (recording != nullptr) printLine(recordingLine(recording));
    return reportRecorder("timeshift", target, recording != nullptr);
  }

  // Prints the recordings first and then the named groups, each with the ids of its clips, as in
  // "group News 4 9".
  bool listRecordings() {
    Recorder *target = recorder("recordings");
    if (target == nullptr) return false;
    for (Recording *recording : target->getRecorded()) printLine(recordingLine(recording));
    for (Playlist *group : target->getRecordings()) {
      // A group without a name gets no line; its recordings are in the list above.
      if (group->getName().empty()) continue;
      std::string line = "group " + group->getName();
      for (Clip *clip : group->getClips()) line += " " + std::to_string(clip->getId());
      printLine(line);
    }
    return true;
  }

  bool listSchedulings() {
    Recorder *target = recorder("schedulings");
    if (target == nullptr) return false;
    for (Scheduling *scheduling : target->getScheduled()) printLine(schedulingLine(scheduling));
    // Groups print here whether or not they have a name, unlike in listRecordings.
    for (Playlist *group : target->getSchedulings()) {
      std::string line = "group " + group->getName();
      for (Clip *clip : group->getClips()) line += " " + std::to_string(clip->getId());
      printLine(line);
    }
    return true;
  }

  // Null after a printed error, for text that is no number as well as for an id that is not there.
  // The list is fetched anew each time, so a scheduling that has gone since the last listing is
  // reported and not used.
  Scheduling *schedulingWithId(Recorder *target, const std::string &command, const std::string &text) {
    long id = 0;
    if (!parseNumber(command, text, &id)) return nullptr;
    for (Scheduling *scheduling : target->getScheduled())
      if (static_cast<long>(scheduling->getContentId()) == id) return scheduling;
    printLine("error " + command + ": no scheduling " + text);
    return nullptr;
  }

  // Works as schedulingWithId does, on the recorder's list of recordings.
  Recording *recordingWithId(Recorder *target, const std::string &command, const std::string &text) {
    long id = 0;
    if (!parseNumber(command, text, &id)) return nullptr;
    for (Recording *recording : target->getRecorded())
      if (static_cast<long>(recording->getContentId()) == id) return recording;
    printLine("error " + command + ": no recording " + text);
    return nullptr;
  }

  bool cancelScheduling(const std::string &text) {
    Recorder *target = recorder("cancel-scheduling");
    if (target == nullptr) return false;
    Scheduling *scheduling = schedulingWithId(target, "cancel-scheduling", text);
    if (scheduling == nullptr) return false;
    return report("cancel-scheduling", target->cancelScheduling(scheduling));
  }

  bool deleteRecording(const std::string &text) {
    Recorder *target = recorder("delete-recording");
    if (target == nullptr) return false;
    Recording *recording = recordingWithId(target, "delete-recording", text);
    if (recording == nullptr) return false;
    // The delete runs while the arguments are worked out, so reportRecorder reads the recorder's
    // last error after it.
    return reportRecorder("delete-recording", target, target->deleteRecording(recording));
  }

  bool playRecording(const std::string &text) {
    Recorder *target = recorder("play-recording");
    if (target == nullptr) return false;
    Recording *recording = recordingWithId(target, "play-recording", text);
    if (recording == nullptr) return false;
    // A recording plays in the slot of the live channel and replaces it, so volume, mute, audio
    // and subtitles then act on the recording. Emptied first for the same reason as in play.
    mainPlayer.reset();
    return startIn(&mainPlayer, "play-recording", broadcast()->createPlayer(recording, playerWindow, &playerEvents));
  }

  // Null when nothing plays; the commands that need a player test for that.
  std::unique_ptr<Player> mainPlayer;
  std::unique_ptr<Player> teletextPlayer;
  std::unique_ptr<Player> pipPlayer;
};

bool isCommandName(const std::string &word) {
  static const char *const names[] = {"plugins", "state", "options", "set-option", "mw-property", "locations",
                                      "wait", "close", "select-receiver", "discover", "cancel", "wait-state",
                                      "services", "programmes", "search", "titles", "order", "play", "teletext",
                                      "page", "pip", "stop", "volume", "mute", "audio", "subtitles",
                                      "record", "timeshift", "recordings", "schedulings", "cancel-scheduling",
                                      "delete-recording", "play-recording", "refresh", "stored"};
  for (const char *name : names)
    if (word == name) return true;
  return false;
}

// Splits the flat argument list into commands by the ranges of argumentCount. "page 100 stop"
// gives "page 100" and "stop"; "record A 60 120 News wait 500" gives a recording named News and
// then the wait. On a command cut short it clears ok and returns the commands before it, which
// main still runs.
std::vector<std::vector<std::string>> commandsFromArguments(const std::vector<std::string> &words, bool *ok) {
  std::vector<std::vector<std::string>> commands;
  for (size_t i = 0; i < words.size();) {
    const std::pair<size_t, size_t> range = argumentCount(words[i]);
    // The required words are taken unseen, so "play stop" plays a service called stop. Only
    // optional words are checked against the command names, and discover accepts none but
    // "replace".
    size_t count = range.first;
    // Words of a longer command run up to the next command's name.
    while (count < range.second && i + count + 1 < words.size() && !isCommandName(words[i + count + 1]) &&
           (words[i] != "discover" || words[i + count + 1] == "replace"))
      ++count;
    // The last word needed stands at i + count and must lie inside the list. "page" alone has i 0,
    // count 1 and one word in all, so it fails here.
    if (i + count >= words.size()) {
      printLine("error " + words[i] + ": wrong number of arguments");
      *ok = false;
      break;
    }
    // The end of the range is exclusive, hence the added one: the copy holds the name and its
    // count words.
    commands.emplace_back(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i + count + 1));
    i += count + 1;
  }
  return commands;
}

// One command per line; the value of set-option is the rest of the line.
std::vector<std::string> wordsOfLine(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  // An empty or blank line gives no words, and main skips it.
  if (!(in >> word)) return words;
  words.push_back(word);
  if (word == "set-option") {
    std::string id;
    if (in >> id) words.push_back(id);
    std::string rest;
    // Reads on from where the id ended, so the blanks between id and value are still in front and
    // are cut below. "set-option a.b  two words" gives the value "two words", with inner and
    // trailing blanks kept.
    std::getline(in, rest);
    const size_t first = rest.find_first_not_of(' ');
    // Without a value only two words come back, and Driver::run refuses the line for its count.
    if (first != std::string::npos) words.push_back(rest.substr(first));
    return words;
  }
  while (in >> word) words.push_back(word);
  return words;
}

}  // namespace

// A plain window for the main player, sized for standard definition.
struct PlayerWindow {
  // Null as long as no window was opened; the destructor goes by this.
  Display *display = nullptr;
  Window window = 0;

  // Leaves the window's id in playerWindow, where play and play-recording pick it up. On failure
  // playerWindow stays null.
  bool open() {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const int screen = DefaultScreen(display);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 720, 576, 0, BlackPixel(display, screen),
                                 BlackPixel(display, screen));
    XStoreName(display, window, "vimbal-cli");
    XMapWindow(display, window);
    // Waits until the X server has handled the requests. Before that the window may not exist yet
    // for a player that draws to it over a connection of its own.
    XSync(display, False);
    playerWindow = reinterpret_cast<void *>(static_cast<uintptr_t>(window));
    return true;
  }

  ~PlayerWindow() {
    if (display == nullptr) return;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
};

// Returns 0 when every command worked, 1 when one failed or the start did, and 2 for a bad command
// line. The order of the steps matters: arguments, window, data folder, engine, plug-ins, options,
// recorder, commands, close.
int main(int argc, char **argv) {
  Settings settings;
  if (!parseArguments(argc, argv, &settings)) return 2;
  // Read only: nothing made, no engine started.
  if (onlyStored(settings.commands)) return listStored(settings.data) ? 0 : 1;
  // Declared before the driver and so destroyed after it, which keeps the window there for as long
  // as a player may draw to it.
  PlayerWindow window;
  if (settings.window && !window.open()) {
    std::fprintf(stderr, "vimbal-cli: --window needs an X display (DISPLAY)\n");
    return 1;
  }
  std::error_code error;
  // A folder that already exists is no error. With the error code passed in, a failure is reported
  // below instead of thrown.
  std::filesystem::create_directories(settings.data, error);
  if (error) {
    std::fprintf(stderr, "vimbal-cli: cannot make %s: %s\n", settings.data.c_str(), error.message().c_str());
    return 1;
  }

  // Has to come after parseArguments, which puts the --tuner value into the environment, and after
  // the data folder is made.
  Vimbal *engine = Vimbal::getInstance(settings.library.c_str(), settings.data.c_str(), "eng");
  PrintingListener listener;
  for (Plugin *plugin : engine->getPlugins()) {
    // Added before init, so the events a plug-in sends while it starts are printed too.
    plugin->addListener(&listener);
    // The plug-in is started inside this expression. A failure is printed but neither stops the
    // run nor changes the exit status.
    printLine("init " + plugin->getId() + (plugin->init() ? " ok" : " failed"));
  }
  engine->loadPluginOptions();
  // The recorder's lists are there from the start; its events print.
  PrintingRecorderListener recorderListener;
  for (Plugin *plugin : engine->getPluginsOfType(Plugin::PLUGIN_TYPE_BROADCAST)) {
    Recorder *recorder = static_cast<BroadcastPlugin *>(plugin)->getRecorder();
    if (recorder == nullptr) continue;
    // Added before the recorder starts, for the same reason as the plug-in listener above. Like
    // that one it is never removed, so it has to live until closeEngine below.
    recorder->addRecorderListener(&recorderListener);
    recorder->init();
  }

  Driver driver(engine, settings.data);
  bool ok = true;
  if (!settings.commands.empty()) {
    // The whole list is split before the first command runs, so an error line about a command cut
    // short comes ahead of all the commands' output.
    for (const std::vector<std::string> &command : commandsFromArguments(settings.commands, &ok)) {
      if (driver.isClosed()) break;
      // run stands before ok on purpose: the other way round, the first failure would keep the
      // later commands from running.
      ok = driver.run(command) && ok;
    }
  } else {
    std::string line;
    // The closed test comes first, so after a close no further line is waited for or taken from
    // the input.
    while (!driver.isClosed() && std::getline(std::cin, line)) {
      const std::vector<std::string> words = wordsOfLine(line);
      // Skips blank lines and those starting with #, so a script can carry notes. The words are
      // never empty strings, so the first character is there to read.
      if (words.empty() || words[0][0] == '#') continue;
      ok = driver.run(words) && ok;
    }
  }
  // Does nothing after a close command. Otherwise it frees the engine here, while the listeners
  // declared above still exist.
  driver.closeEngine();
  return ok ? 0 : 1;
}
