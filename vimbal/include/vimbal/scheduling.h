// A recording timer: a service and a time span, which becomes a recording
// when it runs.
#ifndef VIMBAL_SCHEDULING_H
#define VIMBAL_SCHEDULING_H

#include "vimbal/clip.h"

#include <cstdint>
#include <string>
#include <vector>

// Describes a recording to be made: a target service, a start and an end kept both as seconds and
// as text, a list of target programmes and the recording that results. Callers fill it through the
// setters and read it back through the getters, with itemMutex as the object's own lock. It stays
// abstract until a subclass supplies fillMetadata.
class CeMutex;
class Recording;

class VIMBAL_API Scheduling : public Clip {
 public:
  Scheduling(Plugin *plugin, unsigned int id, AvContent::AvType type);
  virtual ~Scheduling();

  // The start time text, whatever date is asked for.
  virtual std::string getDate(DateType type) const;

  virtual unsigned int getContentId();
  virtual bool isActive();
  virtual void setActive(bool on);
  virtual void fillMetadata() = 0;
  virtual AvContent *getTargetService();
  virtual void setTargetService(AvContent *service);
  // The service's name and network id have fields of their own beside the service pointer, so both
  // can be set without a service object to ask.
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
  // Seconds are 64 bits wide because a signed 32-bit count ends at 2147483647; 2147483648 still
  // fits here.
  virtual void setStartTimeT(int64_t seconds);
  virtual void setEndTimeT(int64_t seconds);
  virtual std::string getStartTime();
  virtual std::string getEndTime();
  virtual void setStartTime(std::string text);
  virtual void setEndTime(std::string text);
  virtual Recording *getTargetRecording();
  virtual void setTargetRecording(Recording *recording);

  // A member-wise copy would leave two objects holding the same itemMutex pointer.
  Scheduling(const Scheduling &) = delete;
  Scheduling &operator=(const Scheduling &) = delete;

 private:
  bool active;
  unsigned int contentId;
  int64_t startTime;
  int64_t endTime;
  std::string startTimeText;
  std::string endTimeText;
  std::vector<AvContent *> targetPrograms;
  AvContent *targetService;
  CeMutex *itemMutex;
  Recording *targetRecording;
  std::string targetServiceName;
  unsigned int targetServiceNetworkId;
};

#endif
