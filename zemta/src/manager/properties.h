// Middleware properties: numbered texts in "system.dat", with listeners.
#ifndef ZEMTA_MANAGER_PROPERTIES_H
#define ZEMTA_MANAGER_PROPERTIES_H

namespace zemta::manager {

// Empties the listener table (at start and stop of the manager).
void clear_property_listeners();

}  // namespace zemta::manager

#endif
