// Locks and helpers the engine's source files share.
#ifndef VIMBAL_SRC_ENGINE_LOCKS_H
#define VIMBAL_SRC_ENGINE_LOCKS_H

#include <vector>

class CeMutex;
class Service;

namespace vimbal_engine {

// Serialises the favourite playlist's update and the favourite programmes.
CeMutex &favouritesLock();

// Channel-number order (unsigned), stable, radio services last on request.
std::vector<Service *> sortByChannelNumber(const std::vector<Service *> &services, bool radioLast);

}  // namespace vimbal_engine

#endif
