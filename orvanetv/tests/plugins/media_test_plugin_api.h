#pragma once

// The C surface of the streaming, social-media and input test plug-ins (one
// source, built once per kind and name). Tests reach it with dlsym once
// the engine has loaded a library; every call acts on the plug-in that
// library made last. Calls named "fire" run on the plug-in's own thread;
// orvane_mtp_wait_idle waits until that thread has nothing left to do.

extern "C" {

struct orvane_mtp_player_info {
    int starts;
    int stops;
    int deleted;
    int pauses;
    int plays;
    int seeks;
    unsigned int last_seek;
    int drags;
    unsigned int last_drag;
    int volume_sets;
};

typedef void (*orvane_mtp_configure_fn)(int init_result);
typedef void *(*orvane_mtp_plugin_fn)();
typedef void (*orvane_mtp_void_fn)();
typedef int (*orvane_mtp_count_fn)();
typedef int (*orvane_mtp_text_at_fn)(int index, char *buffer, int size);
typedef void (*orvane_mtp_text_fn)(const char *text);
typedef void (*orvane_mtp_two_texts_fn)(const char *first, const char *second);
typedef void (*orvane_mtp_int_fn)(int value);
// Streaming players: start result, duration, and the window their canvas
// reports (0 for a canvas without window, -1 for no canvas at all).
typedef void (*orvane_mtp_player_config_fn)(int start_result, unsigned int duration, long long window);
typedef int (*orvane_mtp_player_info_fn)(int index, orvane_mtp_player_info *info);
typedef void (*orvane_mtp_player_fire_fn)(int index, int event);
// Runs inside Player::start on the caller's thread.
typedef void (*orvane_mtp_start_hook_fn)(void (*hook)(void *), void *cookie);
typedef void (*orvane_mtp_recommender_fn)(const char *name, const char *id, const char *picture,
                                          const char *profile, const char *service, const char *program,
                                          const char *clip);
typedef int (*orvane_mtp_authorization_fn)(char *buffer, int size);

}  // extern "C"

// Player events for orvane_mtp_player_fire.
enum { MTP_STARTED = 0, MTP_STOPPED = 1 };
