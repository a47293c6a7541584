// The middleware's version record and the calls kept for outside libraries
// that do nothing.
#include "zemta/zemta.h"

namespace {

const zemta_version_info kVersion = {0, 0, "VK406", "2013-03-07 10:29 +0200 (640edeeb1631)", 0};

}  // namespace

extern "C" {

PEMU_API int zemta_version_info_get(const zemta_version_info **info) {
  if (!info) return PEMU_ERR_ARGUMENT;
  *info = &kVersion;
  return 0;
}

PEMU_API int zemta_reload_esg(zemta_handle) { return 0; }
PEMU_API int zemta_stream_time_get(zemta_handle, uint32_t *) { return 0; }
PEMU_API int zemta_textual_event_description_get(const zemta_esg_object *, char **) { return 0; }
PEMU_API int pemu_power_backlight_always_on(uint32_t) { return 0; }
PEMU_API int pemu_power_saving_allowed(uint32_t) { return 0; }

}  // extern "C"
