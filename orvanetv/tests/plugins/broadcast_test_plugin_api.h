#pragma once

// The C surface of the broadcast test plug-in. Tests reach it with dlsym
// once the engine has loaded the library; every call acts on the plug-in
// the library made last.

#include <cstdint>

extern "C" {

struct orvane_btp_player_info {
    int kind;  // 0 main, 1 teletext, 2 secondary
    int starts;
    int stops;
    int deleted;
    int size_count;
    unsigned int width;
    unsigned int height;
    int seeks;
    unsigned int last_seek;
    int drags;
    unsigned int last_drag;
    int pauses;
    int last_pause;
};

// Before the engine loads the library: 0 makes init fail, the initial state
// after a good init.
typedef void (*orvane_btp_configure_fn)(int init_result, int initial_state);
typedef void *(*orvane_btp_plugin_fn)();
typedef int (*orvane_btp_add_service_fn)(const char *name, unsigned int number, int radio);
typedef void (*orvane_btp_int_fn)(int value);
typedef void (*orvane_btp_void_fn)();
typedef int (*orvane_btp_count_fn)();
typedef int (*orvane_btp_player_info_fn)(int index, orvane_btp_player_info *info);
typedef void (*orvane_btp_player_fire_fn)(int index, int event);
typedef void (*orvane_btp_player_timing_fn)(unsigned int duration, unsigned int buffer_end, unsigned int position);
typedef void (*orvane_btp_picture_fn)(int index, unsigned int width, unsigned int height);
typedef int (*orvane_btp_receiver_request_fn)(int *type, char *name, char *id);

}  // extern "C"

// Player events for orvane_btp_player_fire.
enum { BTP_STARTED = 0, BTP_ERROR = 1, BTP_STOPPED = 2, BTP_BLOCKED = 3, BTP_UNBLOCKED = 4 };
