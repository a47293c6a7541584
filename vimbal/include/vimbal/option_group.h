// A named group of options (which may themselves be groups).
#ifndef VIMBAL_OPTION_GROUP_H
#define VIMBAL_OPTION_GROUP_H

#include "vimbal/option.h"

#include <string>
#include <vector>

// Nests settings: a group is itself an option, so groups can contain groups, and isOptionGroup
// tells a walker when to descend.
class CeMutex;

class VIMBAL_API OptionGroup : public Option {
 public:
  OptionGroup();
  virtual ~OptionGroup();
  using Option::init;
  virtual bool isOptionGroup();
  // Would hide the inherited six-argument init; the using declaration above keeps both callable.
  virtual void init(std::string ownerId, std::string groupId, std::string groupDescription);
  virtual void addOption(Option *option);
  virtual void removeOption(Option *option);
  virtual std::vector<Option *> *getOptions();
  virtual Option *getOption(std::string optionId);

  bool operator==(OptionGroup &other);
  bool operator!=(OptionGroup &other);

 protected:
  std::vector<Option *> options;
  CeMutex *lock;
};

#endif
