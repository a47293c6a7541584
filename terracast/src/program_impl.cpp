/*
 * Reads a guide event on demand and announces when programmes start and end. A ProgramImpl fetches
 * its texts, times and rating from the middleware at first use, then answers from its cache until
 * resetTexts or resetAll. cacheLock guards that cache: the public getters take it, and the methods
 * ending in Locked expect it held. ProgramChangedNotifier keeps one record per watched service,
 * whose timeouts alternate between a programme's start and end and then follow getNext(). Each
 * record's address doubles as its timer cookie, so its timeout must go before the record is freed.
 */
#include "program_impl.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "broadcast_plugin_impl.h"
#include "service_impl.h"
#include "slot_pool.h"
#include "zemta/pemu_string.h"

namespace {

const char *const kUnknownTitle = "unknown_program_title";
constexpr int kPhaseOnAir = 111;
constexpr int kPhaseNext = 999;

// The guide's rating text as a number; -1 when the event is unrated.
int ratingOf(const std::string &text) {
  if (text.empty()) return -1;
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Accepted values are 1 to 255: "0", "256" and "abc" give -1. Text after the digits is ignored,
  // so "12 x" gives 12.
  if (end == text.c_str() || errno != 0 || value <= 0 || value > 255) return -1;
  return static_cast<int>(value);
}

SlotPool &programmeSlots() {
  // Never freed: a programme may be deleted while statics go.
  static SlotPool *const pool = new SlotPool(sizeof(ProgramImpl), 128);
  return *pool;
}

}  // namespace

void CompactText::assign(const std::string &text, const char *suffix) {
  const size_t suffixLength = std::strlen(suffix);
  const size_t length = text.size() + suffixLength;
  // Exactly kInPlace characters still fit, since no terminator is stored and str() goes by
  // shortLength. That field takes an unsigned char, so kInPlace must stay within 255 as well as
  // within shortText.
  if (length > kInPlace) {
    longText.reset(new std::string(text + suffix));
    shortLength = 0;
    return;
  }
  // str() prefers longText whenever it is set, so an old long value has to go.
  longText.reset();
  std::memcpy(shortText, text.data(), text.size());
  std::memcpy(shortText + text.size(), suffix, suffixLength);
  shortLength = static_cast<unsigned char>(length);
}

std::string CompactText::str() const {
  return longText ? *longText : std::string(shortText, shortLength);
}

// A derived class of another size goes to the global heap. operator delete makes the same size
// test, so memory returns to where it came from.
void *ProgramImpl::operator new(size_t size) {
  return size == programmeSlots().objectSize() ? programmeSlots().take() : ::operator new(size);
}

void ProgramImpl::operator delete(void *object, size_t size) {
  if (size == programmeSlots().objectSize()) programmeSlots().give(object);
  else ::operator delete(object);
}

std::string lowerSearchText(const std::string &text) {
  char *low = nullptr;
  uint32_t length = 0;
  // If the runtime cannot lower the text, only A to Z are changed; the other bytes, UTF-8
  // sequences included, stay as they are.
  if (pemu_utf8_to_lower(text.c_str(), static_cast<uint32_t>(text.size()), &low, &length) != 0 || low == nullptr) {
    std::string out = text;
    for (char &c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // The runtime keeps the text per thread.
  return std::string(low, length);
}

ProgramImpl::ProgramImpl(const zemta_esg_object &object, ServiceImpl *service, BroadcastPluginImpl *plugin)
    : Program(object.id, plugin),
      owner(plugin),
      next(nullptr),
      event(object),
      startValue(-1),
      endValue(-1),
      rating(nullptr) {
  setService(service);
}

ProgramImpl::~ProgramImpl() {}

// The reference is good only while cacheLock is held, which is why getTitle returns a copy. An
// empty title counts as read too, so a failed read is not repeated until a reset.
const std::string &ProgramImpl::titleLocked() {
  if (!titleRead) {
    title = owner->getAttributeString(&event, ZEMTA_ATTRIBUTE_NAME);
    titleRead = true;
  }
  return title;
}

const std::string &ProgramImpl::descriptionLocked() {
  if (!descriptionRead) {
    description = owner->getAttributeString(&event, ZEMTA_ATTRIBUTE_DESCRIPTION);
    descriptionRead = true;
  }
  return description;
}

std::string ProgramImpl::getTitle() {
  std::lock_guard<std::mutex> hold(cacheLock);
  return titleLocked();
}

std::string ProgramImpl::getDescription() {
  std::lock_guard<std::mutex> hold(cacheLock);
  return descriptionLocked();
}

bool ProgramImpl::matchesAnyWord(const std::vector<std::string> &loweredWords) {
  std::lock_guard<std::mutex> hold(cacheLock);
  // The lowered copies are made once and dropped by the resets. titleLocked is used because
  // getTitle would lock cacheLock, a plain std::mutex, a second time.
  if (!lowered)
    lowered.reset(new LoweredTexts{lowerSearchText(titleLocked()), lowerSearchText(descriptionLocked())});
  // Plain substring search: "art" also finds "party". The words must already be lowered in the way
  // of lowerSearchText.
  for (const std::string &word : loweredWords)
    if (lowered->title.find(word) != std::string::npos || lowered->description.find(word) != std::string::npos)
      return true;
  return false;
}

void ProgramImpl::readStartTextLocked() {
  if (startTextRead) return;
  startText.assign(owner->getAttributeString(&event, ZEMTA_ATTRIBUTE_START_TIME_STRING), "Z");
  startTextRead = true;
}

void ProgramImpl::readEndTextLocked() {
  if (endTextRead) return;
  endText.assign(owner->getAttributeString(&event, ZEMTA_ATTRIBUTE_END_TIME_STRING), "Z");
  endTextRead = true;
}

std::string ProgramImpl::getStartTime() {
  std::lock_guard<std::mutex> hold(cacheLock);
  readStartTextLocked();
  return startText.str();
}

std::string ProgramImpl::getEndTime() {
  std::lock_guard<std::mutex> hold(cacheLock);
  readEndTextLocked();
  return endText.str();
}

int64_t ProgramImpl::readTime(uint32_t attribute) {
  int32_t value = 0;
  if (zemta_attribute_get_int(&event, attribute, &value) != 0) return 0;
  // Going through uint32_t keeps values above 2147483647 positive: -2147483648 becomes 2147483648.
  // The result is therefore never negative and cannot be mistaken for the -1 that marks an unread
  // time.
  return static_cast<int64_t>(static_cast<uint32_t>(value));
}

int64_t ProgramImpl::startValueLocked() {
  if (startValue == -1) {
    startValue = readTime(ZEMTA_ATTRIBUTE_START_TIME);
    // The reminder queue orders by the base's start, read without dispatch.
    setStartTimeT(startValue);
  }
  return startValue;
}

int64_t ProgramImpl::endValueLocked() {
  if (endValue == -1) endValue = readTime(ZEMTA_ATTRIBUTE_END_TIME);
  return endValue;
}

ParentalRating *ProgramImpl::ratingLocked() {
  // The pointer leads to ratingStore inside the programme, so it lives as long as the programme
  // does and callers never get null. An unrated event is cached there as -1.
  if (rating == nullptr) {
    ratingStore.setValue(ratingOf(owner->getAttributeString(&event, ZEMTA_ATTRIBUTE_PARENTAL_RATING)));
    rating = &ratingStore;
  }
  return rating;
}

int64_t ProgramImpl::getStartTimeT() {
  std::lock_guard<std::mutex> hold(cacheLock);
  return startValueLocked();
}

int64_t ProgramImpl::getEndTimeT() {
  std::lock_guard<std::mutex> hold(cacheLock);
  return endValueLocked();
}

ParentalRating *ProgramImpl::getParentalRating() {
  std::lock_guard<std::mutex> hold(cacheLock);
  return ratingLocked();
}

int ProgramImpl::ratingValue() { return getParentalRating()->getValue(); }

bool ProgramImpl::differsFromGuide() {
  const std::string name = owner->getAttributeString(&event, ZEMTA_ATTRIBUTE_NAME);
  const std::string text = owner->getAttributeString(&event, ZEMTA_ATTRIBUTE_DESCRIPTION);
  const int value = ratingOf(owner->getAttributeString(&event, ZEMTA_ATTRIBUTE_PARENTAL_RATING));
  std::lock_guard<std::mutex> hold(cacheLock);
  // Texts dropped by a flush were never read since: reading them now would
  // give the new guide's and hide the change from the listeners.
  if (!titleRead || !descriptionRead) return true;
  // A rating that was never read is not compared, and the times are left out entirely.
  return name != title || text != description || (rating != nullptr && rating->getValue() != value);
}

std::vector<std::string> ProgramImpl::getGenres() const { return {}; }

std::vector<zemta_esg_object> ProgramImpl::getFeeds() { return esgFeedsOf(&event); }

// One hold of the lock, and no copies of what is read.
void ProgramImpl::readAll() {
  std::lock_guard<std::mutex> hold(cacheLock);
  titleLocked();
  descriptionLocked();
  readStartTextLocked();
  startValueLocked();
  readEndTextLocked();
  endValueLocked();
  ratingLocked();
}

// Times and rating stay cached. The lowered copies go together with the texts, or matchesAnyWord
// would go on searching the old ones.
void ProgramImpl::resetTexts() {
  std::lock_guard<std::mutex> hold(cacheLock);
  setTitle(kUnknownTitle);
  setDescription(kUnknownTitle);
  titleRead = descriptionRead = false;
  lowered.reset();
}

void ProgramImpl::resetAll() {
  std::lock_guard<std::mutex> hold(cacheLock);
  titleRead = descriptionRead = false;
  lowered.reset();
  startTextRead = endTextRead = false;
  startValue = endValue = -1;
  // The rating object may be held by a caller: its value is read again.
  if (rating != nullptr)
    rating->setValue(ratingOf(owner->getAttributeString(&event, ZEMTA_ATTRIBUTE_PARENTAL_RATING)));
}

// ---- Programme-change notifier --------------------------------------------

ProgramChangedNotifier::ProgramChangedNotifier(BroadcastPluginImpl *owner) : plugin(owner), timer(new CeTimer()) {
  timer->addTimerListener(this);
}

ProgramChangedNotifier::~ProgramChangedNotifier() {
  timer->stop();
  for (WatchRecord *record : records) delete record;
  records.clear();
  delete timer;
}

void ProgramChangedNotifier::clear() {
  CeMutexLocker hold(lock);
  timer->clear();
  for (WatchRecord *record : records) delete record;
  records.clear();
}

void ProgramChangedNotifier::forgetLocked(ServiceImpl *service) {
  for (auto it = records.begin(); it != records.end(); ++it) {
    if ((*it)->service != service) continue;
    // Left queued, the timeout could later fire with an address that a new record has come to use.
    timer->removeTimeout(*it);
    delete *it;
    records.erase(it);
    return;
  }
}

void ProgramChangedNotifier::forgetService(ServiceImpl *service) {
  CeMutexLocker hold(lock);
  forgetLocked(service);
}

bool ProgramChangedNotifier::isWatching(ProgramImpl *program) {
  CeMutexLocker hold(lock);
  for (WatchRecord *record : records)
    if (record->programme == program) return true;
  return false;
}

// Queues the record's next timeout. A time the timer refuses (not ahead of
// the present second) has come already: its announcement goes out at once
// and the chain moves on, so it never stalls and every start is seen.
void ProgramChangedNotifier::advance(WatchRecord *record) {
  // At second 1000, with A ended at 900 and B running from 900 to 1200, A's end and B's start are
  // announced and a timeout at 1200 is queued. The loop also ends when getNext() gives null; the
  // record then stays, without a programme.
  while (record->programme != nullptr) {
    if (record->phase == kPhaseOnAir) {
      if (timer->addTimeout(record->programme->getEndTimeT(), record) == 0) return;
      plugin->announceProgramEnded(record->service, record->programme);
      record->programme = record->programme->getNext();
      record->phase = kPhaseNext;
    } else {
      if (timer->addTimeout(record->programme->getStartTimeT(), record) == 0) return;
      plugin->announceProgramStarted(record->service, record->programme);
      record->phase = kPhaseOnAir;
    }
  }
}

void ProgramChangedNotifier::watchService(ServiceImpl *service) {
  CeMutexLocker hold(lock);
  forgetLocked(service);
  // Tested after forgetting, so a service passed in while the plugin is inactive or closing ends
  // up unwatched.
  if (plugin->getState() != Plugin::PLUGIN_ACTIVE || plugin->isClosingNow()) return;
  ProgramImpl *current = static_cast<ProgramImpl *>(service->getCurrentProgram());
  ProgramImpl *next = service->getNextProgram();
  if (current != nullptr) {
    WatchRecord *record = new WatchRecord{service, current, kPhaseOnAir};
    records.push_back(record);
    // Announced before advance, which may report this programme's end at once.
    plugin->announceCurrentProgram(service, current);
    advance(record);
  } else if (next != nullptr) {
    WatchRecord *record = new WatchRecord{service, next, kPhaseNext};
    records.push_back(record);
    advance(record);
  }
}

bool ProgramChangedNotifier::isWatchingService(ServiceImpl *service) {
  CeMutexLocker hold(lock);
  for (WatchRecord *record : records)
    if (record->service == service) return true;
  return false;
}

void ProgramChangedNotifier::timerExpired(CeTimer *, void *cookie) {
  CeMutexLocker hold(lock);
  WatchRecord *record = static_cast<WatchRecord *>(cookie);
  // The record may have been deleted while this expiry waited for the lock, so the cookie is
  // looked up by address before it is dereferenced.
  if (std::find(records.begin(), records.end(), record) == records.end()) return;
  if (record->service == nullptr || record->programme == nullptr) return;
  if (record->phase == kPhaseOnAir) {
    plugin->announceProgramEnded(record->service, record->programme);
    record->programme = record->programme->getNext();
    record->phase = kPhaseNext;
  } else if (record->phase == kPhaseNext) {
    plugin->announceProgramStarted(record->service, record->programme);
    record->phase = kPhaseOnAir;
  }
  advance(record);
}
