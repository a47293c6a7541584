// A setting with a typed value, and the listener told when it changes.
#ifndef VIMBAL_OPTION_H
#define VIMBAL_OPTION_H

#include "vimbal/vimbal_export.h"

#include <string>
#include <vector>

// Models a setting as one class whose type tag says which kind of value it holds. Construction
// takes no arguments, so identity, type and category arrive through init. Values pass through
// overloads for int, bool and string, backed by one text and one integer field. Listeners register
// by pointer and are handed the option itself.
class Option;

// Fixed to int, as OptionCategory: numbers from stored options and callers
// are values, and the name getters refuse the unknown ones.
enum OptionType : int {
  NOTYPE = 0,
  OPTIONGROUP = 1,
  LANGUAGE = 2,
  BOOLEAN = 3,
  INTEGER = 4,
  STRING = 5,
  COLOR = 6,
  SCAN_CONFIGURATION = 7,
  COMPOSITE_LANGUAGE = 8,
  OPTION_TYPE_PARENTAL_CONTROL = 9,
  OPTION_TYPE_NUMERIC_VALUE_WITH_MIN_MAX_STEP = 10,
  OPTION_TYPE_CHANNEL_LIST = 11
};

enum OptionCategory : int {
  OPTION_CATEGORY_NOCATEGORY = 0,
  OPTION_CATEGORY_GENERAL = 1,
  OPTION_CATEGORY_LANGUAGE = 2,
  OPTION_CATEGORY_TELEVISION = 3
};

class VIMBAL_API OptionListener {
 public:
  OptionListener();
  virtual ~OptionListener();
  // Receives no old or new value, so an implementation reads the current one from the option.
  virtual void optionChanged(Option *option) = 0;
};

class VIMBAL_API Option {
 public:
  Option();
  virtual void init(OptionType optionType, OptionCategory optionCategory, std::string ownerId, std::string optionId,
                    std::string optionDescription, bool isDisabled);
  virtual ~Option();
  virtual void addOptionListener(OptionListener *listener);
  virtual void removeOptionListener(OptionListener *listener);
  virtual bool isDisabled();
  virtual void setDisabled(bool isDisabled);
  virtual std::string getOwnerId();
  virtual void setOwnerId(std::string ownerId);
  virtual std::string getId();
  virtual void setId(std::string optionId);
  virtual std::string getDescription();
  virtual void setDescription(std::string optionDescription);
  virtual OptionType getType();
  virtual OptionCategory getCategory();
  virtual std::string getStringValue();
  // The pointer's type picks the overload; without an argument, getValue returns text.
  virtual void getValue(int *out);
  virtual void getValue(bool *out);
  virtual std::string getValue();
  virtual void setValue(int value);
  virtual void setValue(bool value);
  // Pass a real std::string: a bare literal such as setValue("de") picks the bool overload,
  // because pointer to bool is a built-in conversion and beats the one to std::string.
  virtual void setValue(std::string value);
  virtual bool getBooleanValue();
  virtual int getIntegerValue();
  virtual void setPossibleStringValuesList(std::vector<std::string> values);
  virtual const std::vector<std::string> &getPossibleStringValuesList();
  virtual void setPossibleIntValuesList(std::vector<int> values);
  virtual const std::vector<int> &getPossibleIntValuesList();
  virtual bool isOptionGroup();

  // Takes a non-const reference, so neither a const option nor a temporary can stand on the right.
  bool operator==(Option &other);
  bool operator!=(Option &other);

  static std::string getTypeString(OptionType optionType);
  static std::string getOptionCategoryString(OptionCategory optionCategory);
  static std::string boolToString(Option *option);
  static std::string intToString(Option *option);

 protected:
  // Tells every listener, in registration order, that the value changed.
  void notifyListeners();

  // Raw pointers: a listener must be removed before it is destroyed, or the next notification
  // calls a dead object.
  std::vector<OptionListener *> listeners;
  OptionType type;
  OptionCategory category;
  bool disabled;
  std::string id;
  std::string description;
  std::string stringValue;
  int integerValue;
  std::string ownerId;
  std::vector<std::string> possibleStringValues;
  std::vector<int> possibleIntValues;
};

#endif
