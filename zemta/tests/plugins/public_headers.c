/* The public headers must compile as C99. */
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/zemta.h"

int zemta_test_headers_compile_as_c(void) { return (int)sizeof(zemta_provider_slot); }
