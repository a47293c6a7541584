/* Guide queries over the provider database: services, programme events,
 * feeds and their attributes, available languages, the service filter of
 * the hide properties, and the feed and multiplex look-ups of the DVB task.
 *
 * All return 0 for success and 1 for not found or failed unless said
 * otherwise. Texts and arrays handed out come from pemu_mem_calloc and
 * belong to the caller. Attribute getters take (database, object id, out):
 * out is a char ** for texts, an int32_t * for integers and booleans, and
 * a dvb_int_array_out * for integer arrays. */
#ifndef DVB_DVB_METADATA_H
#define DVB_DVB_METADATA_H

#include <zemta/pemu_base.h>
#include <zemta/pemu_db.h>

#include "dvb_si.h"

PEMU_BEGIN_DECLS

/* Output of an integer-array attribute. */
typedef struct dvb_int_array_out {
  int32_t **array;
  uint32_t *count;
} dvb_int_array_out;

/* Service classes of program.service_type and show bits of the filter. */
#define DVB_SERVICE_CLASS_RADIO 1
#define DVB_SERVICE_CLASS_MPEG2_VIDEO 2
#define DVB_SERVICE_CLASS_H264_VIDEO 4
#define DVB_SERVICE_FILTER_PROTECTED 8
#define DVB_SERVICE_FILTER_ALL 0xF

/* Reads a manager property (a new text the caller frees; 1 when unset). */
typedef int (*dvb_property_reader)(uint32_t property_id, char **text);
/* Where the preferred ESG language (property 1) is read; by default the
 * manager's properties, null: no preferred language. */
PEMU_API void dvb_metadata_set_property_reader(dvb_property_reader reader);

/* ---- Services ------------------------------------------------------------ */
PEMU_API int pemu_mpeg2_services_get(pemu_db *db, uint32_t **ids, uint32_t *count);
PEMU_API int pemu_mpeg2_service_is_playable(pemu_db *db, uint32_t service_id);
PEMU_API int pemu_mpeg2_service_is_tv(pemu_db *db, uint32_t service_id);
PEMU_API int pemu_mpeg2_service_is_radio(pemu_db *db, uint32_t service_id);
PEMU_API int pemu_mpeg2_service_is_tv_or_radio(pemu_db *db, uint32_t service_id);
PEMU_API int pemu_mpeg2_service_name_get(pemu_db *db, uint32_t service_id, void *out);
PEMU_API int pemu_mpeg2_service_is_free(pemu_db *db, uint32_t service_id, void *out);
PEMU_API int pemu_mpeg2_service_is_protected(pemu_db *db, uint32_t service_id, void *out);
PEMU_API int pemu_mpeg2_service_type_get(pemu_db *db, uint32_t service_id, void *out);
PEMU_API int pemu_mpeg2_logical_channel_number_get(pemu_db *db, uint32_t service_id, void *out);
PEMU_API int pemu_mpeg2_service_source_get(pemu_db *db, uint32_t service_id, void *out);
PEMU_API int pemu_mpeg2_service_signal_quality_get(pemu_db *db, uint32_t service_id, void *out);
PEMU_API int pemu_mpeg2_service_id_get(pemu_db *db, uint32_t service_id, void *out);
PEMU_API int pemu_mpeg2_service_network_get(pemu_db *db, uint32_t service_id, void *out);
/* No logo source: always 4 (no value). */
PEMU_API int pemu_mpeg2_service_logo_filename_get(pemu_db *db, uint32_t service_id, void *out);
PEMU_API int pemu_mpeg2_service_parental_rating_get(pemu_db *db, uint32_t service_id, void *out);
/* 0 when both services are on one frequency (one frontend receives both),
 * 1 when they are not or a multiplex is missing. option is not used. */
PEMU_API int pemu_mpeg2_check_services_for_conflicts(pemu_db *db, uint32_t service_id, uint32_t other_service_id,
                                                     uint32_t option);

/* ---- Programme events ---------------------------------------------------- */
PEMU_API int pemu_mpeg2_program_events_get(pemu_db *db, uint32_t service_id, uint32_t **ids, uint32_t *count);
PEMU_API int pemu_mpeg2_program_event_name_get(pemu_db *db, uint32_t event_id, void *out);
PEMU_API int pemu_mpeg2_program_event_description_get(pemu_db *db, uint32_t event_id, void *out);
PEMU_API int pemu_mpeg2_program_event_start_time_get(pemu_db *db, uint32_t event_id, void *out);
PEMU_API int pemu_mpeg2_program_event_end_time_get(pemu_db *db, uint32_t event_id, void *out);
PEMU_API int pemu_mpeg2_program_event_start_time_string_get(pemu_db *db, uint32_t event_id, void *out);
PEMU_API int pemu_mpeg2_program_event_end_time_string_get(pemu_db *db, uint32_t event_id, void *out);
PEMU_API int pemu_mpeg2_program_event_parental_rating_get(pemu_db *db, uint32_t event_id, void *out);
/* Empties the programme-event attribute cache (preferred language changed). */
PEMU_API void pemu_mpeg2_metadata_reset_event_cache(void);

/* ---- Feeds ----------------------------------------------------------------- */
PEMU_API int pemu_mpeg2_feeds_get(pemu_db *db, uint32_t object_type, uint32_t service_id, uint32_t **ids,
                                  uint32_t *count);
PEMU_API int pemu_mpeg2_feed_stream_type_get(pemu_db *db, uint32_t feed_id, void *out);
/* Text attribute 12 of a feed: its subtitling and teletext descriptors in
 * hex. Integer attribute 39: the PCR PID of its program. */
PEMU_API int pemu_mpeg2_feed_descriptors_get(pemu_db *db, uint32_t feed_id, void *out);
PEMU_API int pemu_mpeg2_feed_pcr_pid_get(pemu_db *db, uint32_t feed_id, void *out);
/* 1 audio, 2 video, 3 subtitles, 11 teletext, 12 teletext subtitles, 0 other. */
PEMU_API int pemu_mpeg2_feed_type_get(pemu_db *db, uint32_t feed_id, void *out);
PEMU_API int pemu_mpeg2_feed_pid_get(pemu_db *db, uint32_t feed_id, void *out);
PEMU_API int pemu_mpeg2_feed_language_get(pemu_db *db, uint32_t feed_id, void *out);
PEMU_API int pemu_mpeg2_feed_multiplex_id_get(pemu_db *db, uint32_t feed_id, void *out);

/* ---- Languages: 3 bytes per code, packed, each code once --------------------- */
PEMU_API int pemu_mpeg2_available_esg_languages_get(pemu_db *db, char **codes, uint32_t *count);
PEMU_API int pemu_mpeg2_available_subtitle_languages_get(pemu_db *db, char **codes, uint32_t *count);
PEMU_API int pemu_mpeg2_available_audio_languages_get(pemu_db *db, char **codes, uint32_t *count);

/* ---- Look-ups for the DVB task ------------------------------------------------ */

typedef struct dvb_pmt_pid {
  int32_t program_number;
  int32_t pmt_pid;
  int32_t pmt_version;
} dvb_pmt_pid;

/* PID, stream type and the tuning of the feed's multiplex; pmt_pid and
 * radio may be null. */
PEMU_API int pemu_mpeg2_get_feed_info(pemu_db *db, uint32_t feed_id, int32_t *pid, int32_t *stream_type,
                                      mpeg2_multiplex_state *state, int32_t *pmt_pid, int32_t *radio);
/* One triple per program of the state's multiplex (by id, else by
 * frequency); a new array. */
PEMU_API int pemu_mpeg2_get_pmt_pids(pemu_db *db, const mpeg2_multiplex_state *state, dvb_pmt_pid **triples,
                                     uint32_t *count);
PEMU_API int pemu_mpeg2_get_multiplex_id(pemu_db *db, int32_t frequency, int32_t *multiplex_id);
/* Property 12 hides MPEG-2 video, 13 H.264 video, 14 protected, 15 radio
 * services; hide 1 hides, anything else shows. */
PEMU_API int pemu_mpeg2_metadata_update_service_filter(uint32_t property_id, int32_t hide);
PEMU_API uint32_t pemu_mpeg2_metadata_service_filter(void);
PEMU_API int pemu_mpeg2_metadata_init_state(void);

PEMU_END_DECLS

#endif
