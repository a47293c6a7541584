// The parental-control setting: a group of an "enabled" switch and an age
// limit that reports a change of either as a change of the group.
#ifndef VIMBAL_PARENTAL_CONTROL_OPTION_H
#define VIMBAL_PARENTAL_CONTROL_OPTION_H

#include "vimbal/option_group.h"

#include <string>

class VIMBAL_API ParentalControlOption : public OptionGroup {
 public:
  ParentalControlOption();
  virtual ~ParentalControlOption();
  using OptionGroup::init;
  virtual void init(std::string ownerId);

 protected:
  virtual void optionChanged(Option *option);

 private:
  class ParentalControlOptionListener : public OptionListener {
   public:
    explicit ParentalControlOptionListener(ParentalControlOption *owner) : owner(owner) {}
    virtual ~ParentalControlOptionListener();
    virtual void optionChanged(Option *option);

   private:
    ParentalControlOption *owner;
  };

  ParentalControlOptionListener *innerListener;
  Option *enabledOption;
  Option *ageOption;
};

#endif
