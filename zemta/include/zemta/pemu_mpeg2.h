/* Records shared by the tuner plug-in and the DVB task: the tune record a
 * receiver's tune operation takes, and the payloads of the frontend and
 * section messages the receiver posts to the task that attached it. */
#ifndef ZEMTA_PEMU_MPEG2_H
#define ZEMTA_PEMU_MPEG2_H

#include "pemu_base.h"
#include "pemu_msg.h"

PEMU_BEGIN_DECLS

/* Longest section a PEMU_MPEG2_DMX_EVENT carries (bytes). */
#define PEMU_MPEG2_DMX_SECTION_MAX 4096u
#define PEMU_MPEG2_DMX_SECTION_BUFFER 4096u

/* Tune request built by the DVB task. -1 marks a field that is not set;
 * after a lock the receiver writes back modulation, symbol rate, inner FEC
 * rate and polarisation where the tuner reported them. */
typedef struct pemu_mpeg2_tuning {
  int32_t frequency;        /* kHz */
  int32_t bandwidth;        /* kHz */
  int32_t symbol_rate;      /* ksymbol/s */
  int32_t modulation;       /* modulation code of the capture layer */
  int32_t scan;             /* the DVB task's own; not read by the receiver */
  int32_t orbital_position; /* tenths of a degree */
  int32_t inner_fec;        /* code rate code of the capture layer */
  int32_t polarisation;     /* polarisation code of the capture layer */
} pemu_mpeg2_tuning;

/* PEMU_MPEG2_FE_EVENT: the outcome of a tune, or a change of lock. */
typedef struct pemu_mpeg2_fe_event {
  pemu_message header;
  uint32_t locked;    /* 0 or 1 */
  uint32_t present;   /* 1 when a signal was seen */
  uint32_t frontend;
  uint32_t frequency; /* kHz */
} pemu_mpeg2_fe_event;

/* PEMU_MPEG2_DMX_EVENT: one section that matched a section filter. The
 * filter is named by the handle the receiver wrote into the filter record
 * when it accepted it (pemu_mpeg2_section_filter.handle); a task drops a
 * section whose handle none of its live filters carries. */
typedef struct pemu_mpeg2_dmx_event {
  pemu_message header;
  uint32_t section_length; /* 1 to 4096 */
  uint8_t section[PEMU_MPEG2_DMX_SECTION_BUFFER]; /* table_id to the last CRC byte */
  uint32_t filter_handle;  /* never 0 */
  uint16_t pid;
} pemu_mpeg2_dmx_event;

PEMU_END_DECLS

#endif
