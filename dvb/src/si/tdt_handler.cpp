// Time and date table: how far the local clock is from the network's.
#include <zemta/pemu_runtime.h>

#include "dvb/dvb_si.h"
#include "si/db_access.h"
#include "si/psi_internal.h"

using namespace zemta::dvb;

extern "C" {

// Turns an eight-byte time section into the distance between the local and the network clock and
// stores it in the state table; bytes 3 and 4 hold the Modified Julian Date.
PEMU_API int pemu_mpeg2_handle_tdt(const uint8_t *section, uint32_t length, pemu_db *db) {
  if (length != 8) {
    DVB_LOG(kWarn, "incorrect TDT buffer length (%u bytes)", length);
    return 1;
  }
  pemu_utc_time utc = {};
  utc.mjd = static_cast<uint16_t>((section[3] << 8) | section[4]);
  utc.hour = section[5];
  utc.minute = section[6];
  utc.second = section[7];
  uint32_t network_time = 0;
  if (pemu_utc_time_to_pemu_time(&utc, &network_time) != 0) {
    DVB_LOG(kWarn, "failed to convert network time to pemu time");
    return 1;
  }
  // Positive when the local clock is ahead: 1000 local and 990 network give 10.
  int64_t offset = static_cast<int64_t>(now_seconds()) - network_time;
  return execute(db, format("UPDATE state SET time_offset = '%lld';", static_cast<long long>(offset)));
}

}  // extern "C"
