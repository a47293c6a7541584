/*
 * Keeps one broadcast service with its programmes and answers questions about both, reading most
 * attributes from the middleware when asked. Changes to the programme list only mark it unsorted;
 * the next query that needs start order sorts it under the service lock. Finding the current
 * programme relies on that order, and finding the next one also on the links set by linkPrograms,
 * which therefore has to run after programmes are added, removed or moved. The service lock is
 * held while programmes are read, and those reads take each programme's own lock, so the order is
 * service first, then programme.
 */
#include "service_impl.h"

#include <algorithm>
#include <cstdlib>

#include "broadcast_plugin_impl.h"
#include "program_impl.h"
#include "vimbal/resource_loader.h"
#include "vimbal/vimbal.h"
#include "zemta/pemu_runtime.h"

namespace {

// Doubles as the mark that the name has not been read yet; see getName.
const char *const kUnknownName = "unknown_service_name";

// Compares the start alone, so the stable sort keeps programmes with equal starts in the order
// they were added.
bool startsEarlier(const std::pair<int64_t, ProgramImpl *> &a, const std::pair<int64_t, ProgramImpl *> &b) {
  return a.first < b.first;
}

// Gives 0 when the read fails, which callers cannot tell from a stored 0.
int readInt(const zemta_esg_object &object, uint32_t attribute) {
  int32_t value = 0;
  if (zemta_attribute_get_int(&object, attribute, &value) != 0) return 0;
  return value;
}

}  // namespace

ServiceImpl::ServiceImpl(const zemta_esg_object &service, BroadcastPluginImpl *plugin)
    : Service(service.id, plugin),
      owner(plugin),
      object(service),
      needsSorting(true),
      qualityRead(false),
      ownRating(nullptr),
      name(kUnknownName) {
  // The values set here are placeholders; the number, name and quality are read from the
  // middleware on first use.
  setIntProperty("channelnumber", -1);
  propertyAdd("title", kUnknownName);
  setQuality(static_cast<unsigned int>(-1));
}

// The service owns its programmes and its own rating, so pointers handed out by the getters end
// with it.
ServiceImpl::~ServiceImpl() {
  CeMutexLocker hold(lock);
  for (ProgramImpl *program : programmes) delete program;
  programmes.clear();
  delete ownRating;
}

int ServiceImpl::refreshChannelNumber() {
  // Anything not above zero counts as unknown and is read again at each call, so a number that
  // arrives later is still picked up.
  if (getIntProperty("channelnumber") <= 0) setIntProperty("channelnumber", readInt(object, ZEMTA_ATTRIBUTE_NUMBER));
  return getIntProperty("channelnumber");
}

// The service takes ownership. Sorting waits for the next query, so adding many programmes does
// not sort many times.
void ServiceImpl::addProgram(ProgramImpl *program) {
  CeMutexLocker hold(lock);
  programmes.push_back(program);
  needsSorting = true;
}

void ServiceImpl::addPrograms(const std::vector<ProgramImpl *> &programs) {
  if (programs.empty()) return;
  CeMutexLocker hold(lock);
  programmes.insert(programmes.end(), programs.begin(), programs.end());
  needsSorting = true;
}

// For when start times change without the list changing; without this mark the binary search would
// run over a stale order.
void ServiceImpl::markUnsorted() {
  CeMutexLocker hold(lock);
  needsSorting = true;
}

// Takes the programme out without deleting it; from here on the caller has to free it. Links to it
// are cleared so that none dangles, which leaves its predecessor without a next one until
// linkPrograms runs.
void ServiceImpl::removeProgram(ProgramImpl *program) {
  CeMutexLocker hold(lock);
  programmes.erase(std::remove(programmes.begin(), programmes.end(), program), programmes.end());
  for (ProgramImpl *other : programmes)
    if (other->getNext() == program) other->setNext(nullptr);
  needsSorting = true;
}

// In start order, a programme starting at the cutoff or later cannot have
// ended before it: the rest of the list is not looked at.
std::vector<ProgramImpl *> ServiceImpl::getProgramsStartingBefore(int64_t cutoff) {
  CeMutexLocker hold(lock);
  sortIfNeeded();
  std::vector<ProgramImpl *> early;
  for (ProgramImpl *program : programmes) {
    if (program->getStartTimeT() >= cutoff) break;
    early.push_back(program);
  }
  return early;
}

// Each start is read once, not at every comparison: a read takes the
// programme's lock.
void ServiceImpl::sortIfNeeded() {
  // The caller holds the service lock, as the list is reordered in place.
  if (!needsSorting) return;
  std::vector<std::pair<int64_t, ProgramImpl *>> keyed;
  keyed.reserve(programmes.size());
  for (ProgramImpl *program : programmes) keyed.emplace_back(program->getStartTimeT(), program);
  if (!std::is_sorted(keyed.begin(), keyed.end(), startsEarlier)) {
    std::stable_sort(keyed.begin(), keyed.end(), startsEarlier);
    for (size_t i = 0; i < keyed.size(); ++i) programmes[i] = keyed[i].second;
  }
  needsSorting = false;
}

void ServiceImpl::linkPrograms() {
  CeMutexLocker hold(lock);
  if (programmes.empty()) return;
  sortIfNeeded();
  // Sets every link anew, so links left from an earlier order disappear; the last programme ends
  // the chain with null.
  for (size_t i = 0; i + 1 < programmes.size(); ++i) programmes[i]->setNext(programmes[i + 1]);
  programmes.back()->setNext(nullptr);
}

void ServiceImpl::resetProgramTexts() {
  CeMutexLocker hold(lock);
  for (ProgramImpl *program : programmes) program->resetTexts();
}

// Binary search by time, to be called with the lock held; it expects programmes that do not
// overlap. With 100-200, 200-300 and 300-400 at time 250, the middle one is tried first and fits.
// With 100-200 and 260-300 at time 230, the search closes in on the gap and gives null.
ProgramImpl *ServiceImpl::currentProgramLocked() {
  sortIfNeeded();
  const int64_t now = Vimbal::getInstance()->getTimeI(true);
  size_t low = 0;
  size_t high = programmes.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    ProgramImpl *program = programmes[middle];
    if (program->getStartTimeT() > now) {
      high = middle;
    } else if (program->getEndTimeT() >= now) {
      return program;
    } else {
      low = middle + 1;
    }
  }
  return nullptr;
}

Program *ServiceImpl::getCurrentProgram() {
  CeMutexLocker hold(lock);
  return currentProgramLocked();
}

ProgramImpl *ServiceImpl::getNextProgram() {
  CeMutexLocker hold(lock);
  ProgramImpl *current = currentProgramLocked();
  // The last programme has no link, so the answer is null there even though a programme is
  // running.
  if (current != nullptr) return current->getNext();
  const int64_t now = Vimbal::getInstance()->getTimeI(true);
  // Nothing is running now. currentProgramLocked has already sorted the list, so the first
  // programme ending after now is the next to start.
  for (ProgramImpl *program : programmes)
    if (program->getEndTimeT() > now) return program;
  return nullptr;
}

// Copies the middleware's array into the vector and frees it, so the caller has nothing to
// release. A failed query gives an empty list.
std::vector<zemta_esg_object> esgFeedsOf(zemta_esg_object *object) {
  std::vector<zemta_esg_object> feeds;
  zemta_esg_object *array = nullptr;
  uint32_t count = 0;
  if (zemta_esg_object_feeds_get(object, &array, &count) != 0) return feeds;
  feeds.assign(array, array + count);
  pemu_mem_free(array);
  return feeds;
}

std::vector<zemta_esg_object> ServiceImpl::getFeeds() { return esgFeedsOf(&object); }

std::string ServiceImpl::getName() const {
  CeMutexLocker hold(lock);
  // An empty answer is not taken as final: the name is asked for again at the next call. The title
  // property is kept in step with it.
  if (name.empty() || name == kUnknownName) {
    name = owner->getAttributeString(&object, ZEMTA_ATTRIBUTE_NAME);
    const_cast<ServiceImpl *>(this)->propertyAdd("title", name);
  }
  return name;
}

std::string ServiceImpl::getTitle() { return getName(); }

std::string ServiceImpl::getLogoUri() { return owner->getAttributeString(&object, ZEMTA_ATTRIBUTE_LOGO_FILENAME); }

bool ServiceImpl::hasResource(int type) { return type == 0 && !getLogoUri().empty(); }

Resource *ServiceImpl::getResource(int type) {
  if (type != 0) return nullptr;
  return CeResourceLoader::getResource(getLogoUri(), 0);
}

bool ServiceImpl::isProtected() {
  uint32_t value = 0;
  // A failed read counts as not protected.
  return zemta_attribute_get_bool(&object, ZEMTA_ATTRIBUTE_IS_PROTECTED, &value) == 0 && value == 1;
}

AvContent::StreamType ServiceImpl::getStreamType() {
  // Only the first type listed decides; further types are ignored.
  const std::vector<int> types = owner->getServiceTypes(object);
  if (types.empty()) return STREAM_TYPE_UNKNOWN;
  if (types.front() == 1) return STREAM_TYPE_TV;
  if (types.front() == 2) return STREAM_TYPE_RADIO;
  return STREAM_TYPE_UNKNOWN;
}

unsigned int ServiceImpl::getQuality() {
  CeMutexLocker hold(lock);
  if (!qualityRead) {
    setQuality(static_cast<unsigned int>(readInt(object, ZEMTA_ATTRIBUTE_SIGNAL_QUALITY)));
    // Set even when the read failed, so a quality of 0 then stays and is not asked for again.
    qualityRead = true;
  }
  return Service::getQuality();
}

int ServiceImpl::getOriginalNetwork() { return readInt(object, ZEMTA_ATTRIBUTE_NETWORK); }

// The logo query needs the broadcast service id, which the DVB task gives
// as decimal text.
int ServiceImpl::getServiceId() {
  const std::string text = owner->getAttributeString(&object, 18);
  char *end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Refuses text without leading digits and values that do not fit the 16 bits of a DVB service
  // id; 0 then means no usable id.
  if (text.empty() || end == text.c_str() || value < 0 || value > 0xFFFF) return 0;
  return static_cast<int>(value);
}

std::string ServiceImpl::getTunerMode() { return owner->getMiddlewareProperty(ZEMTA_PROPERTY_MPEG2_TUNER_MODE); }

ParentalRating *ServiceImpl::getParentalRating() {
  CeMutexLocker hold(lock);
  // The service's rating is read once and kept; -1 stands for none. The result points either at
  // this object or at the rating inside the current programme, so the caller must not free it.
  if (ownRating == nullptr) {
    const std::string text = owner->getAttributeString(&object, ZEMTA_ATTRIBUTE_PARENTAL_RATING);
    ownRating = new ParentalRating(ParentalRating::RATING_SYSTEM_DEFAULT, text.empty() ? -1 : std::atoi(text.c_str()));
  }
  ProgramImpl *current = currentProgramLocked();
  if (current == nullptr) return ownRating;
  ParentalRating *programRating = current->getParentalRating();
  return takesProgramRating(ownRating->getValue(), programRating->getValue()) ? programRating : ownRating;
}

// The stricter of the two: a film rated 18 on a channel rated 12 stays 18;
// an unrated programme leaves the service's rating in force.
bool ServiceImpl::takesProgramRating(int serviceRating, int programRating) {
  // Equal ratings keep the service's own: 12 against 12 gives the service, while -1 against 6
  // gives the programme.
  if (programRating < 0) return false;
  return serviceRating < 0 || programRating > serviceRating;
}

// The answer is a copy of the list in start order, but the programmes still belong to the service.
// Without all, those that have ended are left out, including one ending exactly now, which
// currentProgramLocked still counts as running.
std::vector<Program *> ServiceImpl::getPrograms(bool all) {
  CeMutexLocker hold(lock);
  sortIfNeeded();
  std::vector<Program *> answer;
  if (all) {
    answer.assign(programmes.begin(), programmes.end());
    return answer;
  }
  const int64_t now = Vimbal::getInstance()->getTimeI(true);
  for (ProgramImpl *program : programmes)
    if (program->getEndTimeT() > now) answer.push_back(program);
  return answer;
}
