// A named page of option groups for a settings screen.
#ifndef VIMBAL_OPTION_PAGE_H
#define VIMBAL_OPTION_PAGE_H

#include "vimbal/vimbal_export.h"

#include <string>
#include <vector>

class OptionGroup;

class VIMBAL_API OptionPage {
 public:
  OptionPage(std::string first, std::string name);
  virtual ~OptionPage();

  std::string getName();
  void addOptionGroup(OptionGroup *group);
  std::vector<OptionGroup *> getOptionGroups();

 private:
  std::string first;
  std::string name;
  std::vector<OptionGroup *> groups;
};

#endif
