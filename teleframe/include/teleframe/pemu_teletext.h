/* Teletext decoder (EBU teletext in DVB PES), page store with navigation,
 * and the page renderer that draws a stored page into a 32-bit picture.
 *
 * One decoder serves one player. Every call takes the decoder lock, so the
 * stream-delivery thread may feed packets while another thread renders.
 *
 * A player's decode thread keeps one current picture (its own reference):
 * on a new page request it releases it and takes get_page; otherwise
 * update_page brings it up to date (often the header alone). Each delivery
 * adds a reference (retain) that the client's release callback drops
 * (release); the client's picture never changes under it, and pictures
 * outlive the decoder, so stopping never waits for clients. */
#ifndef TELEFRAME_PEMU_TELETEXT_H
#define TELEFRAME_PEMU_TELETEXT_H

#include "zemta/pemu_base.h"

PEMU_BEGIN_DECLS

typedef struct pemu_mpeg2_teletext pemu_mpeg2_teletext;

/* Picture geometry: 41 x 25 cells of 38 x 49 pixels. */
#define PEMU_TELETEXT_PICTURE_WIDTH 1558
#define PEMU_TELETEXT_PICTURE_HEIGHT 1225
#define PEMU_TELETEXT_CELL_WIDTH 38
#define PEMU_TELETEXT_CELL_HEIGHT 49
#define PEMU_TELETEXT_COLUMNS 40 /* drawn columns; column 40 stays black */
#define PEMU_TELETEXT_ROWS 24    /* drawn rows; row 24 stays black */

/* A rendered page. Pixels are 0x00RRGGBB words, rows top to bottom.
 * Pictures are reference counted: get_page hands one out with a count of 1
 * (the caller's); retain/release add and drop references, and the last
 * release frees it. Nothing draws into a picture someone else still
 * holds: a re-render or refresh makes a new one. */
typedef struct pemu_teletext_picture {
  uint16_t width;
  uint16_t height;
  uint32_t *pixels;
  int32_t reference_count; /* changed only through retain/release */
  struct pemu_teletext_picture *self;
  /* What the picture shows, so that a refresh knows whether the header
   * alone needs drawing. */
  uint32_t page_number;
  uint32_t subpage_number;
  uint32_t rendered_at; /* decoder time in seconds */
  uint64_t source;      /* serial of the stored page drawn; 0 for an absent page */
} pemu_teletext_picture;

/* Control-bit mask of a page: C4 to C11 at bits 4 to 11, C12, C13, C14 at
 * bits 14, 13, 12 (so that bits 12 to 14 read as the national option). */
#define PEMU_TELETEXT_ERASE_PAGE 0x0010u
#define PEMU_TELETEXT_NEWS_FLASH 0x0020u
#define PEMU_TELETEXT_SUBTITLE 0x0040u
#define PEMU_TELETEXT_SUPPRESS_HEADER 0x0080u
#define PEMU_TELETEXT_UPDATE_INDICATOR 0x0100u
#define PEMU_TELETEXT_INTERRUPTED_SEQUENCE 0x0200u
#define PEMU_TELETEXT_INHIBIT_DISPLAY 0x0400u
#define PEMU_TELETEXT_MAGAZINE_SERIAL 0x0800u
#define PEMU_TELETEXT_NATIONAL_OPTION_SHIFT 12

/* Page look-up modes. */
enum {
  PEMU_TELETEXT_LOOKUP_EXACT = 0,          /* that subpage or nothing */
  PEMU_TELETEXT_LOOKUP_EXACT_OR_FIRST = 1, /* that subpage, else the oldest stored */
  PEMU_TELETEXT_LOOKUP_NEXT = 2,           /* smallest subpage not below, else smallest */
  PEMU_TELETEXT_LOOKUP_PREVIOUS = 3        /* largest subpage not above, else largest */
};

/* Snapshot of one stored page, for inspection and tests. Row 0 holds the
 * header as the renderer places it; characters are 7-bit codes. */
typedef struct pemu_teletext_page_info {
  uint32_t magazine;
  uint32_t page_number;
  uint32_t subpage_number;
  uint32_t control_bits;
  uint32_t national_option;
  uint32_t family;
  uint8_t row_received[25];
  char rows[25][41]; /* 40 characters and a terminating zero */
} pemu_teletext_page_info;

/* Decoder life. flag is kept for the caller (the player passes 1). */
int pemu_mpeg2_teletext_init(pemu_mpeg2_teletext **decoder, uint32_t flag);
int pemu_mpeg2_teletext_destroy(pemu_mpeg2_teletext *decoder);

/* Keeps up to three services' page stores, so that returning to a service
 * shows its pages at once. */
int pemu_mpeg2_teletext_set_current_service(pemu_mpeg2_teletext *decoder, uint32_t service_id);

/* Feeds whole 188-byte transport-stream packets of the teletext PID; a
 * trailing partial packet is ignored. 0; 2 for a null argument. */
int pemu_mpeg2_teletext_handle_ts_packet(pemu_mpeg2_teletext *decoder, const uint8_t *bytes,
                                         uint32_t length);

/* Navigation: moves the current page or subpage and reports it. With a
 * picture pointer the page is rendered into a new picture (count 1). */
int pemu_mpeg2_teletext_get_next_page(pemu_mpeg2_teletext *decoder, pemu_teletext_picture **picture,
                                      uint32_t *page_number, uint32_t *subpage_number);
int pemu_mpeg2_teletext_get_previous_page(pemu_mpeg2_teletext *decoder,
                                          pemu_teletext_picture **picture, uint32_t *page_number,
                                          uint32_t *subpage_number);
int pemu_mpeg2_teletext_get_next_subpage(pemu_mpeg2_teletext *decoder,
                                         pemu_teletext_picture **picture, uint32_t *page_number,
                                         uint32_t *subpage_number);
int pemu_mpeg2_teletext_get_previous_subpage(pemu_mpeg2_teletext *decoder,
                                             pemu_teletext_picture **picture,
                                             uint32_t *page_number, uint32_t *subpage_number);

/* Renders the page (subpage by the "next" rule; an absent page is drawn
 * black with its number in the header), makes it the current page and
 * hands out a new picture with a count of 1. 0; 2 for a null argument,
 * 1 when memory runs out. */
int pemu_mpeg2_teletext_get_page(pemu_mpeg2_teletext *decoder, uint32_t page_number,
                                 uint32_t subpage_number, pemu_teletext_picture **picture);

/* Brings *picture (the caller's reference) up to date for the page: the
 * header row alone is redrawn while the same stored copy is shown and was
 * drawn less than 11 s ago, and always for a page that is still absent;
 * otherwise the page is drawn into a new picture. The header is redrawn in
 * place when the caller holds the only reference, else into a copy, so a
 * picture handed out never changes. Whenever a new picture is made the
 * caller's reference on the old one is released and *picture replaced. A
 * null *picture gets a new one. The current page stays as it is. */
int pemu_mpeg2_teletext_update_page(pemu_mpeg2_teletext *decoder, uint32_t page_number,
                                    uint32_t subpage_number, pemu_teletext_picture **picture);

/* Frees the picture at once, whatever its count. */
int pemu_mpeg2_teletext_free_image(pemu_mpeg2_teletext *decoder, pemu_teletext_picture *picture);

/* Reference counting, safe from any thread. release frees the picture when
 * the count reaches 0 and then returns 1, else 0. */
int pemu_mpeg2_teletext_picture_retain(pemu_teletext_picture *picture);
int pemu_mpeg2_teletext_picture_release(pemu_teletext_picture *picture);

/* Writes the picture as a 32-bit top-down BMP file "<name>.bmp" in the
 * current directory, creating the directories the name holds. 0; 2 for a
 * null argument or a name too long; 36 when the file cannot be opened; 1
 * when writing fails. */
int _print_bitmap_to_file(const pemu_teletext_picture *picture, const char *name);

/* Looks a stored page up (modes above) and copies it; 5 when none. */
int pemu_mpeg2_teletext_find_page(pemu_mpeg2_teletext *decoder, uint32_t page_number,
                                  uint32_t subpage_number, uint32_t mode,
                                  pemu_teletext_page_info *info);
/* Number of pages in the store. */
uint32_t pemu_mpeg2_teletext_page_count(pemu_mpeg2_teletext *decoder);
/* Clock of the last packet 8/30, local time. */
int pemu_mpeg2_teletext_get_clock(pemu_mpeg2_teletext *decoder, uint32_t *hours, uint32_t *minutes,
                                  uint32_t *seconds);
/* Current page and subpage numbers. */
int pemu_mpeg2_teletext_get_current(pemu_mpeg2_teletext *decoder, uint32_t *page_number,
                                    uint32_t *subpage_number);

/* Clock for the age of rendered pictures, in seconds; null restores the
 * monotonic clock. For tests. */
typedef uint32_t (*pemu_teletext_time_source)(void *user);
int pemu_mpeg2_teletext_set_time_source(pemu_mpeg2_teletext *decoder,
                                        pemu_teletext_time_source source, void *user);

PEMU_END_DECLS

#endif
