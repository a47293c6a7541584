/* Manager calls for plug-ins and for callers that manage the manager record
 * themselves: directories, providers and their databases, properties and
 * their listeners, client events and the last error. */
#ifndef ZEMTA_PEMU_MANAGER_H
#define ZEMTA_PEMU_MANAGER_H

#include "pemu_base.h"
#include "pemu_db.h"
#include "pemu_interfaces.h"
#include "zemta.h"

PEMU_BEGIN_DECLS

#define PEMU_MANAGER_MAX_PROVIDERS 32
#define PEMU_MANAGER_MAX_MODULES 32
#define PEMU_MANAGER_DIRECTORY_SIZE 256
#define PEMU_PROVIDER_NAME_SIZE 128
#define PEMU_MANAGER_MAX_PROPERTY_LISTENERS 64
/* Owner id of "system.dat". */
#define PEMU_SYSTEM_DB_OWNER_ID 1u
#define PEMU_SYSTEM_DB_NAME "system.dat"
/* Suffix of a database file that failed to load and was moved aside. */
#define PEMU_DB_BAD_SUFFIX ".bad"
/* Name of a plug-in's entry point: int pemu_init(void), 0 keeps it loaded. */
#define PEMU_PLUGIN_ENTRY "pemu_init"
typedef int (*pemu_plugin_entry)(void);

/* One provider bound by the manager. */
typedef struct zemta_provider_slot {
  uint32_t kind;        /* 0: served by an ESG interface */
  uint32_t provider_id; /* 0: free */
  uint32_t status;      /* ZEMTA_PROVIDER_STATUS_* */
  uint32_t protocol;
  pemu_esg_interface *esg;
  uint32_t subtype;
  pemu_db *database;    /* while mounted */
  uint32_t reserved;
  char name[PEMU_PROVIDER_NAME_SIZE];
} zemta_provider_slot;

/* The manager record: the provider slots, then the system database. */
typedef struct pemu_manager {
  zemta_provider_slot slots[PEMU_MANAGER_MAX_PROVIDERS];
  pemu_db *system_db;
} pemu_manager;

/* ---- Start and stop ------------------------------------------------------- */

/* The work of zemta_init on the record itself; 0 with *manager set, 1 with
 * null. */
PEMU_API int pemu_manager_init(void *reserved, const char *data_directory, const char *library_directory,
                               const zemta_event_callback *events, uint32_t event_count, void *user,
                               pemu_manager **manager);
/* The work of zemta_deinit; frees the record and clears *manager. 0; 2 for
 * null. */
PEMU_API int pemu_manager_deinit(pemu_manager **manager);
PEMU_API int pemu_manager_get_data_dir(const char **directory);
PEMU_API int pemu_manager_get_lib_dir(const char **directory);

/* ---- Providers ------------------------------------------------------------ */

/* Adds a row to the provider table and stores its id. When database is
 * given, every ESG interface of the protocol gets a new "<id>.dat" with its
 * tables, which becomes the current provider database and is stored. 0; 1
 * when the row cannot be added. */
PEMU_API int pemu_manager_add_provider(uint32_t protocol, const char *name, uint32_t *provider_id,
                                       uint32_t subtype, pemu_db **database);
/* Loads "<id>.dat" with the owner id; 0 with it stored (and made current)
 * or null when it is missing or does not load. */
PEMU_API int pemu_manager_get_provider(uint32_t provider_id, uint32_t owner_id, pemu_db **database);
/* A new array of slot records, one per stored provider (no database). 0;
 * 1 on failure; 45 when there is none. */
PEMU_API int pemu_manager_get_providers(zemta_provider_slot **slots, uint32_t *count);
/* Removes "<id>.dat" and the provider's rows; 0; 1. */
PEMU_API int pemu_manager_delete_provider(uint32_t provider_id);
/* 0 with the ESG interface of the protocol when the provider is usable; 1
 * when it is not (deleted when its provider interface said so). */
PEMU_API int pemu_manager_validate_provider(uint32_t provider_id, uint32_t protocol, pemu_esg_interface **esg);
/* Status bits from "system.dat"; 0; 1 (status 0) without such a row. */
PEMU_API int pemu_manager_get_provider_status(uint32_t provider_id, uint32_t *status);
/* Sets the named attribute (replacing an earlier value); 0; 1. */
PEMU_API int pemu_manager_set_provider_attribute(uint32_t provider_id, const char *name, const char *text,
                                                 uint32_t number);
/* The attribute's number (when asked) and a new copy of its text (null when
 * it has none). 0; 1 failure; 4 null name; 45 not set. */
PEMU_API int pemu_manager_get_provider_attribute(uint32_t provider_id, const char *name, char **text,
                                                 uint32_t *number);

/* ---- Properties ----------------------------------------------------------- */

/* A new copy of the value; 0. 1 (null stored) when unset or without manager. */
PEMU_API int pemu_manager_get_property(uint32_t property_id, char **text);
/* Stores the value, saves "system.dat" and tells the listeners; 0; 1 when
 * the value was not stored. */
PEMU_API int pemu_manager_set_property(uint32_t property_id, const char *value);
/* PEMU_MANAGER_PROPERTY_CHANGED_EVENT goes to the task on every change of
 * the property. 0; 1 when all 64 entries are used. */
PEMU_API int pemu_manager_property_listener_add(uint32_t property_id, uint32_t task_id);
PEMU_API int pemu_manager_property_listener_remove(uint32_t property_id, uint32_t task_id);
PEMU_API int pemu_manager_property_notify(uint32_t property_id);

/* ---- Client events and errors --------------------------------------------- */

/* Largest client event record a plug-in may hand over (device events with
 * many receiver records stay far below it). */
#define PEMU_MANAGER_MAX_CLIENT_EVENT_SIZE (1024u * 1024u)

/* Hands a client event record (size bytes, beginning with its id) to the
 * MANAGER, which passes the whole record, unchanged, to the callbacks of
 * its id; 0; 1; 2 for null or a record shorter than its id; 28 for a
 * record larger than PEMU_MANAGER_MAX_CLIENT_EVENT_SIZE. */
PEMU_API int pemu_manager_dispatch_client_event(const void *event, uint32_t size);
PEMU_API int pemu_manager_get_last_error(const char **text);
PEMU_API int pemu_manager_set_last_error(const char *text);

PEMU_END_DECLS

#endif
