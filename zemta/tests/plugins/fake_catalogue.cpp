// A library of the catalogue kind: it lives in the library directory but
// has no middleware entry point, so the manager unloads it again.
#include "zemta/pemu_base.h"

extern "C" PEMU_API int ce_init(void) { return 0; }
