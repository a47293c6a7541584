/* PSI/SI section handling of the DVB provider: the section dispatcher, the
 * PAT, PMT, SDT, NIT, TDT and EIT handlers and the multiplex and program
 * look-ups they share. Every handler reads the section through bounded
 * readers: a length field never carries a read past the bytes it was given.
 *
 * Handlers write the provider database (see dvb_schema.h) and the
 * frontend's multiplex state; they run on the DVB task's thread. */
#ifndef DVB_DVB_SI_H
#define DVB_DVB_SI_H

#include <zemta/pemu_base.h>
#include <zemta/pemu_db.h>

PEMU_BEGIN_DECLS

/* Tuning and identity of the multiplex one frontend is on; -1 = unknown. */
typedef struct mpeg2_multiplex_state {
  int32_t provider_id;
  int32_t frequency;           /* kHz */
  int32_t frequency_offset;    /* kHz, added to frequency for every look-up */
  int32_t bandwidth;           /* kHz */
  int32_t lock;                /* 0 or 1 */
  int32_t multiplex_id;        /* multiplex row id */
  int32_t network_id;
  int32_t cell_id;
  int32_t transport_stream_id;
  int32_t original_network_id;
  int32_t modulation;
  int32_t symbol_rate;
  int32_t orbital_position;
  int32_t inner_fec_rate;
  int32_t polarisation;
  uint32_t task_id;            /* queue that receives feed-change events; 0: none */
  /* The PAT version whose sections are being collected, its multiplex and
   * the sections seen; a version is stored once all its sections are in. */
  int32_t pat_collecting_version;
  int32_t pat_collecting_multiplex;
  uint8_t pat_sections[32];
} mpeg2_multiplex_state;

/* Sets frequency, multiplex id, network id, cell id, transport stream id and
 * original network id to -1, lock to 0 and the offset to the one given. */
PEMU_API void dvb_multiplex_state_reset(mpeg2_multiplex_state *state, int32_t frequency_offset);

/* Network types of a frontend. */
#define DVB_NETWORK_TERRESTRIAL 1
#define DVB_NETWORK_CABLE 2
#define DVB_NETWORK_SATELLITE 3
#define DVB_NETWORK_ATSC 4
#define DVB_NETWORK_ISDB_T 5

/* Stream type stored for a private stream that carries only teletext. */
#define DVB_STREAM_TYPE_TELETEXT 0x3039

/* Section numbers received so far of one table: bit n = byte n / 8,
 * 1 << (n % 8). */
#define DVB_SECTION_BITMAP_SIZE 32

/* Hands one complete section to the handler of its table id. pid is the
 * PID the section came on; sections_received is the filter's bitmap of
 * section numbers (null: only this section counts). Returns the multiplex
 * id for a NIT, the service (program row) id whose events changed for an
 * EIT, else -1. */
PEMU_API int32_t dvb_psi(const uint8_t *section, pemu_db *db, mpeg2_multiplex_state *state,
                         uint32_t length, uint32_t network_type, uint32_t pid,
                         uint8_t *sections_received);

/* The handlers; each is given a section whose section_length fits the
 * length. 0 success, 1 failure (rows written before stay). */
PEMU_API int pemu_mpeg2_handle_pat(const uint8_t *section, uint32_t length, pemu_db *db,
                                   mpeg2_multiplex_state *state);
PEMU_API int pemu_mpeg2_handle_pmt(const uint8_t *section, uint32_t length, pemu_db *db,
                                   mpeg2_multiplex_state *state, uint32_t pid);
PEMU_API int pemu_mpeg2_handle_sdt(const uint8_t *section, uint32_t length, pemu_db *db,
                                   mpeg2_multiplex_state *state, uint8_t *sections_received);
/* Multiplex id or -1. */
PEMU_API int32_t pemu_mpeg2_handle_nit(const uint8_t *section, uint32_t length, pemu_db *db,
                                       mpeg2_multiplex_state *state, uint32_t network_type,
                                       uint8_t *sections_received);
/* For a multiplex without an SDT: takes the original network id that the
 * NIT section lists for the state's transport stream (its id from the PAT)
 * into the state and into the state's multiplex row. 0 taken; 1 when the
 * state has no transport stream id, already knows the network, or the
 * section lists no single one for it. */
PEMU_API int dvb_nit_adopt_original_network_id(const uint8_t *section, uint32_t length, pemu_db *db,
                                               mpeg2_multiplex_state *state, uint32_t network_type);
PEMU_API int pemu_mpeg2_handle_tdt(const uint8_t *section, uint32_t length, pemu_db *db);
/* Every EIT section in the buffer (all of one table id). Program row id of
 * the last service whose event rows were inserted or updated, else -1. */
PEMU_API int32_t pemu_mpeg2_handle_eit(const uint8_t *buffer, uint32_t length,
                                       mpeg2_multiplex_state *state, pemu_db *db);

/* Rebuilds the EIT sub-table version cache from the database's events (the
 * DVB task does this on entering RUN) and forgets the handler's event
 * look-ups; a null database just empties both. */
PEMU_API int pemu_mpeg2_eit_versions_rebuild(pemu_db *db);
/* Number of sub-tables the cache knows. */
PEMU_API uint32_t pemu_mpeg2_eit_versions_count(void);

/* First multiplex row whose frequency, ts_id and on_id equal the given ones
 * (-1 is not compared). 0 found, 1 not found. */
PEMU_API int _find_multiplex(pemu_db *db, int32_t original_network_id, int32_t frequency,
                             int32_t transport_stream_id, int32_t *multiplex_id);
/* The program of that number in the multiplex. 0 found, 1 not found. */
PEMU_API int _find_program(pemu_db *db, int32_t multiplex_id, int32_t program_number,
                           int32_t *program_id);

/* Receives ZEMTA_EVENT_SERVICES_CHANGED announcements of the parsers;
 * by default they go to the client callbacks through the manager (null:
 * they are dropped). The PMT handler posts PEMU_ESG_FEEDS_CHANGED_EVENT
 * {provider id, 1, program row id} to the state's task. */
typedef void (*dvb_services_changed_fn)(int32_t provider_id);
PEMU_API void dvb_si_set_services_changed_handler(dvb_services_changed_fn handler);


PEMU_END_DECLS

#endif
