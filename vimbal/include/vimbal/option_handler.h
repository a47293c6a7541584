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

  // Opens or creates the file, or the generation before it when the newest
  // is damaged; false for an empty directory or when no database could be
  // opened. From then on a changed option is stored shortly after.
  bool initialize(std::string dataDirectory);
  // True when stored values existed but none could be read back.
  bool storedValuesLost() const;
  // Ends storing on change; what changed is stored first.
  void stopStoringChanges();
  bool addOptionGroup(OptionGroup *group);
  std::vector<OptionGroup *> *getOptions();
  void loadOptions();
  void loadOptionValues(OptionGroup *group);
  // Writes every registered group and saves the file; false when it could
  // not be saved.
  bool storeOptions();
  // Writes one group without saving the file.
  void storeOptionGroup(OptionGroup *group);

  // Stores on its own thread what changed; internal.
  class ChangeStore;

  OptionHandler(const OptionHandler &) = delete;
  OptionHandler &operator=(const OptionHandler &) = delete;

 private:
  void loadGroup(OptionGroup *group);
  void loadOption(Option *option);
  void storeGroup(OptionGroup *group);
  void storeOption(Option *option);

  void listenToGroup(OptionGroup *group);

  pemu_db *database;
  std::vector<OptionGroup *> *groups;
  CeMutex *lock;
  bool valuesLost;
  ChangeStore *changeStore;
};

#endif
