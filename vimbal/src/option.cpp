/*
 * Holds one setting with its identity, its text value and its integer value, and tells listeners
 * when a value really changes. Booleans share the integer slot as 1 and 0, while the text slot is
 * independent of it. Setters store first and notify afterwards on the calling thread, so a
 * listener that reads the option sees the new value. Listeners are kept as plain pointers and not
 * owned, so they must be removed before they are destroyed.
 */
#include "vimbal/option.h"

#include <algorithm>
#include <cstdio>

namespace {

// Indexed by the OptionType value, so the order must follow the enum: index 3 gives "BOOLEAN".
const char *const kTypeNames[] = {"",
                                  "OPTIONGROUP",
                                  "LANGUAGE",
                                  "BOOLEAN",
                                  "INTEGER",
                                  "STRING",
                                  "COLOR",
                                  "SCAN_CONFIGURATION",
                                  "COMPOSITE_LANGUAGE",
                                  "OPTION_TYPE_PARENTAL_CONTROL",
                                  "OPTION_TYPE_NUMERIC_VALUE_WITH_MIN_MAX_STEP",
                                  "OPTION_TYPE_CHANNEL_LIST"};

// Indexed by the OptionCategory value; the empty first entry stands for no category.
const char *const kCategoryNames[] = {"", "settings.category.general.title", "settings.category.language.title",
                                      "settings.category.television.title"};

}  // namespace

OptionListener::OptionListener() = default;
OptionListener::~OptionListener() = default;

// The integer starts at -9999, which reads as false. A first setValue(false) still changes it to 0
// and so notifies the listeners.
Option::Option()
    : type(NOTYPE), category(OPTION_CATEGORY_NOCATEGORY), disabled(false), integerValue(-9999) {}

Option::~Option() = default;

// Sets the fields directly, without notifying; values and listeners stay as they are.
void Option::init(OptionType optionType, OptionCategory optionCategory, std::string owner, std::string optionId,
                  std::string optionDescription, bool isDisabled) {
  type = optionType;
  category = optionCategory;
  ownerId = owner;
  id = optionId;
  description = optionDescription;
  disabled = isDisabled;
}

void Option::addOptionListener(OptionListener *listener) {
  // A listener added twice is kept once, so it gets one call per change.
  if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
}

void Option::removeOptionListener(OptionListener *listener) {
  auto it = std::find(listeners.begin(), listeners.end(), listener);
  if (it != listeners.end()) listeners.erase(it);
}

bool Option::isDisabled() { return disabled; }
void Option::setDisabled(bool isDisabled) { disabled = isDisabled; }
std::string Option::getOwnerId() { return ownerId; }
void Option::setOwnerId(std::string owner) { ownerId = owner; }
std::string Option::getId() { return id; }
void Option::setId(std::string optionId) { id = optionId; }
std::string Option::getDescription() { return description; }
void Option::setDescription(std::string optionDescription) { description = optionDescription; }
OptionType Option::getType() { return type; }
OptionCategory Option::getCategory() { return category; }
std::string Option::getStringValue() { return stringValue; }
void Option::getValue(int *out) {
  if (out != nullptr) *out = integerValue;
}
void Option::getValue(bool *out) {
  // Only exactly 1 is true; 0, 2 and the initial -9999 all read as false.
  if (out != nullptr) *out = integerValue == 1;
}
std::string Option::getValue() { return stringValue; }

void Option::setValue(int value) {
  const int old = integerValue;
  integerValue = value;
  if (old != value) notifyListeners();
}

// The conditional yields an int, which selects the integer overload and its change check.
void Option::setValue(bool value) { setValue(value ? 1 : 0); }

// Leaves the integer slot alone: setting "5" does not change what getIntegerValue returns.
void Option::setValue(std::string value) {
  const std::string old = stringValue;
  stringValue = value;
  if (old != value) notifyListeners();
}

bool Option::getBooleanValue() { return integerValue == 1; }
int Option::getIntegerValue() { return integerValue; }

// The list is only kept for callers; setValue does not check against it.
void Option::setPossibleStringValuesList(std::vector<std::string> values) { possibleStringValues = values; }
const std::vector<std::string> &Option::getPossibleStringValuesList() { return possibleStringValues; }
void Option::setPossibleIntValuesList(std::vector<int> values) { possibleIntValues = values; }
const std::vector<int> &Option::getPossibleIntValuesList() { return possibleIntValues; }
// Callers use this answer to decide whether a cast to OptionGroup is allowed.
bool Option::isOptionGroup() { return false; }

// Equality means same id and same owner; type and values play no part.
bool Option::operator==(Option &other) { return getId() == other.getId() && getOwnerId() == other.getOwnerId(); }
bool Option::operator!=(Option &other) { return !(*this == other); }

std::string Option::getTypeString(OptionType optionType) {
  const int index = static_cast<int>(optionType);
  // Values outside the table give an empty string instead of reading past its end.
  if (index < 1 || index > OPTION_TYPE_CHANNEL_LIST) return "";
  return kTypeNames[index];
}

std::string Option::getOptionCategoryString(OptionCategory optionCategory) {
  const int index = static_cast<int>(optionCategory);
  if (index < 1 || index > OPTION_CATEGORY_TELEVISION) return "";
  return kCategoryNames[index];
}

std::string Option::boolToString(Option *option) {
  bool value = false;
  option->getValue(&value);
  return value ? "true" : "false";
}

std::string Option::intToString(Option *option) {
  int value = 0;
  option->getValue(&value);
  // Sixteen characters hold the longest 32-bit value, "-2147483648", with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}

// A snapshot: a listener may remove itself during its call.
void Option::notifyListeners() {
  // A listener removed by another one during this round is still called once from the copy, so it
  // must stay alive until the round ends.
  const std::vector<OptionListener *> current = listeners;
  for (OptionListener *listener : current) listener->optionChanged(this);
}
