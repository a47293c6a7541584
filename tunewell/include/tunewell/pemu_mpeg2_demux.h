/* Software demultiplexer of the MPEG-2 transport stream: packet splitting
 * with resynchronisation, section reassembly with CRC-32 check, section
 * filters and PES filters per frontend. The tables are module-wide. */
#ifndef TUNEWELL_PEMU_MPEG2_DEMUX_H
#define TUNEWELL_PEMU_MPEG2_DEMUX_H

#include <zemta/pemu_base.h>
#include <zemta/pemu_list.h>

PEMU_BEGIN_DECLS

#define PEMU_MPEG2_TS_PACKET_SIZE 188
#define PEMU_MPEG2_TS_SYNC_BYTE 0x47
#define PEMU_MPEG2_TS_NULL_PID 0x1FFFu
#define PEMU_MPEG2_TS_MAX_SECTION_PID 0x1FFEu
#define PEMU_MPEG2_TS_PID_SLOTS 128
#define PEMU_MPEG2_TS_FILTERS_PER_PID 64
#define PEMU_MPEG2_TS_PES_ENTRIES 128
#define PEMU_MPEG2_TS_FILTER_DEPTH 16
#define PEMU_MPEG2_TS_RESYNC_PACKETS 5
/* Frontends 0 to 15; each has its own partial-packet carry. */
#define PEMU_MPEG2_TS_FRONTENDS 16
/* PID value of the filter operations that addresses the catch-all client. */
#define PEMU_MPEG2_TS_CATCH_ALL_PID 0xFFFFu
/* Longest section a 12-bit section_length can describe, header included. */
#define PEMU_MPEG2_TS_MAX_SECTION_SIZE 4098

/* Called once per delivered section, from its table_id byte to its last
 * CRC byte. Runs on the thread that feeds the buffer, under the demux lock. */
typedef void (*pemu_mpeg2_section_callback)(uint32_t frontend, uint16_t pid, const uint8_t *section,
                                            int32_t length, void *client);
/* Called once per delivered 188-byte packet of a PID with a PES filter;
 * the packet is only valid during the call. */
typedef void (*pemu_mpeg2_pes_callback)(uint32_t frontend, uint32_t pid, const uint8_t *packet,
                                        int32_t length, void *client);

/* Section filter record built by the DVB task. */
typedef struct pemu_mpeg2_section_filter {
  pemu_list_node link;
  uint32_t reserved0;
  uint32_t frontend;
  uint32_t pid;
  uint32_t handle; /* written by the receiver when it accepts the filter; the
                    * section messages of the filter carry it */
  uint32_t state; /* 0 queued, 1 present at the receiver while queued, 2 accepted */
  int32_t hits;   /* -1 every section, else the number of sections wanted */
  uint8_t filter[PEMU_MPEG2_TS_FILTER_DEPTH];
  uint8_t mask[PEMU_MPEG2_TS_FILTER_DEPTH];
  uint8_t mode[PEMU_MPEG2_TS_FILTER_DEPTH];
  uint8_t sections_received[32]; /* bitmap of section numbers */
} pemu_mpeg2_section_filter;

/* PES filter record built by the DVB task. */
typedef struct pemu_mpeg2_pes_filter {
  pemu_list_node link;
  uint32_t reserved0;
  uint32_t frontend;
  uint32_t pid;
  uint32_t reserved1;
  uint32_t state;
  uint32_t feed_id; /* stream-delivery feed that receives the packets */
  uint32_t reserved2;
  uint32_t flag; /* 1 a feed's own stream, 0 auxiliary PAT/PMT */
} pemu_mpeg2_pes_filter;

/* Frees every PID slot and PES entry and stores the callbacks; 0. */
PEMU_API int pemu_mpeg2_ts_init(pemu_mpeg2_section_callback section_callback,
                                pemu_mpeg2_pes_callback pes_callback);
/* Frees every PID slot, filter and PES entry of every frontend; 0. */
PEMU_API int pemu_mpeg2_ts_remove_all(void);
/* Drops the PID state of one frontend after a retune: its PID slots are
 * freed together with their filters, its inactive PES entries too; 0. */
PEMU_API int pemu_mpeg2_ts_reset(uint32_t frontend);

/* Mode byte 0: masked bytes must be equal; non-zero: they must differ.
 * Result: filters now on the PID, plus 1 when the PID also has an active
 * PES filter; 1 for the catch-all (PID 0xFFFF); -1 on failure. */
PEMU_API int pemu_mpeg2_ts_add_section_filter(uint32_t frontend, uint32_t pid, const uint8_t *filter,
                                              const uint8_t *mask, const uint8_t *mode, int32_t hits,
                                              void *client);
/* Result: filters left on the PID, plus 1 when the PID has an active PES
 * filter; 0 for the catch-all; -1 when no such filter exists. */
PEMU_API int pemu_mpeg2_ts_remove_section_filter(uint32_t frontend, uint32_t pid, const uint8_t *filter,
                                                 const uint8_t *mask, const uint8_t *mode);

/* Result: users of the PID (1, or 2 when the filter existed already), plus
 * 1 when the PID also carries sections; -1 when the table is full. */
PEMU_API int pemu_mpeg2_ts_add_pes_filter(uint32_t frontend, uint32_t pid, void *client);
/* 0, or 1 when no entry exists (count -1). The count is the references left,
 * or after the last one 1 when the PID still has a section slot, else 0. */
PEMU_API int pemu_mpeg2_ts_remove_pes_filter(uint32_t frontend, uint32_t pid, int32_t *count);

/* Demultiplexes a buffer of any length; a packet split across calls is
 * completed from the frontend's carry. 0; 1 for a null buffer; 2 for a
 * frontend number outside 0-15. */
PEMU_API int pemu_mpeg2_ts_handle_buffer(uint32_t frontend, const uint8_t *buffer, uint32_t length);

/* MPEG-2 CRC-32 (polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no
 * reflection, no final inversion). A whole section with its CRC gives 0. */
PEMU_API uint32_t pemu_mpeg2_crc32(const uint8_t *data, uint32_t length);

PEMU_END_DECLS

#endif
