// A reception location: a named set of transmitter frequencies read from a
// location file.
#ifndef TERRACAST_BC_LOCATION_H
#define TERRACAST_BC_LOCATION_H

#include <string>

#include "zemta/zemta.h"

class BCLocation {
 public:
  enum Type { TYPE_ANY = 0, TYPE_DVB_T = 1, TYPE_DVB_C = 2, TYPE_DVB_S = 3, TYPE_ATSC = 4, TYPE_ISDBT = 5 };

  BCLocation(std::string file, std::string name, std::string icon, int type);
  virtual ~BCLocation();

  // Frees the frequency list and its entries and forgets it.
  void releaseFrequencies();

  std::string file;
  std::string name;
  std::string icon;
  int type;
  // Null until the frequency pass has read it (pemu_mem_calloc).
  zemta_frequency_list *frequencies;

  BCLocation(const BCLocation &) = delete;
  BCLocation &operator=(const BCLocation &) = delete;
};

#endif
