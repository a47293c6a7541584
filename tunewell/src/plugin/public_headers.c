/* The plug-in's public headers must compile as C99. */
#include "tunewell/pemu_mpeg2_demux.h"
#include "tunewell/stream_delivery.h"
#include "tunewell/tunewell_receiver.h"
#include "zemta/pemu_mpeg2.h"

/* Makes a C compiler check the public headers: the sizeof sum needs four of their structs as
   complete types in C. */
int tunewell_headers_compile_as_c(void);
int tunewell_headers_compile_as_c(void) {
  return (int)(sizeof(tunewell_receiver_request_event) + sizeof(pemu_mpeg2_dmx_event) +
               sizeof(pemu_mpeg2_tuning) + sizeof(zemta_receiver_info_event));
}
