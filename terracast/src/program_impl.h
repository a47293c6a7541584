// One event of a service's guide as a catalogue item, read lazily from
// the middleware.
#ifndef TERRACAST_PROGRAM_IMPL_H
#define TERRACAST_PROGRAM_IMPL_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vimbal/ce_mutex.h"
#include "vimbal/ce_timer.h"
#include "vimbal/parental_rating.h"
#include "vimbal/program.h"
#include "zemta/zemta.h"

class BroadcastPluginImpl;
class ServiceImpl;

// A short text held in place (up to 23 bytes: a guide's time texts are 20),
// a longer one on the heap; as small as a std::string, which keeps 15.
class CompactText {
 public:
  CompactText() { shortText[0] = '\0'; }
  // The text with the suffix appended.
  void assign(const std::string &text, const char *suffix);
  std::string str() const;

 private:
  static constexpr size_t kInPlace = 23;
  std::unique_ptr<std::string> longText;
  unsigned char shortLength = 0;
  char shortText[kInPlace];
};

// Lower case for search: the runtime's UTF-8 lowering, ASCII when it fails.
std::string lowerSearchText(const std::string &text);

class ProgramImpl : public Program {
 public:
  ProgramImpl(const zemta_esg_object &event, ServiceImpl *service, BroadcastPluginImpl *plugin);
  virtual ~ProgramImpl();
  // A guide holds programmes by the hundred thousand: they live in blocks.
  static void *operator new(size_t size);
  static void operator delete(void *object, size_t size);

  virtual std::string getTitle();
  virtual std::string getDescription();
  virtual ParentalRating *getParentalRating();
  virtual std::vector<std::string> getGenres() const;
  virtual std::string getStartTime();
  virtual int64_t getStartTimeT();
  virtual std::string getEndTime();
  virtual int64_t getEndTimeT();

  std::vector<zemta_esg_object> getFeeds();
  // Reads every cached value of the event; used when a programme is made
  // and when the middleware moved or renamed it.
  void readAll();
  void resetTexts();
  // Forgets every cached value, so the next reads see the event anew.
  void resetAll();
  ProgramImpl *getNext() const { return next; }
  void setNext(ProgramImpl *program) { next = program; }
  const zemta_esg_object &getEvent() const { return event; }
  // The rating read from the guide; -1 when the event carries none.
  int ratingValue();
  // Whether the guide now holds another title, description or rating.
  bool differsFromGuide();
  // Whether title or description holds one of the words (lower case); the
  // lowered texts are kept until the texts are read anew.
  bool matchesAnyWord(const std::vector<std::string> &loweredWords);

 private:
  int64_t readTime(uint32_t attribute);
  const std::string &titleLocked();
  const std::string &descriptionLocked();
  void readStartTextLocked();
  void readEndTextLocked();
  int64_t startValueLocked();
  int64_t endValueLocked();
  ParentalRating *ratingLocked();

  BroadcastPluginImpl *owner;
  // Relinked by the updater while the notifier's timer follows it.
  std::atomic<ProgramImpl *> next;
  zemta_esg_object event;
  // Not re-entered; held in place, no allocation of its own.
  std::mutex cacheLock;
  // Which cached values were read; the strings stay empty (no heap) until.
  bool titleRead = false;
  bool descriptionRead = false;
  bool startTextRead = false;
  bool endTextRead = false;
  std::string title;
  std::string description;
  // Made by the first search: most programmes are never searched.
  struct LoweredTexts {
    std::string title;
    std::string description;
  };
  std::unique_ptr<LoweredTexts> lowered;
  CompactText startText;
  CompactText endText;
  int64_t startValue;
  int64_t endValue;
  // Points at ratingStore once read: callers may keep the pointer for the
  // programme's life, and the programme needs no allocation of its own.
  ParentalRating *rating;
  ParentalRating ratingStore;
};

// Announces the current programme of every watched service, then the end
// and start of each programme at its time.
class ProgramChangedNotifier : public TimerListener {
 public:
  ProgramChangedNotifier(BroadcastPluginImpl *plugin);
  virtual ~ProgramChangedNotifier();
  virtual void timerExpired(CeTimer *timer, void *cookie);

  void watchService(ServiceImpl *service);
  // Drops every record and pending timeout (before services are freed).
  void clear();
  // Drops the record of a service that is going away.
  void forgetService(ServiceImpl *service);
  // Whether the service has a record (it was watched while active).
  bool isWatchingService(ServiceImpl *service);
  // Whether some record points at the programme.
  bool isWatching(ProgramImpl *program);

 private:
  struct WatchRecord {
    ServiceImpl *service;
    ProgramImpl *programme;
    int phase;
  };
  void advance(WatchRecord *record);
  void forgetLocked(ServiceImpl *service);

  BroadcastPluginImpl *plugin;
  CeTimer *timer;
  CeMutex lock;
  std::vector<WatchRecord *> records;
};

#endif
