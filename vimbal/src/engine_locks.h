// Locks and helpers the engine's source files share.
#ifndef VIMBAL_SRC_ENGINE_LOCKS_H
#define VIMBAL_SRC_ENGINE_LOCKS_H

#include <string>
#include <vector>

class CeMutex;
class Service;

namespace vimbal_engine {

// Serialises the favourite playlist's update and the favourite programmes.
CeMutex &favouritesLock();

// The portal address when the engine has none stored: the environment's,
// else the built-in one.
std::string defaultPortalUrl();

// Channel-number order (unsigned), stable, radio services last on request.
std::vector<Service *> sortByChannelNumber(const std::vector<Service *> &services, bool radioLast);

}  // namespace vimbal_engine

#endif
