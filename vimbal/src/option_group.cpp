/*
 * Collects options, and nested groups as options, under one owner id. The group's lock guards
 * changes to the list and searches in it. Options are not owned: neither removal nor the
 * destructor deletes them.
 */
#include "vimbal/option_group.h"

#include "vimbal/ce_mutex.h"

#include <algorithm>

OptionGroup::OptionGroup() : lock(new CeMutex()) {}

OptionGroup::~OptionGroup() { delete lock; }

bool OptionGroup::isOptionGroup() { return true; }

void OptionGroup::init(std::string owner, std::string groupId, std::string groupDescription) {
  Option::init(OPTIONGROUP, OPTION_CATEGORY_NOCATEGORY, owner, groupId, groupDescription, false);
}

void OptionGroup::addOption(Option *option) {
  if (option == nullptr) return;
  CeMutexLocker hold(*lock);
  if (std::find(options.begin(), options.end(), option) != options.end()) return;
  // The option takes the group's id as its owner, so the group needs its own id before options are
  // added.
  option->setOwnerId(getId());
  options.push_back(option);
}

void OptionGroup::removeOption(Option *option) {
  CeMutexLocker hold(*lock);
  auto it = std::find(options.begin(), options.end(), option);
  if (it != options.end()) options.erase(it);
}

std::vector<Option *> *OptionGroup::getOptions() {
  lock->acquire();
  lock->release();
  return &options;
}

// Searches direct members only, not nested groups, and returns null when no id matches.
Option *OptionGroup::getOption(std::string optionId) {
  CeMutexLocker hold(*lock);
  for (Option *option : options)
    if (option->getId() == optionId) return option;
  return nullptr;
}

// The qualified call compares as plain options; without it the operator would call itself.
bool OptionGroup::operator==(OptionGroup &other) { return Option::operator==(other); }
bool OptionGroup::operator!=(OptionGroup &other) { return !(*this == other); }
