/* The tuner plug-in's receiver: names of its interfaces and the payload of
 * the device-request message it posts to itself through the attaching task. */
#ifndef TUNEWELL_TUNEWELL_RECEIVER_H
#define TUNEWELL_TUNEWELL_RECEIVER_H

#include <zemta/pemu_base.h>
#include <zemta/pemu_msg.h>
#include <zemta/zemta.h>

PEMU_BEGIN_DECLS

#define TUNEWELL_RECEIVER_INTERFACE_NAME "DVB_RECEIVER_DBA"
#define TUNEWELL_DEVICE_INTERFACE_NAME "BDA RECEIVER"

/* Device request types the receiver executes. */
#define TUNEWELL_REQUEST_LIST_SELECTED_RECEIVERS 11u
#define TUNEWELL_REQUEST_LIST_RECEIVERS 12u
#define TUNEWELL_REQUEST_SELECT_RECEIVER 13u
#define TUNEWELL_REQUEST_RESET_RECEIVERS_TO_DEFAULTS 14u

/* PEMU_MPEG2_RECEIVER_IMPL_CALLBACK_EVENT: a device request on its way from
 * the client's thread to the attaching task, which hands the message back
 * to the receiver's callback. The receiver named by request 13 travels as a
 * copy, so the caller's record may go away as soon as execute returns. */
typedef struct tunewell_receiver_request_event {
  pemu_message header;
  uint32_t request_type; /* 11 to 14 */
  uint32_t has_receiver; /* 1 when receiver holds request 13's data */
  void *context;         /* the receiver context the request belongs to */
  zemta_receiver_info receiver;
} tunewell_receiver_request_event;

PEMU_END_DECLS

#endif
