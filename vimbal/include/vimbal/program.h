// One event of a service's programme guide.
#ifndef VIMBAL_PROGRAM_H
#define VIMBAL_PROGRAM_H

#include "vimbal/av_content.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Reminder;
class Service;
class Program;

typedef std::vector<Program *> TdProgramsList;

class VIMBAL_API Program : public AvContent {
 public:
  Program(unsigned int id, Plugin *plugin);
  virtual ~Program();

  virtual void setFavorite(bool favorite, int64_t time);
  virtual bool isFavorite();

  virtual std::string getStartTime();
  virtual int64_t getStartTimeUtc();
  virtual int64_t getStartTimeT();
  virtual std::string getEndTime();
  virtual int64_t getEndTimeT();
  virtual int64_t getEndTimeUtc();
  virtual void setScheduledForRecording(bool scheduled);
  virtual bool isScheduledForRecording();

  void setStartTime(std::string text);
  void setEndTime(std::string text);
  void setStartTimeT(int64_t seconds);
  void setEndTimeT(int64_t seconds);
  Service *getService() { return service; }
  bool setReminder(bool on);
  // A stored reminder found again in a new schedule: kept while the
  // programme has not started, firing at once when its moment passed.
  bool restoreReminder();
  bool addReminder();
  bool hasReminder();
  void remind();

  // Seconds since 1970 (UTC) of a guide time text
  // ("%Y-%m-%dT%H:%M:%S", optionally "+hh:mm" or "-hh:mm"); false for
  // any other text.
  static bool parseGuideTime(const std::string &text, int64_t *seconds);

 protected:
  void setService(Service *owner) { service = owner; }

 private:
  int64_t cachedSeconds(int64_t *cache, const char *key);

  std::string startTimeText;
  std::string endTimeText;
  int64_t startTime;
  int64_t endTime;
  Service *service;
  Reminder *reminder;
  // Read by the guide updater while the viewer or the recorder sets them.
  std::atomic<bool> reminderSet;
  std::atomic<bool> scheduledForRecording;
};

#endif
