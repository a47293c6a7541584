// vimbal-cli: drives the media catalogue and its plug-ins from a terminal.
//   vimbal-cli [--data DIR] [--lib DIR] [--tuner DIR[:DIR...]] [COMMAND...]
// Starts the engine over the library folder, starts every plug-in, loads
// the stored option values, runs the commands (from the arguments, else one
// per line from standard input), then closes the engine. Every call a
// plug-in makes on its listeners is printed as one "event" line.
//
// Commands: plugins, state, options, set-option ID VALUE, mw-property N,
// locations, wait MS, close.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vimbal/broadcast_plugin.h"
#include "vimbal/option_group.h"
#include "vimbal/vimbal.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"

namespace {

std::mutex outputLock;

void printLine(const std::string &line) {
  std::lock_guard<std::mutex> hold(outputLock);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string idOf(Plugin *plugin) { return plugin != nullptr ? plugin->getId() : "-"; }

std::string joined(const std::vector<std::string> &texts) {
  std::string line;
  for (const std::string &text : texts) line += (line.empty() ? "" : ",") + text;
  return line;
}

class PrintingListener : public PluginListener {
 public:
  void notifyDiscover(Plugin *plugin, bool finished, bool successful, unsigned int progress, unsigned int frequency,
                      unsigned int found, std::vector<std::string> names) override {
    print(plugin, "notifyDiscover", {flag(finished), flag(successful), std::to_string(progress),
                                     std::to_string(frequency), std::to_string(found), joined(names)});
  }
  void notifyStatistics(Plugin *plugin, unsigned int frequency, unsigned int bandwidth, bool locked,
                        unsigned char quality, unsigned char battery) override {
    print(plugin, "notifyStatistics", {std::to_string(frequency), std::to_string(bandwidth), flag(locked),
                                       std::to_string(quality), std::to_string(battery)});
  }
  void notifyPlayer(Plugin *plugin, bool first, bool second) override {
    print(plugin, "notifyPlayer", {flag(first), flag(second)});
  }
  void pluginStateChanged(Plugin *plugin, Plugin::PluginState from, Plugin::PluginState to) override {
    print(plugin, "pluginStateChanged", {std::to_string(from), std::to_string(to)});
  }
  void notifyServiceUpdate(Plugin *plugin, std::vector<Service *> *services) override {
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

struct Settings {
  std::string data;
  std::string library;
  std::vector<std::string> commands;
};

std::string executableFolder() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return ".";
  path[length] = '\0';
  std::string folder(path);
  return folder.substr(0, folder.rfind('/'));
}

std::string defaultDataFolder() {
  const char *dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && *dataHome != '\0') return std::string(dataHome) + "/vimbal-cli";
  const char *home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/share/vimbal-cli";
}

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
      const std::string value = argv[++i];
      if (argument == "--data") settings->data = value;
      else if (argument == "--lib") settings->library = value;
      else setenv("TUNEWELL_VTUNER", value.c_str(), 1);
    } else {
      settings->commands.push_back(argument);
    }
  }
  return true;
}

// How many words follow a command's name.
size_t argumentCount(const std::string &command) {
  if (command == "set-option") return 2;
  if (command == "mw-property" || command == "wait") return 1;
  return 0;
}

class Driver {
 public:
  explicit Driver(Vimbal *engine) : engine(engine) {}

  // False when the command failed; closed tells the loop to stop.
  bool run(const std::vector<std::string> &words) {
    const std::string &command = words[0];
    if (words.size() != argumentCount(command) + 1) {
      printLine("error " + command + ": wrong number of arguments");
      return false;
    }
    if (command == "plugins") return listPlugins();
    if (command == "state") return listStates();
    if (command == "options") return listOptions();
    if (command == "set-option") return setOption(words[1], words[2]);
    if (command == "mw-property") return printProperty(words[1]);
    if (command == "locations") return listLocations();
    if (command == "wait") return wait(words[1]);
    if (command == "close") {
      closeEngine();
      return true;
    }
    printLine("error unknown command " + command);
    return false;
  }

  void closeEngine() {
    if (engine == nullptr) return;
    Vimbal::freeInstance();
    engine = nullptr;
    printLine("closed");
  }

  bool isClosed() const { return engine == nullptr; }

 private:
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

  bool listOptions() {
    for (Plugin *plugin : engine->getPlugins()) {
      for (OptionGroup *group : plugin->getOptions()) {
        for (Option *option : *group->getOptions()) {
          printLine("option " + group->getId() + " " + option->getId() + " type " +
                    std::to_string(option->getType()) + " category " + std::to_string(option->getCategory()) +
                    " value " + valueOf(option) + " possible " +
                    std::to_string(option->getPossibleStringValuesList().size()));
        }
      }
    }
    return true;
  }

  Option *findOption(const std::string &id) {
    for (Plugin *plugin : engine->getPlugins())
      for (OptionGroup *group : plugin->getOptions())
        if (Option *option = group->getOption(id)) return option;
    return nullptr;
  }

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
      option->setValue(value == "true");
    } else if (option->getType() == INTEGER || option->getType() == OPTION_TYPE_NUMERIC_VALUE_WITH_MIN_MAX_STEP) {
      char *end = nullptr;
      const long number = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0') {
        printLine("error set-option: " + id + " takes a number");
        return false;
      }
      option->setValue(static_cast<int>(number));
    } else {
      option->setValue(value);
    }
    engine->storeOptionValues();
    printLine("set-option " + id + " " + valueOf(option));
    return true;
  }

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
    pemu_mem_free(value);
    return true;
  }

  bool listLocations() {
    for (Plugin *plugin : engine->getPluginsOfType(Plugin::PLUGIN_TYPE_BROADCAST)) {
      auto *broadcast = dynamic_cast<BroadcastPlugin *>(plugin);
      if (broadcast == nullptr) continue;
      for (const auto &location : broadcast->getLocationIcons())
        printLine("location " + plugin->getId() + " " + location.first + " icon " + location.second);
    }
    return true;
  }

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

  Vimbal *engine;
};

std::vector<std::vector<std::string>> commandsFromArguments(const std::vector<std::string> &words, bool *ok) {
  std::vector<std::vector<std::string>> commands;
  for (size_t i = 0; i < words.size();) {
    const size_t count = argumentCount(words[i]);
    if (i + count >= words.size()) {
      printLine("error " + words[i] + ": wrong number of arguments");
      *ok = false;
      break;
    }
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
  if (!(in >> word)) return words;
  words.push_back(word);
  if (word == "set-option") {
    std::string id;
    if (in >> id) words.push_back(id);
    std::string rest;
    std::getline(in, rest);
    const size_t first = rest.find_first_not_of(' ');
    if (first != std::string::npos) words.push_back(rest.substr(first));
    return words;
  }
  while (in >> word) words.push_back(word);
  return words;
}

}  // namespace

int main(int argc, char **argv) {
  Settings settings;
  if (!parseArguments(argc, argv, &settings)) return 2;
  std::error_code error;
  std::filesystem::create_directories(settings.data, error);
  if (error) {
    std::fprintf(stderr, "vimbal-cli: cannot make %s: %s\n", settings.data.c_str(), error.message().c_str());
    return 1;
  }

  Vimbal *engine = Vimbal::getInstance(settings.library.c_str(), settings.data.c_str(), "eng");
  PrintingListener listener;
  for (Plugin *plugin : engine->getPlugins()) {
    plugin->addListener(&listener);
    printLine("init " + plugin->getId() + (plugin->init() ? " ok" : " failed"));
  }
  engine->loadPluginOptions();

  Driver driver(engine);
  bool ok = true;
  if (!settings.commands.empty()) {
    for (const std::vector<std::string> &command : commandsFromArguments(settings.commands, &ok)) {
      if (driver.isClosed()) break;
      ok = driver.run(command) && ok;
    }
  } else {
    std::string line;
    while (!driver.isClosed() && std::getline(std::cin, line)) {
      const std::vector<std::string> words = wordsOfLine(line);
      if (words.empty() || words[0][0] == '#') continue;
      ok = driver.run(words) && ok;
    }
  }
  driver.closeEngine();
  return ok ? 0 : 1;
}
