// The ESG interface record of dvb.
#include "dvb/dvb_esg.h"

#include <cstring>

#include "dvb/dvb_metadata.h"
#include "dvb/dvb_schema.h"

namespace {

// Fills the record through which DVB offers its guide functions: identifying constants, callbacks
// for tables, languages and lists, and a two-dimensional array of attribute getters. The getters
// come from a table whose rows each name an object type, an attribute number and a function, and
// the fill function copies them into place. Pairs without a row stay null, because the record is
// zeroed first.
struct Slot {
  uint32_t object_type;
  uint32_t attribute;
  pemu_esg_attribute_getter getter;
};

// Rows carry their own indices, so their order is free. An attribute number has meaning only
// together with its object type: 41 is the channel number of a service but the multiplex id of a
// feed. A new row must stay within the bounds of the record's getters array.
const Slot kGetters[] = {
    {PEMU_ESG_OBJECT_SERVICE, 9, pemu_mpeg2_service_logo_filename_get},
    {PEMU_ESG_OBJECT_SERVICE, 18, pemu_mpeg2_service_id_get},
    {PEMU_ESG_OBJECT_SERVICE, 20, pemu_mpeg2_service_is_free},
    {PEMU_ESG_OBJECT_SERVICE, 21, pemu_mpeg2_service_is_protected},
    {PEMU_ESG_OBJECT_SERVICE, 22, pemu_mpeg2_service_name_get},
    {PEMU_ESG_OBJECT_SERVICE, 25, pemu_mpeg2_service_type_get},
    {PEMU_ESG_OBJECT_SERVICE, 36, pemu_mpeg2_service_source_get},
    {PEMU_ESG_OBJECT_SERVICE, 41, pemu_mpeg2_logical_channel_number_get},
    {PEMU_ESG_OBJECT_SERVICE, 43, pemu_mpeg2_service_signal_quality_get},
    {PEMU_ESG_OBJECT_SERVICE, 48, pemu_mpeg2_service_network_get},
    {PEMU_ESG_OBJECT_PROGRAM_EVENT, 1, pemu_mpeg2_program_event_end_time_get},
    {PEMU_ESG_OBJECT_PROGRAM_EVENT, 2, pemu_mpeg2_program_event_start_time_get},
    {PEMU_ESG_OBJECT_PROGRAM_EVENT, 3, pemu_mpeg2_program_event_end_time_string_get},
    {PEMU_ESG_OBJECT_PROGRAM_EVENT, 4, pemu_mpeg2_program_event_start_time_string_get},
    {PEMU_ESG_OBJECT_PROGRAM_EVENT, 16, pemu_mpeg2_program_event_description_get},
    {PEMU_ESG_OBJECT_PROGRAM_EVENT, 22, pemu_mpeg2_program_event_name_get},
    {PEMU_ESG_OBJECT_PROGRAM_EVENT, 23, pemu_mpeg2_program_event_parental_rating_get},
    {PEMU_ESG_OBJECT_PROGRAM_EVENT, 28, pemu_mpeg2_program_event_description_get},
    {PEMU_ESG_OBJECT_FEED, 10, pemu_mpeg2_feed_language_get},
    {PEMU_ESG_OBJECT_FEED, 26, pemu_mpeg2_feed_type_get},
    {PEMU_ESG_OBJECT_FEED, 40, pemu_mpeg2_feed_pid_get},
    {PEMU_ESG_OBJECT_FEED, 41, pemu_mpeg2_feed_multiplex_id_get},
    {PEMU_ESG_OBJECT_FEED, 12, pemu_mpeg2_feed_descriptors_get},
    {PEMU_ESG_OBJECT_FEED, 39, pemu_mpeg2_feed_pcr_pid_get},
    {PEMU_ESG_OBJECT_FEED, 49, pemu_mpeg2_feed_stream_type_get},
};

}  // namespace

extern "C" {

PEMU_API int dvb_esg_interface_fill(pemu_esg_interface *record) {
  if (!record) return 1;
  // Has to come before the assignments, as it wipes the whole record, including whatever the
  // caller had set.
  std::memset(record, 0, sizeof *record);
  record->name = "DVB";
  record->task_id = DVB_TASK_ID;
  record->protocol = DVB_PROTOCOL;
  record->owner_id = DVB_DATABASE_OWNER_ID;
  record->create_tables = _create_esg_tables;
  record->esg_languages_get = pemu_mpeg2_available_esg_languages_get;
  record->audio_languages_get = pemu_mpeg2_available_audio_languages_get;
  record->subtitle_languages_get = pemu_mpeg2_available_subtitle_languages_get;
  record->services_get = pemu_mpeg2_services_get;
  record->program_events_get = pemu_mpeg2_program_events_get;
  record->feeds_get = pemu_mpeg2_feeds_get;
  record->check_services_for_conflicts = pemu_mpeg2_check_services_for_conflicts;
  // Object type 1 lands at index 0, hence the subtraction; the attribute number is used unchanged.
  for (const Slot &slot : kGetters) record->getters[slot.object_type - 1][slot.attribute] = slot.getter;
  return 0;
}

}  // extern "C"
