// The option store: the registered option groups and their values in
// "options.dat" of the data directory.
#ifndef VIMBAL_OPTION_HANDLER_H
#define VIMBAL_OPTION_HANDLER_H

#include "vimbal/vimbal_export.h"

#include <string>
#include <vector>

struct pemu_db;

class CeMutex;
class Option;
class OptionGroup;

class VIMBAL_API OptionHandler {
 public:
  OptionHandler();
  // Releases the database without saving it.
  virtual ~OptionHandler();

  // Opens or creates the file; false for an empty directory or when no
  // database could be opened.
  bool initialize(std::string dataDirectory);
  bool addOptionGroup(OptionGroup *group);
  std::vector<OptionGroup *> *getOptions();
  void loadOptions();
  void loadOptionValues(OptionGroup *group);
  // Writes every registered group and saves the file.
  void storeOptions();
  // Writes one group without saving the file.
  void storeOptionGroup(OptionGroup *group);

  OptionHandler(const OptionHandler &) = delete;
  OptionHandler &operator=(const OptionHandler &) = delete;

 private:
  void loadGroup(OptionGroup *group);
  void loadOption(Option *option);
  void storeGroup(OptionGroup *group);
  void storeOption(Option *option);

  pemu_db *database;
  std::vector<OptionGroup *> *groups;
  CeMutex *lock;
};

#endif
