// A recorded (or time-shift) piece of a broadcast service.
#ifndef VIMBAL_RECORDING_H
#define VIMBAL_RECORDING_H

#include "vimbal/clip.h"

#include <cstdint>
#include <string>
#include <vector>

// Adds to a clip what a recording needs: its time span, whether it is active, and the service and
// programmes it belongs to. Being scheduled and filling in metadata are left to derived classes
// through pure methods. The target service is held as a pointer and also by name and network id,
// each with its own setter.
class CeMutex;

class VIMBAL_API Recording : public Clip {
 public:
  Recording(Plugin *plugin, unsigned int id, AvContent::AvType type);
  virtual ~Recording();

  // The start time text, whatever date is asked for.
  virtual std::string getDate(DateType type) const;

  virtual unsigned int getContentId();
  virtual bool isScheduled() = 0;
  virtual void setScheduled(bool scheduled) = 0;
  virtual bool isActive();
  virtual void setActive(bool on);
  virtual void fillMetadata() = 0;
  virtual AvContent *getTargetService();
  virtual void setTargetService(AvContent *service);
  virtual std::string getTargetServiceName();
  virtual void setTargetServiceName(std::string name);
  virtual unsigned int getTargetServiceNetworkId();
  virtual void setTargetServiceNetworkId(unsigned int networkId);
  // The item's own list, read without its lock.
  virtual std::vector<AvContent *> *getTargetPrograms();
  virtual void addTargetProgram(AvContent *program);
  virtual void removeTargetProgram(AvContent *program);
  virtual int64_t getStartTimeT();
  virtual int64_t getEndTimeT();
  virtual void setStartTimeT(int64_t seconds);
  virtual void setEndTimeT(int64_t seconds);
  virtual std::string getStartTime();
  virtual std::string getEndTime();
  virtual void setStartTime(std::string text);
  virtual void setEndTime(std::string text);

  Recording(const Recording &) = delete;
  Recording &operator=(const Recording &) = delete;

 private:
  bool active;
  unsigned int contentId;
  // Times are kept twice, as numbers here and as text below, with separate setters for each form.
  int64_t startTime;
  int64_t endTime;
  std::string startTimeText;
  std::string endTimeText;
  std::string targetServiceName;
  std::vector<AvContent *> targetPrograms;
  AvContent *targetService;
  // Does not cover a caller walking the list from getTargetPrograms. Such a walk must not overlap
  // addTargetProgram or removeTargetProgram on another thread, since changing a vector can
  // invalidate its iterators.
  CeMutex *itemMutex;
  unsigned int targetServiceNetworkId;
};

#endif
