/* Debug log: printf-style lines filtered by level and category bits, to
 * standard output and to "debug.log" in the data directory. */
#ifndef ZEMTA_PEMU_DEBUG_H
#define ZEMTA_PEMU_DEBUG_H

#include "pemu_base.h"
#include "pemu_list.h"

PEMU_BEGIN_DECLS

/* Level bits of a call and of a filter. */
#define PEMU_DEBUG_STATUS 0x01u
#define PEMU_DEBUG_INFO 0x02u
#define PEMU_DEBUG_WARN 0x04u
#define PEMU_DEBUG_ERR 0x08u
#define PEMU_DEBUG_SEVERE 0x10u
#define PEMU_DEBUG_FATAL 0x20u
/* Destinations (filter only). */
#define PEMU_DEBUG_STDOUT 0x40u
#define PEMU_DEBUG_FILE 0x80u
/* Categories: 256 and up. */
#define PEMU_DEBUG_CATEGORY_CORE 0x100u
#define PEMU_DEBUG_CATEGORY_DVB_PARSER 0x8000u
#define PEMU_DEBUG_CATEGORY_DVB_TASK 0x40000u
#define PEMU_DEBUG_CATEGORY_TUNER 0x40000000u
#define PEMU_DEBUG_CATEGORY_ALL 0xFFFFFF00u

/* All category bits, exported for plug-ins that OR it with a level. */
PEMU_API extern const uint32_t pemu_debug_category;

#define PEMU_DEBUG_TASK_SLOTS 29

typedef struct pemu_debug_task_slot {
  uint32_t thread_id;
  const char *name;
  uint32_t mask;
} pemu_debug_task_slot;

/* One message name as a caller registers it. The registry keeps its own
 * copy, so the caller's records (and their texts) may go away later. */
typedef struct pemu_message_name {
  pemu_list_node node;
  uint32_t message_id;
  uint32_t event;
  const char *name;
  uint32_t category;
} pemu_message_name;

PEMU_API int pemu_debug_init(void);
/* Directory that receives "debug.log"; null stops file output. */
PEMU_API int pemu_debug_set_data_directory(const char *directory);
PEMU_API int pemu_debug_set_level(uint32_t mask);
PEMU_API int pemu_debug_set_level_for_task(uint32_t task_id, uint32_t mask);
PEMU_API int pemu_debug_register_task(uint32_t task_id, const char *name);
PEMU_API int pemu_debug_unregister_task(uint32_t task_id);
PEMU_API int pemu_debug_get_task_names(pemu_debug_task_slot **slots);
PEMU_API int pemu_debug_register_messages(pemu_message_name *records, uint32_t count, uint32_t category);
PEMU_API int pemu_debug_log(uint32_t mask, const char *source_path, int line, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
PEMU_API int pemu_debug_hexdump(const void *data, uint32_t length);

/* Generic message ids whose names come from their request or event number. */
#define PEMU_DEBUG_GENERIC_REQUEST 0u
#define PEMU_DEBUG_GENERIC_RESPONSE 1u
#define PEMU_DEBUG_GENERIC_EVENT 2u
#define PEMU_DEBUG_NAME_SIZE 128

/* Names a message for traces (at most 127 characters) and gives the category
 * of its record, or all category bits when no record matched. */
PEMU_API int pemu_debug_message_name(uint32_t message_id, uint32_t request, uint32_t response,
                                     uint32_t event, char *name, uint32_t *category);
/* Names a queue by the task slot of its id, else by its number. */
PEMU_API int pemu_debug_queue_name(uint32_t queue_id, char *name, size_t size);

/* Logs with the caller's source file and line. */
#define PEMU_LOG(mask, ...) pemu_debug_log((mask), __FILE__, __LINE__, __VA_ARGS__)

PEMU_END_DECLS

#endif
