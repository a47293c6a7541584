/* Interface registry: the typed records with which middleware plug-ins make
 * their services known, and the payloads of the messages exchanged between
 * the manager and the tasks behind those interfaces. Plug-ins include this
 * header; the core and every plug-in share these layouts. */
#ifndef ZEMTA_PEMU_INTERFACES_H
#define ZEMTA_PEMU_INTERFACES_H

#include "pemu_base.h"
#include "pemu_db.h"
#include "pemu_msg.h"

PEMU_BEGIN_DECLS

/* ======================================================================
 * Interface types and records
 * ====================================================================== */

#define PEMU_INTERFACE_PROVIDER 1u
#define PEMU_INTERFACE_ESG 2u
#define PEMU_INTERFACE_RECEIVER 9u
#define PEMU_INTERFACE_STATISTICS 11u
#define PEMU_INTERFACE_STREAM_DELIVERY 12u
#define PEMU_INTERFACE_PLAYER 14u
#define PEMU_INTERFACE_DEVICE 20u

/* Entries of the registry. */
#define PEMU_INTERFACE_REGISTRY_SIZE 32

/* In every record the first field is the name; a null operation is not
 * offered. Records belong to the plug-in that registered them. */

#define PEMU_PROVIDER_MAX_PROTOCOLS 32

/* Type 1: a task that attaches, detaches and discovers providers. */
typedef struct pemu_provider_interface {
  const char *name;
  uint32_t task_id; /* queue of the task; 0: no provider message is sent */
  uint32_t protocols[PEMU_PROVIDER_MAX_PROTOCOLS]; /* 0 = unused */
  /* 0 when the stored provider is still usable, nonzero when it must go. */
  int (*validate)(uint32_t provider_id);
} pemu_provider_interface;

/* Object types of the ESG attribute getters and object lists. */
#define PEMU_ESG_OBJECT_SERVICE 1u
#define PEMU_ESG_OBJECT_PROGRAM_EVENT 2u
#define PEMU_ESG_OBJECT_PURCHASE 3u
#define PEMU_ESG_OBJECT_PURCHASE_PRICE 4u
#define PEMU_ESG_OBJECT_PURCHASE_CHANNEL 5u
#define PEMU_ESG_OBJECT_INTERACTIVITY 6u
#define PEMU_ESG_OBJECT_FEED 7u
#define PEMU_ESG_OBJECT_TYPES 7
#define PEMU_ESG_ATTRIBUTES 50

/* Getter of one attribute: out is a text pointer, an integer, a boolean or
 * a pair {array pointer, count}, as the attribute's kind says. 0 success,
 * 4 no value, other failure. */
typedef int (*pemu_esg_attribute_getter)(pemu_db *db, uint32_t object_id, void *out);
/* Language codes: 3 bytes each, packed, no terminators. */
typedef int (*pemu_esg_languages_get)(pemu_db *db, char **codes, uint32_t *count);

/* Type 2: the guide data of one protocol. db is the provider's database;
 * out arrays come from pemu_mem_calloc. */
typedef struct pemu_esg_interface {
  const char *name;
  uint32_t task_id;  /* the ESG task, which receives the ESG requests */
  uint32_t protocol;
  uint32_t owner_id; /* written into the provider databases */
  int (*create_tables)(pemu_db *db);
  pemu_esg_languages_get esg_languages_get;
  pemu_esg_languages_get audio_languages_get;
  pemu_esg_languages_get subtitle_languages_get;
  int (*services_get)(pemu_db *db, uint32_t **ids, uint32_t *count);
  int (*program_events_get)(pemu_db *db, uint32_t service_id, uint32_t **ids, uint32_t *count);
  int (*interactivities_get)(pemu_db *db, uint32_t object_type, uint32_t object_id, uint32_t **ids,
                             uint32_t *count);
  int (*purchases_get)(pemu_db *db, uint32_t **ids, uint32_t *count);
  int (*purchases_for_object_get)(pemu_db *db, uint32_t object_type, uint32_t object_id, uint32_t **ids,
                                  uint32_t *count);
  int (*purchase_objects_get)(pemu_db *db, uint32_t purchase_id, uint32_t **types, uint32_t **ids,
                              uint32_t *count);
  int (*purchase_prices_get)(pemu_db *db, uint32_t purchase_id, uint32_t **ids, uint32_t *count);
  int (*purchase_channels_get)(pemu_db *db, uint32_t purchase_id, uint32_t **ids, uint32_t *count);
  int (*feeds_get)(pemu_db *db, uint32_t object_type, uint32_t object_id, uint32_t **ids, uint32_t *count);
  /* 0 when both services can be received together. */
  int (*check_services_for_conflicts)(pemu_db *db, uint32_t service_id, uint32_t other_service_id,
                                      uint32_t option);
  /* When null the core posts PEMU_ESG_FEEDS_OPEN_REQUEST / _CLOSE_REQUEST. */
  int (*feed_open)(pemu_db *db, uint32_t feed_id, uint32_t user_value);
  int (*feed_close)(pemu_db *db, uint32_t feed_id);
  /* getters[t - 1][a]: attribute a of object type t. */
  pemu_esg_attribute_getter getters[PEMU_ESG_OBJECT_TYPES][PEMU_ESG_ATTRIBUTES];
} pemu_esg_interface;

struct pemu_mpeg2_tuning;
struct pemu_mpeg2_section_filter;
struct pemu_mpeg2_pes_filter;

/* Type 9: a receiver, used by the DVB task. Results are 0 for success. */
typedef struct pemu_receiver_interface {
  const char *name;
  void *context; /* passed to every operation */
  int (*attach)(void *context);
  int (*detach)(void *context);
  int (*tune)(uint32_t frontend, void *context, struct pemu_mpeg2_tuning *tuning);
  int (*add_section_filter)(uint32_t frontend, void *context, struct pemu_mpeg2_section_filter *filter);
  int (*remove_section_filter)(uint32_t frontend, void *context, struct pemu_mpeg2_section_filter *filter);
  /* filters: the first record of a list of PES filters. */
  int (*add_pes_filters)(uint32_t frontend, void *context, struct pemu_mpeg2_pes_filter *filters,
                         uint32_t user_value);
  int (*remove_pes_filter)(uint32_t frontend, void *context, struct pemu_mpeg2_pes_filter *filter);
  void *reserved9;
  int (*get_statistics)(void *context);
  void *reserved11;
  int (*get_data_feed_uri)(void *unused1, void *unused2, char **uri);
  int (*get_data_feed_handle)(void *unused1, void *unused2, int32_t *handle);
  void *reserved14;
  void *reserved15;
  void *reserved16;
  void (*receiver_impl_callback)(void *context, pemu_message *message);
} pemu_receiver_interface;

/* Type 11: the task that answers PEMU_STATISTICS_GET_REQUEST. */
typedef struct pemu_statistics_interface {
  const char *name;
  uint32_t task_id;
} pemu_statistics_interface;

/* Receives every transport packet of the attached feeds, synchronously on
 * the delivering thread; the packet must not be kept. */
typedef void (*pemu_stream_delivery_callback)(const uint8_t *packet, uint32_t length, void *user);

/* Type 12: packets of feeds, used by the teletext player. */
typedef struct pemu_stream_delivery_interface {
  const char *name;
  uint32_t word1; /* 0 */
  uint32_t word2; /* 2 */
  void *reserved3;
  int (*attach)(const uint32_t *feed_ids, uint32_t count, pemu_stream_delivery_callback callback, void *user);
  int (*detach)(const uint32_t *feed_ids, uint32_t count, pemu_stream_delivery_callback callback, void *user);
  void *reserved6;
  void *reserved7;
  void *reserved8;
  void *reserved9;
} pemu_stream_delivery_interface;

/* Type 14: a player for the outside player library. The operations take
 * the arguments their implementation documents. */
typedef struct pemu_player_interface {
  const char *name;
  void *reserved1;
  void *reserved2;
  int (*get_type)(uint32_t *type);
  void *create;
  void *destroy;
  void *feed_add;
  void *feed_remove;
  void *start;
  void *stop;
  void *reserved10[5];
  void *render_data_set;
  void *reserved16[2];
  void *teletext_set_page;
  void *teletext_change_page;
  void *reserved20[7];
} pemu_player_interface;

#define PEMU_DEVICE_MAX_REQUEST_TYPES 15

/* Type 20: a device that executes client requests; the answer arrives
 * later as device event 41 + request type. */
typedef struct pemu_device_interface {
  const char *name;
  uint32_t request_type_count; /* at most 15 */
  uint32_t request_types[PEMU_DEVICE_MAX_REQUEST_TYPES];
  void *context;
  int (*execute)(uint32_t request_type, void *request_data, void *context);
} pemu_device_interface;

/* ======================================================================
 * Registry
 * ====================================================================== */

/* Appends {type, record}; 0. 1 for a null record, type 0 or when all 32
 * entries have been used. */
PEMU_API int pemu_manager_register_interface(uint32_t type, void *record);
/* A new array of the records of that type in registration order (free it
 * with pemu_mem_free); 0. 1 with count 0 when there is none (the array is
 * left untouched) or the array cannot be made; 2 for null arguments. */
PEMU_API int pemu_manager_get_interfaces(uint32_t type, void ***records, uint32_t *count);

/* ======================================================================
 * Message payloads
 * ====================================================================== */

/* Header-only messages: PEMU_PROVIDER_ATTACH_REQUEST, _DETACH_REQUEST,
 * PEMU_PROVIDER_DISCOVER_CANCEL_REQUEST, _CANCEL_RESPONSE,
 * PEMU_ESG_ATTACH_REQUEST, PEMU_ESG_DETACH_REQUEST, PEMU_MANAGER_*
 * ATTACH/DETACH/DISCOVER_CANCEL/CLOSE requests, PEMU_MANAGER_STATISTICS_
 * INTERVAL_EVENT, PEMU_MANAGER_ALLOW_DISPATCH_EVENT and
 * PEMU_STATISTICS_GET_REQUEST. */

/* Answers with a result word: PEMU_PROVIDER_ATTACH_RESPONSE, _DETACH_
 * RESPONSE, PEMU_ESG_ATTACH_RESPONSE, _DETACH_RESPONSE, PEMU_MANAGER_ATTACH_
 * RESPONSE, _DETACH_RESPONSE and PEMU_MANAGER_REMOVE_CALLBACK_RESPONSE. */
typedef struct pemu_result_message {
  pemu_message header;
  uint32_t result; /* 0 success */
} pemu_result_message;

/* PEMU_PROVIDER_DISCOVER_START_REQUEST: the receiving task frees entries. */
typedef struct pemu_provider_discover_start_request {
  pemu_message header;
  uint32_t frequency_count;
  void *frequencies; /* count entries of 28 bytes (zemta_frequency_entry) or null */
} pemu_provider_discover_start_request;

/* PEMU_PROVIDER_DISCOVER_FINISHED_EVENT; a bare header reads as
 * PEMU_DISCOVER_COMPLETED. */
#define PEMU_DISCOVER_COMPLETED 0u
#define PEMU_DISCOVER_RECEIVER_LOST 1u /* ended early: the scanning receiver went */
typedef struct pemu_provider_discover_finished_event {
  pemu_message header;
  uint32_t status;
} pemu_provider_discover_finished_event;

/* PEMU_PROVIDER_DISCOVER_START_RESPONSE. */
typedef struct pemu_provider_discover_start_response {
  pemu_message header;
  uint32_t protocol;
  uint32_t status; /* 0 started, else refused */
} pemu_provider_discover_start_response;

#define PEMU_DISCOVER_NAME_SIZE 32
#define PEMU_DISCOVER_MAX_NAMES 64

/* PEMU_PROVIDER_DISCOVER_PROGRESS_EVENT. */
typedef struct pemu_provider_discover_progress_event {
  pemu_message header;
  uint32_t progress; /* percent; the manager reads the low byte */
  uint32_t frequency; /* kHz of the frequency finished; 0 in a report of progress alone */
  uint32_t constant;  /* 1 */
  uint32_t name_count;
  char names[PEMU_DISCOVER_MAX_NAMES][PEMU_DISCOVER_NAME_SIZE];
} pemu_provider_discover_progress_event;

/* PEMU_ESG_ACTIVATE_REQUEST. */
typedef struct pemu_esg_activate_request {
  pemu_message header;
  uint32_t provider_id;
  pemu_db *database;
} pemu_esg_activate_request;

/* PEMU_ESG_DEACTIVATE_REQUEST. */
typedef struct pemu_esg_deactivate_request {
  pemu_message header;
  uint32_t provider_id;
  uint32_t protocol;
} pemu_esg_deactivate_request;

/* PEMU_ESG_ACTIVATE_RESPONSE and PEMU_ESG_DEACTIVATE_RESPONSE. */
typedef struct pemu_esg_provider_message {
  pemu_message header;
  uint32_t provider_id;
} pemu_esg_provider_message;

/* PEMU_ESG_UPDATE_PROGRESS_EVENT. */
typedef struct pemu_esg_update_progress_event {
  pemu_message header;
  uint32_t provider_id;
  uint8_t progress;
} pemu_esg_update_progress_event;

/* PEMU_ESG_FEEDS_OPEN_RESPONSE, _OPEN_EVENT and _CLOSE_RESPONSE. */
typedef struct pemu_esg_feeds_answer {
  pemu_message header;
  uint32_t status;
  uint32_t cookie;
} pemu_esg_feeds_answer;

/* PEMU_ESG_FEEDS_CHANGED_EVENT. */
typedef struct pemu_esg_feeds_changed_event {
  pemu_message header;
  uint32_t word0;
  uint32_t object_type;
  uint32_t object_id;
} pemu_esg_feeds_changed_event;

/* PEMU_ESG_FEEDS_STATUS_EVENT. */
typedef struct pemu_esg_feeds_status_event {
  pemu_message header;
  uint32_t status;
} pemu_esg_feeds_status_event;

/* PEMU_ESG_PROGRAM_EVENTS_CHANGED_EVENT: count service ids follow. */
typedef struct pemu_esg_program_events_changed_event {
  pemu_message header;
  uint32_t provider_id;
  uint32_t count;
  uint32_t service_ids[];
} pemu_esg_program_events_changed_event;

/* PEMU_STATISTICS_GET_RESPONSE: a client event record whose id the manager
 * sets when it passes it on. */
typedef struct pemu_statistics_get_response {
  pemu_message header;
  uint32_t event_id; /* 0 from the receiver */
  char name[256];
  uint32_t frontend;
  uint32_t frequency;
  uint32_t bandwidth;
  uint32_t present;
  uint32_t locked;
  uint8_t quality;
  uint8_t strength;
  uint8_t rest[1304 - 256 - 22];
} pemu_statistics_get_response;

/* PEMU_MANAGER_PROPERTY_CHANGED_EVENT, to every listener of the property. */
typedef struct pemu_manager_property_changed_event {
  pemu_message header;
  uint32_t property_id;
} pemu_manager_property_changed_event;

/* PEMU_MANAGER_DISPATCH_CLIENT_EVENT: the event record follows. */
typedef struct pemu_manager_client_event_message {
  pemu_message header;
  uint8_t event[]; /* a client event record, size - header bytes */
} pemu_manager_client_event_message;

/* ======================================================================
 * Requests of the client API
 * ====================================================================== */

#define PEMU_ESG_FEEDS_MAX_IDS 16

/* PEMU_ESG_FEEDS_OPEN_REQUEST, _CLOSE_REQUEST, _START_REQUEST and
 * _STOP_REQUEST, to the ESG task. The start request carries the provider
 * id in the first word and the protocol in the second. */
typedef struct pemu_esg_feeds_request {
  pemu_message header;
  uint32_t protocol;    /* start request: the provider id */
  uint32_t provider_id; /* start request: the protocol */
  uint32_t feed_ids[PEMU_ESG_FEEDS_MAX_IDS];
  uint32_t count;       /* at most PEMU_ESG_FEEDS_MAX_IDS */
  pemu_db *database;    /* the provider's database */
  uint32_t user_value;  /* echoed by the answer; 0 from zemta_feed_close */
} pemu_esg_feeds_request;

#define PEMU_PLAYER_REQUEST_TEXT_SIZE 512

/* Player request numbers, posted as generic requests to queue 6. */
#define PEMU_PLAYER_REQUEST_SELECT_SERVICE 28u
#define PEMU_PLAYER_REQUEST_STOP 34u
#define PEMU_PLAYER_REQUEST_FULLSCREEN_ON 36u
#define PEMU_PLAYER_REQUEST_FULLSCREEN_OFF 37u

/* A generic request to the player library's task (576 bytes). */
typedef struct pemu_player_request {
  pemu_message header;
  uint32_t selector;  /* service selection: the client's selector value */
  uint32_t platform;  /* the provider's "PLATFORM" number */
  char text[PEMU_PLAYER_REQUEST_TEXT_SIZE]; /* terminated */
} pemu_player_request;

PEMU_END_DECLS

#endif
