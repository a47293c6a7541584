// A broadcast channel: its programmes, quality and channel number.
#ifndef VIMBAL_SERVICE_H
#define VIMBAL_SERVICE_H

#include "vimbal/av_content.h"
#include "vimbal/program.h"

#include <string>
#include <vector>

class VIMBAL_API Service : public AvContent {
 public:
  Service(unsigned int id, Plugin *plugin);
  virtual ~Service();

  virtual std::vector<Program *> getPrograms(int from, int to);
  virtual std::vector<Program *> getPrograms(bool all);
  virtual unsigned int getQuality();
  virtual void setChannelNumber(unsigned int number);
  virtual int getOriginalNetwork();
  virtual int getServiceId() = 0;
  virtual std::string getTunerMode() = 0;
  virtual Program *getCurrentProgram();

  void setQuality(unsigned int value) { quality = value; }
  bool equals(Service *other);

  // The programmes of a start-ordered list that start within [from, to],
  // provided one of them starts before to.
  static std::vector<Program *> programsInWindow(const std::vector<Program *> &programs, int64_t from,
                                                 int64_t to);

 private:
  unsigned int quality;
};

#endif
