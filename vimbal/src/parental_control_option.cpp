/*
 * Builds a group option from an on/off switch and an age number, and passes a change of either on
 * as a change of the group. Both members report to one inner listener, which calls back into the
 * group, and the group then notifies its own listeners.
 */
#include "vimbal/parental_control_option.h"

namespace {

const char *const kGroupId = "vimbal.option.parentalcontrol.id";

}  // namespace

ParentalControlOption::ParentalControlOptionListener::~ParentalControlOptionListener() = default;

void ParentalControlOption::ParentalControlOptionListener::optionChanged(Option *option) {
  owner->optionChanged(option);
}

ParentalControlOption::ParentalControlOption()
    : innerListener(new ParentalControlOptionListener(this)), enabledOption(nullptr), ageOption(nullptr) {}

ParentalControlOption::~ParentalControlOption() {
  delete enabledOption;
  delete ageOption;
  // Deleted last, because both members were given this pointer as their listener.
  delete innerListener;
}

void ParentalControlOption::init(std::string owner) {
  // A second init does nothing; otherwise new members would replace the first ones, which would
  // then never be deleted.
  if (enabledOption != nullptr) return;
  Option::init(OPTION_TYPE_PARENTAL_CONTROL, OPTION_CATEGORY_GENERAL, owner, kGroupId,
               "vimbal.option.parentalcontrol.description", false);

  enabledOption = new Option();
  enabledOption->init(BOOLEAN, OPTION_CATEGORY_GENERAL, kGroupId, "vimbal.option.parentalcontrol.enabled.id",
                      "vimbal.option.parentalcontrol.enabled.description", false);
  // Set before the listener is attached, so the starting value is not passed on as a change.
  enabledOption->setValue(false);
  enabledOption->addOptionListener(innerListener);
  addOption(enabledOption);

  ageOption = new Option();
  ageOption->init(OPTION_TYPE_NUMERIC_VALUE_WITH_MIN_MAX_STEP, OPTION_CATEGORY_GENERAL, kGroupId,
                  "vimbal.option.parentalcontrol.age.id", "vimbal.option.parentalcontrol.age.description", false);
  ageOption->setValue(0);
  ageOption->addOptionListener(innerListener);
  ageOption->setPossibleIntValuesList({1, 1, 21});
  addOption(ageOption);
}

// Whichever member changed, the group reports itself.
void ParentalControlOption::optionChanged(Option *) { notifyListeners(); }
