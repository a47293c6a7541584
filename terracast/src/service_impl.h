// A broadcast service of the middleware as a catalogue item, owning its
// programmes in start-time order.
#ifndef TERRACAST_SERVICE_IMPL_H
#define TERRACAST_SERVICE_IMPL_H

#include <string>
#include <vector>

#include "vimbal/ce_mutex.h"
#include "vimbal/parental_rating.h"
#include "vimbal/service.h"
#include "zemta/zemta.h"

class BroadcastPluginImpl;
class ProgramImpl;

class ServiceImpl : public Service {
 public:
  ServiceImpl(const zemta_esg_object &object, BroadcastPluginImpl *plugin);
  virtual ~ServiceImpl();

  int refreshChannelNumber();
  void addProgram(ProgramImpl *program);
  void addPrograms(const std::vector<ProgramImpl *> &programs);
  // Takes the programme out of the list; the caller deletes it.
  void removeProgram(ProgramImpl *program);
  // The programmes that start before the cutoff, in start order.
  std::vector<ProgramImpl *> getProgramsStartingBefore(int64_t cutoff);
  void markUnsorted();
  void linkPrograms();
  void resetProgramTexts();
  ProgramImpl *getNextProgram();
  std::vector<zemta_esg_object> getFeeds();
  const zemta_esg_object &getObject() const { return object; }

  // The events of the last guide pass in the middleware's order, so a pass
  // with nothing new compares times without looking programmes up. Only
  // the guide update touches it, under the plug-in's service mutex.
  struct SeenEvent {
    uint32_t id;
    int64_t start;
    int64_t end;
  };
  std::vector<SeenEvent> &lastGuidePass() { return seenEvents; }

  virtual bool hasResource(int type);
  virtual Resource *getResource(int type);
  virtual std::string getTitle();
  virtual ParentalRating *getParentalRating();
  // Whether the programme's rating, not the service's, is the one in force
  // (-1: unrated).
  static bool takesProgramRating(int serviceRating, int programRating);
  virtual bool isProtected();
  virtual StreamType getStreamType();
  virtual std::string getName() const;
  virtual std::string getLogoUri();
  virtual std::vector<Program *> getPrograms(bool all);
  using Service::getPrograms;
  virtual unsigned int getQuality();
  virtual int getOriginalNetwork();
  virtual int getServiceId();
  virtual std::string getTunerMode();
  virtual Program *getCurrentProgram();

 private:
  void sortIfNeeded();
  ProgramImpl *currentProgramLocked();

  BroadcastPluginImpl *owner;
  zemta_esg_object object;
  std::vector<ProgramImpl *> programmes;
  mutable CeMutex lock;
  bool needsSorting;
  bool qualityRead;
  ParentalRating *ownRating;
  mutable std::string name;
  std::vector<SeenEvent> seenEvents;
};

// The feeds of a middleware service or programme, copied out of the
// middleware's array; empty when it has none or cannot tell.
std::vector<zemta_esg_object> esgFeedsOf(zemta_esg_object *object);

#endif
