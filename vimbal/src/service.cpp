/*
 * Supplies the common behaviour of a service: picking the programmes that fall in a time window,
 * and comparing two services. The windowed getPrograms asks the getPrograms(bool) form for the
 * list and cuts it with programsInWindow; the form given here lists nothing, so programmes must
 * come from a derived class.
 */
#include "vimbal/service.h"

#include "vimbal/plugin.h"
#include "vimbal/tag.h"

#include <cstdio>

Service::Service(unsigned int itemId, Plugin *owner) : AvContent(itemId, owner, AV_TYPE_SERVICE), quality(0) {
  setContentType(CONTENT_TYPE_PROGRAM);
  addTag(TagFactory::getInstance()->getTag("Active", "Active", ""));
}

Service::~Service() = default;

std::vector<Program *> Service::getPrograms(int from, int to) {
  Plugin *owner = getPlugin();
  // Without an active plugin the list isn't even asked for.
  if (owner == nullptr || owner->getState() != Plugin::PLUGIN_ACTIVE) return {};
  return programsInWindow(getPrograms(true), from, to);
}

// Needs non-null programmes sorted by start time. For starts 10, 20, 30, 40 and the window 20 to
// 30, the search hits 20 at index 1 and widening adds 30, as the upper end is included there. A
// programme that began before the window is left out, even if still running.
std::vector<Program *> Service::programsInWindow(const std::vector<Program *> &programs, int64_t from,
                                                 int64_t to) {
  if (programs.empty()) return {};
  auto start = [&programs](size_t i) { return programs[i]->getStartTimeT(); };
  const size_t n = programs.size();
  if (start(0) > to || start(n - 1) < from) return {};
  // Halve down to a programme starting in [from, to), then widen the
  // window over its neighbours.
  int64_t low = 0;
  int64_t high = static_cast<int64_t>(n) - 1;
  int64_t found = -1;
  while (low <= high) {
    const int64_t mid = low + (high - low) / 2;
    const int64_t s = start(static_cast<size_t>(mid));
    if (s < from) {
      low = mid + 1;
    } else if (s < to) {
      found = mid;
      break;
    } else {
      high = mid - 1;
    }
  }
  if (found < 0) return {};
  size_t first = static_cast<size_t>(found);
  while (first > 0 && start(first - 1) >= from) --first;
  size_t last = static_cast<size_t>(found);
  while (last + 1 < n && start(last + 1) <= to) ++last;
  return std::vector<Program *>(programs.begin() + first, programs.begin() + last + 1);
}

std::vector<Program *> Service::getPrograms(bool) {
  std::printf("BroadcastPlugin: getPrograms no base class implementation\n");
  return {};
}

unsigned int Service::getQuality() { return quality; }
void Service::setChannelNumber(unsigned int number) { setIntProperty("channelnumber", static_cast<int>(number)); }
int Service::getOriginalNetwork() { return -1; }
Program *Service::getCurrentProgram() { return nullptr; }

// Ids are unique only within a plugin, so both ids must match. Two services without a plugin are
// equal if their ids are; one with and one without are not.
bool Service::equals(Service *other) {
  if (other == nullptr) return false;
  if (getId() != other->getId()) return false;
  Plugin *mine = getPlugin();
  Plugin *theirs = other->getPlugin();
  if (mine == nullptr || theirs == nullptr) return mine == theirs;
  return mine->getId() == theirs->getId();
}
