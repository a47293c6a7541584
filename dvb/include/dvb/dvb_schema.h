/* Provider database of the DVB provider: the tables every "<id>.dat" holds
 * and the maintenance the DVB task runs on them. */
#ifndef DVB_DVB_SCHEMA_H
#define DVB_DVB_SCHEMA_H

#include <zemta/pemu_base.h>
#include <zemta/pemu_db.h>

PEMU_BEGIN_DECLS

/* Creates the tables and indexes on a new, empty database; errors are
 * ignored. Returns 0. */
PEMU_API int _create_esg_tables(pemu_db *db);

/* Deletes every event that started more than 86400 s before now, with its
 * texts. 0, 1 on a database error. */
PEMU_API int _purge_old_events(pemu_db *db);
/* Same with an explicit clock (seconds since 1970). */
PEMU_API int dvb_purge_events_before(pemu_db *db, uint32_t now);
/* Deletes programs and components whose present is 0. */
PEMU_API int _purge_absent_programs(pemu_db *db);
/* Deletes the program with its texts, components (and their subtitling and
 * teletext rows), events and event texts. */
PEMU_API int _delete_program(pemu_db *db, int32_t program_id);
/* Deletes every program of the multiplex, then the multiplex row. */
PEMU_API int _delete_multiplex(pemu_db *db, int32_t multiplex_id);
/* Gives the programs of a multiplex without SDT the name "<MHz>_<number>"
 * (language "XXX"). 1 for multiplex id -1. */
PEMU_API int _name_unnamed_programs(pemu_db *db, int32_t multiplex_id);

PEMU_END_DECLS

#endif
