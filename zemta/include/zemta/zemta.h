/* Client API of the middleware: start and stop, client callbacks and events,
 * providers, properties and channel discovery. Usable from C99 and C++.
 * Everything handed out here comes from pemu_mem_calloc and is released by
 * the caller with pemu_mem_free. */
#ifndef ZEMTA_ZEMTA_H
#define ZEMTA_ZEMTA_H

#include "pemu_base.h"

PEMU_BEGIN_DECLS

/* ======================================================================
 * Start and stop
 * ====================================================================== */

/* The box a client keeps; it refers to the running manager. */
typedef struct zemta_instance *zemta_handle;

struct zemta_event;

/* A client callback; it runs on the MANAGER thread, and the event record is
 * valid only during the call. */
typedef void (*zemta_callback)(const struct zemta_event *event, void *user);

/* One pair of the event table handed to zemta_init. */
typedef struct zemta_event_callback {
  uint32_t event_id;
  zemta_callback callback;
} zemta_event_callback;

/* Starts the middleware: data and library directories (null: the current
 * directory), the initial callbacks with one user pointer. 0 with the handle
 * stored; 1 (null stored) when the start fails; 2 for a null out pointer.
 * reserved is not read. */
PEMU_API int zemta_init(zemta_handle *handle, void *reserved, const char *data_directory,
                        const char *library_directory, const zemta_event_callback *events,
                        uint32_t event_count, void *user);
/* Detaches every plug-in, stops the core tasks and frees the handle; returns
 * within about 20 s. 0; 2 for a null handle. */
PEMU_API int zemta_deinit(zemta_handle handle);
/* Lets the receiver reports held back until now reach the callbacks; 0. */
PEMU_API int zemta_allow_updates(zemta_handle handle);
/* Stores a pointer to the last error text (usually empty); 0; 2 for null. */
PEMU_API int zemta_last_error(const char **text);

/* ======================================================================
 * Client events and callbacks
 * ====================================================================== */

enum {
  ZEMTA_EVENT_RECEIVER_ON = 1,
  ZEMTA_EVENT_RECEIVER_OFF = 2,
  ZEMTA_EVENT_RECEIVER_STATISTICS = 3,
  ZEMTA_EVENT_RECEIVER_LOCK = 4,
  ZEMTA_EVENT_RECEIVER_LOCK_LOST = 5,
  ZEMTA_EVENT_DISCOVER_PROGRESS = 6,
  ZEMTA_EVENT_DISCOVER_FINISHED = 7,
  ZEMTA_EVENT_ESG_UPDATE_PROGRESS = 8,
  ZEMTA_EVENT_SERVICES_CHANGED = 9,
  ZEMTA_EVENT_PROVIDERS_CHANGED = 10,
  ZEMTA_EVENT_SERVICE_SELECTED = 11,
  ZEMTA_EVENT_STREAM_TIME_AVAILABLE = 12,
  ZEMTA_EVENT_CURRENT_PROGRAM = 13,
  ZEMTA_EVENT_INTERACTIVITY_RECEIVED = 14,
  ZEMTA_EVENT_INTERACTIVITY_EXPIRED = 15,
  ZEMTA_EVENT_PLAYER_ERROR = 16,      /* made internally; cannot be registered */
  ZEMTA_EVENT_GENERIC_1019 = 17,      /* made internally; cannot be registered */
  ZEMTA_EVENT_GENERIC_1020 = 18,      /* made internally; cannot be registered */
  ZEMTA_EVENT_FEEDS_OPEN = 19,
  ZEMTA_EVENT_FEEDS_CLOSED = 22,
  ZEMTA_EVENT_FEED_DATA = 23,
  ZEMTA_EVENT_FEEDS_CHANGED = 24,
  ZEMTA_EVENT_FEEDS_STATUS = 25,
  ZEMTA_EVENT_RECORDER_TIMER_ACTIVATING = 26,
  ZEMTA_EVENT_RECORDER_TIMER_ACTIVE = 27,
  ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE = 28,
  ZEMTA_EVENT_RECORDER_DEVICE_FULL = 29,
  ZEMTA_EVENT_RECORDER_TIMER_FAILED = 30,
  ZEMTA_EVENT_RECORDER_CONSISTENCY_CHECKED = 31,
  ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED = 32,
  ZEMTA_EVENT_NO_RIGHTS = 33,
  ZEMTA_EVENT_RIGHTS_ACQUIRED = 34,
  ZEMTA_EVENT_OFFLINE_MESSAGE = 35,
  ZEMTA_PLAYER_EVENT_REALIZED = 36,
  ZEMTA_PLAYER_EVENT_PREFETCHED = 37,
  ZEMTA_PLAYER_EVENT_STARTED = 38,
  ZEMTA_PLAYER_EVENT_CLOSED = 39,
  ZEMTA_PLAYER_EVENT_FAILED = 40,
  ZEMTA_PLAYER_EVENT_END_OF_MEDIA = 41,
  ZEMTA_DEVICE_EVENT_ADDRESS_SET = 42,
  ZEMTA_DEVICE_EVENT_SERVICE_DISCOVERY_INFO = 43,
  ZEMTA_DEVICE_EVENT_LIST_NETWORKS_FINISHED = 44,
  ZEMTA_DEVICE_EVENT_CONFIGURATION_RECEIVED = 45,
  ZEMTA_DEVICE_EVENT_ACCESS_POINT_ADDED = 46,
  ZEMTA_DEVICE_EVENT_ACCESS_POINT_DELETED = 47,
  ZEMTA_DEVICE_EVENT_IDLE_TIMEOUT_SET = 48,
  ZEMTA_DEVICE_EVENT_USB_NETWORK_MODE_SET = 49,
  ZEMTA_DEVICE_EVENT_VERSION_RECEIVED = 50,
  ZEMTA_DEVICE_EVENT_UPLOAD_FINISHED = 51,
  ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO = 52,
  ZEMTA_DEVICE_EVENT_RECEIVER_INFO = 53,
  ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED = 54,
  ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET = 55
};

/* Bytes of data behind the id of every event the manager builds. */
#define ZEMTA_EVENT_DATA_SIZE 1304
/* Size of a whole event the manager builds (id and data). */
#define ZEMTA_EVENT_SIZE 1308
#define ZEMTA_RECEIVER_NAME_SIZE 256
#define ZEMTA_DISCOVER_NAME_SIZE 32
#define ZEMTA_DISCOVER_MAX_NAMES 32
/* Most ids a programme-events-changed event carries. */
#define ZEMTA_PROGRAM_EVENTS_MAX_IDS 324

/* The record a callback receives: the id, then the data (zero where
 * unused). Events handed over by plug-ins may be longer. */
typedef struct zemta_event {
  uint32_t id;
  uint8_t data[ZEMTA_EVENT_DATA_SIZE];
} zemta_event;

/* Signal figures of one frontend. */
typedef struct zemta_receiver_statistics {
  uint32_t frontend;
  uint32_t frequency; /* kHz */
  uint32_t bandwidth; /* kHz */
  uint32_t present;   /* 0 or 1 */
  uint32_t locked;    /* 0 or 1 */
  uint8_t quality;    /* percent */
  uint8_t strength;   /* percent */
} zemta_receiver_statistics;

/* ZEMTA_EVENT_RECEIVER_ON. */
typedef struct zemta_receiver_on_event {
  uint32_t id;
  char name[ZEMTA_RECEIVER_NAME_SIZE];
  uint32_t protocol;
  uint32_t delivery_system; /* network type 1 to 5 */
} zemta_receiver_on_event;

/* ZEMTA_EVENT_RECEIVER_STATISTICS: the battery level is the second-to-last
 * byte of the whole event record (0 = not reported). */
typedef struct zemta_receiver_statistics_event {
  uint32_t id;
  char name[ZEMTA_RECEIVER_NAME_SIZE];
  zemta_receiver_statistics statistics;
} zemta_receiver_statistics_event;

/* ZEMTA_EVENT_DISCOVER_PROGRESS. */
typedef struct zemta_discover_progress_event {
  uint32_t id;
  uint32_t progress;  /* percent of the expected time, rising; 100 at the end */
  uint32_t frequency; /* kHz, scanned; 0 in a report of progress alone */
  uint32_t constant;  /* 1 */
  uint32_t name_count; /* at most ZEMTA_DISCOVER_MAX_NAMES */
  char names[ZEMTA_DISCOVER_MAX_NAMES][ZEMTA_DISCOVER_NAME_SIZE];
} zemta_discover_progress_event;

/* ZEMTA_EVENT_DISCOVER_FINISHED. */
typedef struct zemta_discover_finished_event {
  uint32_t id;
  uint32_t protocol; /* of the provider interface asked last; 0 after a cancel */
} zemta_discover_finished_event;

/* ZEMTA_EVENT_RECORDER_TIMER_ACTIVATING, from the recorder layer: the
 * conflicting timer ids stay valid until the recorder is closed or 64 later
 * activations have brought lists of their own; read them while handling the
 * event. */
typedef struct zemta_recorder_timer_activating_event {
  uint32_t id;
  uint32_t timer_id;
  uint32_t value; /* passed on to the listeners */
  uint32_t conflict_count;
  const uint32_t *conflicts;
} zemta_recorder_timer_activating_event;

/* ZEMTA_EVENT_RECORDER_TIMER_ACTIVE, _DEACTIVE and _DEVICE_FULL. */
typedef struct zemta_recorder_timer_event {
  uint32_t id;
  uint32_t timer_id;
  uint32_t status; /* _DEACTIVE: 0, or 1 when the span passed without the timer running */
} zemta_recorder_timer_event;

/* ZEMTA_PLAYER_EVENT_STARTED, _CLOSED and _FAILED, from the player layer. */
typedef struct zemta_player_state_event {
  uint32_t id;
  uint32_t status; /* 0, or the layer's failure status */
  uint32_t player;  /* the player handle */
} zemta_player_state_event;

/* ZEMTA_PLAYER_EVENT_END_OF_MEDIA. */
typedef struct zemta_player_end_of_media_event {
  uint32_t id;
  uint32_t player;
} zemta_player_end_of_media_event;

/* 0 when queued; 7 for an id that cannot be registered; 1 when the callback
 * table is full (64 entries) or the manager does not run. The handle is
 * not read. */
PEMU_API int zemta_callback_add(zemta_handle handle, uint32_t event_id, zemta_callback callback, void *user);
/* Removes the first registration of the callback for the id; once it
 * returns on a task thread (such as the one that called zemta_init) the
 * callback is not called again. 0; 7 for an unknown id. */
PEMU_API int zemta_callback_remove(zemta_handle handle, uint32_t event_id, zemta_callback callback);
/* The same for the registration made with that user pointer, so that one
 * of several objects sharing a callback removes only its own. */
PEMU_API int zemta_callback_remove_user(zemta_handle handle, uint32_t event_id, zemta_callback callback,
                                        void *user);

/* ======================================================================
 * Providers
 * ====================================================================== */

#define ZEMTA_PROVIDER_STATUS_MOUNTED 1u
#define ZEMTA_PROVIDER_STATUS_ACTIVE 2u

/* Provider property of zemta_provider_property_get. */
#define ZEMTA_PROVIDER_PROPERTY_CHAR_ENCODING 8u

struct zemta_provider_slot;

/* One bound provider. */
typedef struct zemta_provider {
  uint32_t protocol;
  uint32_t subtype;     /* delivery system */
  uint32_t provider_id;
  const char *name;     /* the slot's name text */
  uint32_t status;      /* ZEMTA_PROVIDER_STATUS_* */
  struct zemta_provider_slot *slot;
} zemta_provider;

/* Binds the stored providers to the manager's 32 slots: a new array of
 * records. 0; 1 on failure or when the slots ran out (the records bound so
 * far are returned); 2 null argument; 3 no manager. */
PEMU_API int zemta_providers_get(zemta_handle handle, zemta_provider **providers, uint32_t *count);
/* 0 when protocol and subtype match, 1 when not, 2 null or unbound. */
PEMU_API int zemta_provider_match(const zemta_provider *provider, uint32_t protocol, uint32_t subtype);
/* Opens or creates "<id>.dat"; 0 (also when mounted); 1; 2 null or unbound. */
PEMU_API int zemta_provider_mount(zemta_provider *provider);
/* Releases the database; 0 (also when not mounted); 1 while active. */
PEMU_API int zemta_provider_unmount(zemta_provider *provider);
/* Mounts when needed and hands the provider to its ESG task; 0 (also when
 * active); 1 when mounting fails; 2 null or unbound. */
PEMU_API int zemta_provider_activate(zemta_provider *provider);
/* Asks the ESG task to stop feeding the provider and waits for its answer;
 * 0 (at once when not active); 1 when the answer does not come. */
PEMU_API int zemta_provider_deactivate(zemta_provider *provider);
/* Property 8: the provider's text encoding, a new copy. 0; 1 for any other
 * id or when unset; 2 null argument. */
PEMU_API int zemta_provider_property_get(const zemta_provider *provider, uint32_t property_id, char **text);

/* ======================================================================
 * Properties
 * ====================================================================== */

enum {
  ZEMTA_PROPERTY_PREFERRED_ESG_LANGUAGE = 1,
  ZEMTA_PROPERTY_PREFERRED_AUDIO_LANGUAGE = 2,
  ZEMTA_PROPERTY_RECORD_ALL_AUDIO = 10,
  ZEMTA_PROPERTY_RECORDING_DIRECTORY = 11,
  ZEMTA_PROPERTY_HIDE_STANDARD_DEFINITION = 12,
  ZEMTA_PROPERTY_HIDE_HIGH_DEFINITION = 13,
  ZEMTA_PROPERTY_HIDE_PROTECTED = 14,
  ZEMTA_PROPERTY_HIDE_RADIO = 15,
  ZEMTA_PROPERTY_ESG_FILTERING = 16,
  ZEMTA_PROPERTY_MPEG2_TUNER_MODE = 17,
  ZEMTA_PROPERTY_MPEG2_TUNER_NAME = 18,
  ZEMTA_PROPERTY_RECEIVER_ADDRESS = 20,
  ZEMTA_PROPERTY_MPEG2_TUNER_INSTANCE_ID = 21
};

/* A new copy of the stored value, "" when unset; 0; 3 without manager; 1
 * when the value cannot be read or copied. */
PEMU_API int zemta_property_get(zemta_handle handle, uint32_t property_id, char **text);
/* Stores the value and tells the property's listeners; 0; 3 without
 * manager; 1 when the value was not stored. */
PEMU_API int zemta_property_set(zemta_handle handle, uint32_t property_id, const char *value);

/* ======================================================================
 * Channel discovery
 * ====================================================================== */

/* One entry of a frequency list (28 bytes). */
typedef struct zemta_frequency_entry {
  uint32_t frequency;        /* kHz */
  uint32_t bandwidth;        /* kHz */
  uint32_t symbol_rate;
  uint32_t modulation;
  uint32_t orbital_position;
  uint32_t inner_fec;
  uint32_t polarisation;
} zemta_frequency_entry;

typedef struct zemta_frequency_list {
  uint32_t count;
  zemta_frequency_entry *entries;
} zemta_frequency_list;

/* Asks the manager to scan (the list, or null, is copied). Every bound
 * provider record is stale afterwards. With replace 1 the stored providers
 * of the protocol and subtype are deleted first. Progress arrives as
 * ZEMTA_EVENT_DISCOVER_PROGRESS, the end as ZEMTA_EVENT_DISCOVER_FINISHED.
 * 0 when posted; 1 when it cannot be posted; 2 null handle; 3 no manager. */
PEMU_API int zemta_discover_start(zemta_handle handle, uint32_t protocol, uint32_t subtype,
                                  const zemta_frequency_list *frequencies, uint32_t replace);
/* Asks the manager to cancel a running discovery; it ends with one
 * ZEMTA_EVENT_DISCOVER_FINISHED. 0. */
PEMU_API int zemta_discover_cancel(zemta_handle handle);

/* ======================================================================
 * Receivers of a tuner device (device requests 11 to 14)
 * ====================================================================== */

#define ZEMTA_RECEIVER_INSTANCE_ID_SIZE 256

/* One receiver of a tuner device (520 bytes). */
typedef struct zemta_receiver_info {
  uint32_t network_type; /* 1 DVB-T, 2 DVB-C, 3 DVB-S, 4 ATSC, 5 ISDB-T; 0 unknown */
  char name[ZEMTA_RECEIVER_NAME_SIZE];               /* terminated */
  char instance_id[ZEMTA_RECEIVER_INSTANCE_ID_SIZE]; /* terminated */
  uint32_t selected; /* 1 for the receiver in use */
} zemta_receiver_info;

/* ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO and ZEMTA_DEVICE_EVENT_RECEIVER_INFO:
 * 8 + 520 x count bytes. */
typedef struct zemta_receiver_info_event {
  uint32_t id;
  uint32_t count;
  zemta_receiver_info receivers[];
} zemta_receiver_info_event;

/* ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED, in a whole event record. */
typedef struct zemta_receiver_selected_event {
  uint32_t id;
  uint32_t created;  /* 0 when this request created the frontends, else 1 */
  uint32_t accepted; /* 1 when the selection was taken */
} zemta_receiver_selected_event;

/* ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET, in a whole event record. */
typedef struct zemta_receiver_defaults_set_event {
  uint32_t id;
  uint32_t done; /* 1 on success */
} zemta_receiver_defaults_set_event;


/* ======================================================================
 * ESG objects, attributes and feeds
 * ====================================================================== */

enum {
  ZEMTA_OBJECT_SERVICE = 1,
  ZEMTA_OBJECT_PROGRAM_EVENT = 2,
  ZEMTA_OBJECT_PURCHASE = 3,
  ZEMTA_OBJECT_PURCHASE_PRICE = 4,
  ZEMTA_OBJECT_PURCHASE_CHANNEL = 5,
  ZEMTA_OBJECT_INTERACTIVITY = 6,
  ZEMTA_OBJECT_FEED = 7,
  /* Objects of outside libraries (external slots only). */
  ZEMTA_OBJECT_SCHEDULED_RECORDING = 8,
  ZEMTA_OBJECT_RECORDING = 9
};

/* Attribute ids; the others are used by number only. */
enum {
  ZEMTA_ATTRIBUTE_END_TIME = 1,          /* seconds since 1970 */
  ZEMTA_ATTRIBUTE_START_TIME = 2,        /* seconds since 1970 */
  ZEMTA_ATTRIBUTE_END_TIME_STRING = 3,
  ZEMTA_ATTRIBUTE_START_TIME_STRING = 4,
  ZEMTA_ATTRIBUTE_LOGO_FILENAME = 9,
  ZEMTA_ATTRIBUTE_LANGUAGE = 10,
  ZEMTA_ATTRIBUTE_DESCRIPTION = 16,
  ZEMTA_ATTRIBUTE_IS_FREE = 20,
  ZEMTA_ATTRIBUTE_IS_PROTECTED = 21,
  ZEMTA_ATTRIBUTE_NAME = 22,
  ZEMTA_ATTRIBUTE_PARENTAL_RATING = 23,
  ZEMTA_ATTRIBUTE_SERVICE_TYPE = 25,     /* integer array */
  ZEMTA_ATTRIBUTE_FEED_TYPE = 26,        /* 11 teletext */
  ZEMTA_ATTRIBUTE_SOURCE = 36,
  ZEMTA_ATTRIBUTE_PID = 40,
  ZEMTA_ATTRIBUTE_NUMBER = 41,           /* logical channel number of a service */
  ZEMTA_ATTRIBUTE_SIGNAL_QUALITY = 43,
  ZEMTA_ATTRIBUTE_NETWORK = 48,
  ZEMTA_ATTRIBUTE_STREAM_TYPE = 49
};

/* Most attribute ids per object type. */
#define ZEMTA_ATTRIBUTES_PER_TYPE 50
/* Most feeds one open, close, start or stop call carries. */
#define ZEMTA_FEEDS_MAX_PER_REQUEST 16

/* One guide object: its type, its id in the provider database and the
 * slot it came from. Copied by value. */
typedef struct zemta_esg_object {
  uint32_t type;
  uint32_t id;
  struct zemta_provider_slot *slot;
} zemta_esg_object;

/* Slot kinds: 0 a provider bound by the manager; 1 an external slot made by
 * an outside library (zemta_external_slot, passed as the object's slot). */
#define ZEMTA_SLOT_KIND_PROVIDER 0u
#define ZEMTA_SLOT_KIND_EXTERNAL 1u

/* Getter of an external slot: out as for the zemta_attribute_get_* calls
 * (arrays: a zemta_attribute_array_out). 0 success, 4 no value. */
typedef int (*zemta_external_getter)(void *context, uint32_t object_id, void *out);
typedef int (*zemta_external_feeds_get)(void *context, uint32_t object_type, uint32_t object_id, uint32_t **ids,
                                        uint32_t *count);

/* The getter table of an external slot: the feeds operation, then 50
 * getters each for object types 8, 9 and 7. */
typedef struct zemta_external_getter_table {
  zemta_external_feeds_get feeds_get;
  zemta_external_getter scheduled_recording[ZEMTA_ATTRIBUTES_PER_TYPE]; /* type 8 */
  zemta_external_getter recording[ZEMTA_ATTRIBUTES_PER_TYPE];           /* type 9 */
  zemta_external_getter feed[ZEMTA_ATTRIBUTES_PER_TYPE];                /* type 7 */
} zemta_external_getter_table;

/* A slot of an outside library; the core only reads it. */
typedef struct zemta_external_slot {
  uint32_t kind; /* ZEMTA_SLOT_KIND_EXTERNAL */
  const zemta_external_getter_table *getters;
  void *context;
} zemta_external_slot;

/* What an array getter receives: where to store the new array and its
 * length. */
typedef struct zemta_attribute_array_out {
  void *array;     /* points to the caller's array pointer */
  uint32_t *count;
} zemta_attribute_array_out;

/* Attribute reads. Results: 0; 1 when the attribute may not be read with
 * that kind for the object's type, or there is no getter, or it failed; 2
 * for a null argument or when the object has no value for it. Texts and
 * arrays are new and belong to the caller. */
PEMU_API int zemta_attribute_get_str(const zemta_esg_object *object, uint32_t attribute, char **text);
PEMU_API int zemta_attribute_get_int(const zemta_esg_object *object, uint32_t attribute, int32_t *value);
PEMU_API int zemta_attribute_get_bool(const zemta_esg_object *object, uint32_t attribute, uint32_t *value);
PEMU_API int zemta_attribute_get_array_str(const zemta_esg_object *object, uint32_t attribute, char ***array,
                                           uint32_t *count);
PEMU_API int zemta_attribute_get_array_int(const zemta_esg_object *object, uint32_t attribute, int32_t **array,
                                           uint32_t *count);
PEMU_API int zemta_attribute_get_array_bool(const zemta_esg_object *object, uint32_t attribute, uint32_t **array,
                                            uint32_t *count);
/* Frees each of the count texts, then the array; 0. */
PEMU_API int zemta_attribute_free_array_str(char **array, uint32_t count);
/* Frees an integer or boolean array; 0. */
PEMU_API int zemta_attribute_free_array_int(int32_t *array);

/* Lists: a new array of objects (free it with pemu_mem_free). 0 with at
 * least one; 5 with none (null, 0); 2 bad argument; 4 provider not
 * mounted; 3 no ESG interface; 11 operation not offered. */
PEMU_API int zemta_services_get(const zemta_provider *provider, zemta_esg_object **objects, uint32_t *count);
PEMU_API int zemta_program_events_get(const zemta_esg_object *service, zemta_esg_object **objects,
                                      uint32_t *count);
PEMU_API int zemta_interactivities_get(const zemta_esg_object *object, zemta_esg_object **objects,
                                       uint32_t *count);
/* Feeds of a service, programme event or interactivity. */
PEMU_API int zemta_esg_object_feeds_get(const zemta_esg_object *object, zemta_esg_object **objects,
                                        uint32_t *count);
/* 0 when both services can be received together, else 1 (2, 3, 4, 11 as
 * above). */
PEMU_API int zemta_services_check_for_conflicts(const zemta_esg_object *service, const zemta_esg_object *other,
                                                uint32_t option);
/* Languages of the guide data of every bound provider: 3 bytes per code,
 * packed, each once (null when none). 0; 1 without manager. */
PEMU_API int zemta_available_esg_languages_get(zemta_handle handle, char **codes, uint32_t *count);

/* Feeds. The open and close answers arrive as ZEMTA_EVENT_FEEDS_OPEN and
 * ZEMTA_EVENT_FEEDS_CLOSED carrying the user value. 0 when asked; 1 when
 * the request could not be posted or the interface refused; 2 bad
 * argument (also for 0 or more than ZEMTA_FEEDS_MAX_PER_REQUEST feeds);
 * 3; 4. All objects of one call must come from the first one's slot. */
PEMU_API int zemta_feed_open(const zemta_esg_object *feed, uint32_t user_value);
PEMU_API int zemta_feed_close(const zemta_esg_object *feed);
PEMU_API int zemta_feeds_open(const zemta_esg_object *feeds, uint32_t count, uint32_t user_value);
PEMU_API int zemta_feeds_close(const zemta_esg_object *feeds, uint32_t count, uint32_t user_value);
PEMU_API int zemta_feeds_start(const zemta_esg_object *feeds, uint32_t count, uint32_t user_value);
PEMU_API int zemta_feeds_stop(const zemta_esg_object *feeds, uint32_t count, uint32_t user_value);

/* ======================================================================
 * Devices
 * ====================================================================== */

/* Requests a device may serve; each is answered by device event
 * request + 41. The request data belongs to the sender and the device. */
enum {
  ZEMTA_DEVICE_REQUEST_SET_ADDRESS = 1,
  ZEMTA_DEVICE_REQUEST_GET_SERVICE_DISCOVERY_INFO = 2,
  ZEMTA_DEVICE_REQUEST_LIST_NETWORKS = 3,
  ZEMTA_DEVICE_REQUEST_GET_CONFIGURATION = 4,
  ZEMTA_DEVICE_REQUEST_ADD_ACCESS_POINT = 5,
  ZEMTA_DEVICE_REQUEST_DELETE_ACCESS_POINT = 6,
  ZEMTA_DEVICE_REQUEST_SET_IDLE_TIMEOUT = 7,
  ZEMTA_DEVICE_REQUEST_SET_USB_NETWORK_MODE = 8,
  ZEMTA_DEVICE_REQUEST_GET_VERSION = 9,
  ZEMTA_DEVICE_REQUEST_UPLOAD = 10,
  ZEMTA_DEVICE_REQUEST_LIST_SELECTED_RECEIVERS = 11,
  ZEMTA_DEVICE_REQUEST_LIST_RECEIVERS = 12,
  ZEMTA_DEVICE_REQUEST_SELECT_RECEIVER = 13,
  ZEMTA_DEVICE_REQUEST_RESET_RECEIVERS_TO_DEFAULTS = 14
};

/* Device event that answers a request type. */
#define ZEMTA_DEVICE_EVENT_OF_REQUEST(request_type) ((request_type) + 41u)
#define ZEMTA_DEVICE_MAX_REQUEST_TYPES 15

struct pemu_device_interface;

/* One device (a type-20 interface). */
typedef struct zemta_device {
  const char *name;
  uint32_t request_type_count; /* at most ZEMTA_DEVICE_MAX_REQUEST_TYPES */
  uint32_t request_types[ZEMTA_DEVICE_MAX_REQUEST_TYPES];
  struct pemu_device_interface *device;
} zemta_device;

/* A new array of one record per device interface, in registration order.
 * 0; 1 (count 0, null) when there is none; 2 for null outputs. */
PEMU_API int zemta_device_get(zemta_handle handle, zemta_device **devices, uint32_t *count);
/* Runs the request on the device on the caller's thread; the answer comes
 * later as the device event. 1 for a null device or without execute;
 * otherwise the device's result. */
PEMU_API int zemta_device_execute_request(const zemta_device *device, uint32_t request_type, void *request_data);
/* 1 when the device serves the type, else 0. */
PEMU_API int zemta_device_supports_request_type(const zemta_device *device, uint32_t request_type);

/* ======================================================================
 * Purchases (served by ESG interfaces that offer them)
 * ====================================================================== */

/* Lists as above; 11 when the interface does not offer the list. */
PEMU_API int zemta_purchases_get(const zemta_provider *provider, zemta_esg_object **objects, uint32_t *count);
PEMU_API int zemta_purchases_for_object_get(const zemta_provider *provider, const zemta_esg_object *object,
                                            zemta_esg_object **objects, uint32_t *count);
/* The objects a purchase covers, of their own types. */
PEMU_API int zemta_purchase_objects_get(const zemta_esg_object *purchase, zemta_esg_object **objects,
                                        uint32_t *count);
PEMU_API int zemta_purchase_prices_get(const zemta_esg_object *purchase, zemta_esg_object **objects,
                                       uint32_t *count);
PEMU_API int zemta_purchase_channels_get(const zemta_esg_object *purchase, zemta_esg_object **objects,
                                         uint32_t *count);
/* Asks the purchase task; 0 when asked, 1 when no purchase task runs. */
PEMU_API int zemta_purchase_do(void);

/* ======================================================================
 * Requests to the player library
 * ====================================================================== */

/* Asks the player library to show the service: 0 when asked or when the
 * service is of no type a player shows; 2 bad argument; 4 provider not
 * active; 1 when the service or provider lacks what the player needs or
 * no player library runs. */
PEMU_API int zemta_service_select(const zemta_esg_object *service, uint32_t selector);
/* 0 when asked; 1 when no player library runs. */
PEMU_API int zemta_player_stop_service(void);
PEMU_API int zemta_player_set_fullscreen_on(void);
PEMU_API int zemta_player_set_fullscreen_off(void);

/* ======================================================================
 * Version and calls kept for outside libraries
 * ====================================================================== */

typedef struct zemta_version_info {
  uint32_t reserved0;
  uint32_t reserved1;
  const char *product_code; /* "VK406" */
  const char *build;        /* build date and revision */
  uint32_t reserved4;
} zemta_version_info;

/* Stores the address of the static version record; 0; 2 for null. */
PEMU_API int zemta_version_info_get(const zemta_version_info **info);

/* These do nothing and return 0. */
PEMU_API int zemta_reload_esg(zemta_handle handle);
PEMU_API int zemta_stream_time_get(zemta_handle handle, uint32_t *stream_time);
PEMU_API int zemta_textual_event_description_get(const zemta_esg_object *event, char **text);
PEMU_API int pemu_power_backlight_always_on(uint32_t on);
PEMU_API int pemu_power_saving_allowed(uint32_t allowed);

/* ======================================================================
 * Memory of everything handed out above
 * ====================================================================== */

PEMU_API void *pemu_mem_calloc(size_t size);
PEMU_API int pemu_mem_free(void *block);

PEMU_END_DECLS

#endif
