/* Fault injection for the tests: a library linked into test programs only.
 * The middleware library asks it, when present in the process, whether the
 * next file write is to fail. */
#ifndef ZEMTA_TEST_FAULT_INJECTION_H
#define ZEMTA_TEST_FAULT_INJECTION_H

#include <stdint.h>

#include "zemta/pemu_base.h"

PEMU_BEGIN_DECLS

/* Makes the next pemu_file_write of the process take bytes_accepted bytes
 * and then fail with the errno value error_number (for example ENOSPC);
 * error_number 0 cancels a pending failure. */
PEMU_API void pemu_file_fail_next_write(int error_number, uint32_t bytes_accepted);

/* Makes every pemu_file_write fail with the errno value error_number, taking
 * nothing, until it is called with 0: a disk that is full for good. */
PEMU_API void pemu_file_fail_every_write(int error_number);

PEMU_END_DECLS

#endif
