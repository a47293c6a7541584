/* Teletext player: the records a player library exchanges with the
 * teletext player of teleframe (player interface type 14). Instead of
 * video it delivers rendered teletext pages, about every 100 ms, through
 * the render callback given at start.
 *
 * Pictures handed to the render callback belong to the client until it
 * calls the record's release function, once. They stay valid after the
 * player was stopped or destroyed: the player never draws into a picture
 * it handed out and never frees one a client holds. */
#ifndef TELEFRAME_PEMU_TELETEXT_PLAYER_H
#define TELEFRAME_PEMU_TELETEXT_PLAYER_H

#include "teleframe/pemu_teletext.h"
#include "zemta/pemu_base.h"
#include "zemta/zemta.h"

PEMU_BEGIN_DECLS

/* What get_type reports for this player. */
#define PEMU_TELETEXT_PLAYER_TYPE 8u
/* Name of the player interface. */
#define PEMU_TELETEXT_PLAYER_NAME "Teletext player"
#define PEMU_TELETEXT_PLAYER_MAX_FEEDS 10
#define PEMU_TELETEXT_PLAYER_INTERVAL_MS 100u
/* Player state word of feed_add and feed_remove. */
#define PEMU_TELETEXT_PLAYER_STATE_STARTED 1u
/* Start mode of a teletext player. */
#define PEMU_TELETEXT_PLAYER_MODE 1u
/* Feed attributes read by feed_add: feed type and PID; the feed type of
 * teletext (teletext subtitles are 12, video 2). */
#define PEMU_TELETEXT_FEED_ATTRIBUTE_TYPE 26u
#define PEMU_TELETEXT_FEED_ATTRIBUTE_PID 40u
#define PEMU_TELETEXT_FEED_TYPE_TELETEXT 11u
/* Client event a started player sends, and the size of its record. */
#define PEMU_TELETEXT_PLAYER_EVENT_STARTED 38u
#define PEMU_TELETEXT_PLAYER_EVENT_SIZE 1308u

/* Commands of teletext_change_page. */
enum {
  PEMU_TELETEXT_CHANGE_NEXT_PAGE = 0,
  PEMU_TELETEXT_CHANGE_PREVIOUS_PAGE = 1,
  PEMU_TELETEXT_CHANGE_NEXT_SUBPAGE = 2,
  PEMU_TELETEXT_CHANGE_PREVIOUS_SUBPAGE = 3
};

typedef struct pemu_teletext_player pemu_teletext_player;

/* A feed as the client API hands it out: object type 7, the feed id (a
 * component of the provider database) and the provider binding. */
typedef zemta_esg_object pemu_teletext_feed_object;

typedef struct pemu_teletext_feed_list {
  uint32_t count;
  const pemu_teletext_feed_object *feeds;
} pemu_teletext_feed_list;

/* The player library's record of one player, kept by create. The started
 * event carries its words 8 and 15; word 15 is the handle the library's
 * clients know the player by. */
typedef struct pemu_teletext_player_record {
  uint32_t words[16];
} pemu_teletext_player_record;
#define PEMU_TELETEXT_PLAYER_RECORD_EVENT_WORD 8
#define PEMU_TELETEXT_PLAYER_RECORD_HANDLE_WORD 15

/* Event 38 as the player hands it to the manager. */
typedef struct pemu_teletext_player_started_event {
  uint32_t id;     /* PEMU_TELETEXT_PLAYER_EVENT_STARTED */
  uint32_t word;   /* the player record's word 8 */
  uint32_t handle; /* the player record's word 15 */
  uint8_t unused[PEMU_TELETEXT_PLAYER_EVENT_SIZE - 12];
} pemu_teletext_player_started_event;

/* The picture record handed to the render callback (12 words). */
typedef struct pemu_teletext_picture_record {
  uint32_t geometry;          /* the picture's first word: width | height << 16 */
  uint32_t *picture_pixels;   /* the picture's second word */
  uint32_t *pixels;           /* height rows of width 0x00RRGGBB words, top row first */
  uint32_t reserved3;
  uint32_t width;
  uint32_t height;
  uint32_t reserved6;
  uint32_t reserved7;
  /* Called once by the client when done with the pixels; frees the record
   * and drops the client's reference on the picture. */
  void (*release)(struct pemu_teletext_picture_record *record);
  pemu_teletext_picture *picture;
  pemu_teletext_player *player; /* the delivering player; may be gone by release */
  uint32_t reserved11;
} pemu_teletext_picture_record;

/* Runs on the player's decode thread; the record belongs to the callee. */
typedef void (*pemu_teletext_render_callback)(pemu_teletext_picture_record *record, void *user);

typedef struct pemu_teletext_start_parameters {
  uint32_t mode; /* PEMU_TELETEXT_PLAYER_MODE */
  pemu_teletext_feed_list feeds;
  pemu_teletext_render_callback render;
  void *render_user;
  void *window; /* kept for the client, not read */
} pemu_teletext_start_parameters;

typedef struct pemu_teletext_render_data {
  uint32_t suspend; /* 1: no deliveries until 0 again */
} pemu_teletext_render_data;

PEMU_END_DECLS

#endif
