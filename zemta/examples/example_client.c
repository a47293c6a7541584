/* A small client of the middleware: starts it on a data and a library
 * directory, scans when no provider is stored yet, then lists every
 * provider with its services, their attributes, programme events and
 * feeds, opens and closes one feed, and stops.
 *
 * Usage: example_client DATA_DIRECTORY LIBRARY_DIRECTORY [SCAN_SECONDS]
 * Exit status 0 when the session ran, 1 when the middleware did not start. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zemta/zemta.h"

/* What the callbacks tell the main thread. */
typedef struct session_state {
  /* note changes the counters under this lock and wait_for tests them under it. */
  pthread_mutex_t lock;
  /* One condition serves all three counters, so a wake-up does not say which of them moved; each
     waiter tests its own again. */
  pthread_cond_t changed;
  /* These three are counts, not yes/no flags: a waiter compares with the value it expects, which
     lets feeds be opened and closed more than once in a session. */
  int discover_finished;
  int feeds_opened;
  int feeds_closed;
  uint32_t last_cookie;
} session_state;

/* flag must point at a counter inside state, since only that state's lock is taken. Changing the
   counter and broadcasting under the lock means a waiter cannot miss the change between its test
   and its sleep. */
static void note(session_state *state, int *flag, uint32_t cookie) {
  pthread_mutex_lock(&state->lock);
  *flag += 1;
  state->last_cookie = cookie;
  pthread_cond_broadcast(&state->changed);
  pthread_mutex_unlock(&state->lock);
}

/* index counts 32-bit words, not bytes: index 1 starts at byte 4. The caller must ask only for
   words that the event carries, because no length is checked here. */
static uint32_t data_word(const zemta_event *event, unsigned index) {
  uint32_t word;
  const uint8_t *at = event->data + 4 * index;
  /* The least significant byte comes first, so 10 27 00 00 (hex) gives 10000 on any host. The
     casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
     signed int. */
  word = (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
  return word;
}

/* Callbacks run on the middleware's manager thread. */
static void on_event(const zemta_event *event, void *user) {
  session_state *state = (session_state *)user;
  switch (event->id) {
    case ZEMTA_EVENT_RECEIVER_ON:
      printf("event: receiver on: %s\n", ((const zemta_receiver_on_event *)(const void *)event)->name);
      break;
    case ZEMTA_EVENT_DISCOVER_PROGRESS:
      printf("event: scan %u%%\n", (unsigned)data_word(event, 0));
      break;
    case ZEMTA_EVENT_DISCOVER_FINISHED:
      note(state, &state->discover_finished, 0);
      break;
    case ZEMTA_EVENT_FEEDS_OPEN:
      note(state, &state->feeds_opened, data_word(event, 1));
      break;
    case ZEMTA_EVENT_FEEDS_CLOSED:
      note(state, &state->feeds_closed, data_word(event, 1));
      break;
    default:
      break;
  }
  /* Output to a pipe or file is block buffered, so without this the progress lines would show up
     late. */
  fflush(stdout);
}

/* Waits until *flag reaches want or the seconds pass; 1 when it did. */
static int wait_for(session_state *state, const int *flag, int want, int seconds) {
  struct timespec until;
  int reached;
  /* pthread_cond_timedwait takes an absolute time, by default on this clock. Computing it once
     keeps early wake-ups from lengthening the wait. */
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += seconds;
  pthread_mutex_lock(&state->lock);
  /* Wake-ups may be spurious or meant for another counter, hence the loop. A count already reached
     returns without sleeping. */
  while (*flag < want) {
    if (pthread_cond_timedwait(&state->changed, &state->lock, &until) == ETIMEDOUT) break;
  }
  /* Tested again after a time-out, so a change that arrived just at the deadline still counts. */
  reached = *flag >= want;
  pthread_mutex_unlock(&state->lock);
  return reached;
}

static void print_text(const zemta_esg_object *object, uint32_t attribute, const char *label) {
  /* Null at the start, so the release at the end never gets an unset pointer when the getter fails
     without storing one. */
  char *text = NULL;
  if (zemta_attribute_get_str(object, attribute, &text) == 0 && text) {
    printf(" %s=\"%s\"", label, text);
  }
  pemu_mem_free(text);
}

static void print_int(const zemta_esg_object *object, uint32_t attribute, const char *label) {
  int32_t value = 0;
  /* An attribute that cannot be read leaves no trace in the line, which keeps it distinct from a
     real 0. */
  if (zemta_attribute_get_int(object, attribute, &value) == 0) printf(" %s=%d", label, (int)value);
}

static void print_bool(const zemta_esg_object *object, uint32_t attribute, const char *label) {
  uint32_t value = 0;
  if (zemta_attribute_get_bool(object, attribute, &value) == 0) printf(" %s=%s", label, value ? "yes" : "no");
}

static void print_types(const zemta_esg_object *service) {
  int32_t *types = NULL;
  uint32_t count = 0;
  uint32_t i;
  if (zemta_attribute_get_array_int(service, ZEMTA_ATTRIBUTE_SERVICE_TYPE, &types, &count) != 0) return;
  printf(" types=");
  /* Types 1 and 3 print as "1,3"; the comma precedes every entry but the first. */
  for (i = 0; i < count; ++i) printf("%s%d", i ? "," : "", (int)types[i]);
  /* Integer arrays go back through their own release function, unlike the texts and object lists
     here. */
  zemta_attribute_free_array_int(types);
}

static void list_program_events(const zemta_esg_object *service) {
  zemta_esg_object *events = NULL;
  uint32_t count = 0;
  uint32_t i;
  if (zemta_program_events_get(service, &events, &count) != 0) return;
  for (i = 0; i < count; ++i) {
    printf("    event %u:", (unsigned)events[i].id);
    print_text(&events[i], ZEMTA_ATTRIBUTE_NAME, "name");
    print_int(&events[i], ZEMTA_ATTRIBUTE_START_TIME, "start");
    print_int(&events[i], ZEMTA_ATTRIBUTE_END_TIME, "end");
    print_text(&events[i], ZEMTA_ATTRIBUTE_DESCRIPTION, "description");
    printf("\n");
  }
  pemu_mem_free(events);
}

/* Opens the feed and waits for the answer, then closes it. */
static void try_feed(session_state *state, const zemta_esg_object *feed) {
  /* Keeps its value between calls, so the first feed uses 1001 and the next 1002. Open and close
     of one feed share the number. */
  static uint32_t cookie = 1000;
  /* Both counts are taken before the request, since the answer may arrive on the manager thread
     before the wait begins. With 0 here and the answer already in, the counter is 1 and wait_for
     returns at once. */
  int opened = state->feeds_opened;
  int closed = state->feeds_closed;
  ++cookie;
  if (zemta_feeds_open(feed, 1, cookie) != 0) {
    printf("      feed %u: open refused\n", (unsigned)feed->id);
    return;
  }
  printf("      feed %u: %s\n", (unsigned)feed->id,
         wait_for(state, &state->feeds_opened, opened + 1, 5) ? "opened" : "no open answer");
  /* Close is requested even when no open answer came within the 5 seconds; only a refused open
     skips it. */
  if (zemta_feeds_close(feed, 1, cookie) == 0) {
    printf("      feed %u: %s\n", (unsigned)feed->id,
           wait_for(state, &state->feeds_closed, closed + 1, 5) ? "closed" : "no close answer");
  }
}

static void list_feeds(session_state *state, const zemta_esg_object *service, int *feed_tried) {
  zemta_esg_object *feeds = NULL;
  uint32_t count = 0;
  uint32_t i;
  if (zemta_esg_object_feeds_get(service, &feeds, &count) != 0) return;
  for (i = 0; i < count; ++i) {
    printf("    feed %u:", (unsigned)feeds[i].id);
    print_int(&feeds[i], ZEMTA_ATTRIBUTE_PID, "pid");
    print_int(&feeds[i], ZEMTA_ATTRIBUTE_FEED_TYPE, "type");
    print_text(&feeds[i], ZEMTA_ATTRIBUTE_LANGUAGE, "language");
    printf("\n");
  }
  /* The flag belongs to list_services, so one feed is tried per provider: the first feed of the
     first service that has any. It is set before the attempt, so a refused open is not followed by
     another try. */
  if (count > 0 && !*feed_tried) {
    *feed_tried = 1;
    try_feed(state, &feeds[0]);
  }
  pemu_mem_free(feeds);
}

static void list_services(session_state *state, const zemta_provider *provider) {
  zemta_esg_object *services = NULL;
  uint32_t count = 0;
  uint32_t i;
  int feed_tried = 0;
  int status = zemta_services_get(provider, &services, &count);
  if (status != 0) {
    printf("  no services (%d)\n", status);
    return;
  }
  for (i = 0; i < count; ++i) {
    printf("  service %u:", (unsigned)services[i].id);
    print_text(&services[i], ZEMTA_ATTRIBUTE_NAME, "name");
    print_int(&services[i], ZEMTA_ATTRIBUTE_NUMBER, "number");
    print_bool(&services[i], ZEMTA_ATTRIBUTE_IS_FREE, "free");
    print_types(&services[i]);
    printf("\n");
    list_program_events(&services[i]);
    list_feeds(state, &services[i], &feed_tried);
  }
  pemu_mem_free(services);
}

static void list_languages(zemta_handle handle) {
  char *codes = NULL;
  uint32_t count = 0;
  uint32_t i;
  if (zemta_available_esg_languages_get(handle, &codes, &count) != 0) return;
  printf("guide languages:");
  /* The codes are packed three bytes each without separators, so the precision ends each one:
     "engdeu" with a count of 2 prints " eng deu". */
  for (i = 0; i < count; ++i) printf(" %.3s", codes + 3 * i);
  printf("\n");
  pemu_mem_free(codes);
}

/* An activated provider stays active on return; main releases it after the languages are listed. A
   failed activation skips only this provider. */
static void visit_provider(session_state *state, zemta_provider *provider) {
  printf("provider %u \"%s\" protocol %u\n", (unsigned)provider->provider_id, provider->name,
         (unsigned)provider->protocol);
  if (zemta_provider_activate(provider) != 0) {
    printf("  cannot be activated\n");
    return;
  }
  list_services(state, provider);
}

static void release_provider(zemta_provider *provider) {
  zemta_provider_deactivate(provider);
  zemta_provider_unmount(provider);
}

/* The stored providers, after a scan when there are none. */
static int bound_providers(zemta_handle handle, session_state *state, int scan_seconds, zemta_provider **providers,
                           uint32_t *count) {
  int status = zemta_providers_get(handle, providers, count);
  /* A scan time of 0 or less turns scanning off, and the empty list is returned as it is. */
  if (status != 0 || *count > 0 || scan_seconds <= 0) return status;
  /* The first list is released here because the second read overwrites the pointer. */
  pemu_mem_free(*providers);
  *providers = NULL;
  printf("no provider stored: scanning\n");
  if (zemta_discover_start(handle, 0, 0, NULL, 0) != 0) return 1;
  if (!wait_for(state, &state->discover_finished, 1, scan_seconds)) {
    printf("scan did not finish\n");
    /* After a time-out the scan is cancelled, and whatever providers are stored by then are still
       read below. */
    zemta_discover_cancel(handle);
  }
  return zemta_providers_get(handle, providers, count);
}

int main(int argc, char **argv) {
  /* Must match the cases in on_event: a new case there also needs its id here to be registered. */
  static const uint32_t kEvents[] = {ZEMTA_EVENT_RECEIVER_ON, ZEMTA_EVENT_DISCOVER_PROGRESS,
                                     ZEMTA_EVENT_DISCOVER_FINISHED, ZEMTA_EVENT_FEEDS_OPEN,
                                     ZEMTA_EVENT_FEEDS_CLOSED};
  zemta_event_callback callbacks[sizeof kEvents / sizeof kEvents[0]];
  session_state state;
  zemta_handle handle = NULL;
  zemta_provider *providers = NULL;
  uint32_t provider_count = 0;
  const zemta_version_info *version = NULL;
  int scan_seconds;
  uint32_t i;

  if (argc < 3) {
    fprintf(stderr, "usage: %s DATA_DIRECTORY LIBRARY_DIRECTORY [SCAN_SECONDS]\n", argv[0]);
    return 2;
  }
  /* atoi gives 0 for text that is not a number, which turns the scan off. */
  scan_seconds = argc > 3 ? atoi(argv[3]) : 30;
  /* The state must be complete before zemta_init, which hands its address to callbacks on another
     thread. */
  pthread_mutex_init(&state.lock, NULL);
  pthread_cond_init(&state.changed, NULL);
  state.discover_finished = state.feeds_opened = state.feeds_closed = 0;
  state.last_cookie = 0;
  for (i = 0; i < sizeof kEvents / sizeof kEvents[0]; ++i) {
    callbacks[i].event_id = kEvents[i];
    callbacks[i].callback = on_event;
  }

  if (zemta_version_info_get(&version) == 0) printf("middleware %s, build %s\n", version->product_code, version->build);
  if (zemta_init(&handle, NULL, argv[1], argv[2], callbacks, sizeof kEvents / sizeof kEvents[0], &state) != 0) {
    fprintf(stderr, "the middleware did not start\n");
    return 1;
  }
  zemta_allow_updates(handle);

  /* A failure here does not end the session; the loops below run over whatever count was stored. */
  if (bound_providers(handle, &state, scan_seconds, &providers, &provider_count) != 0) {
    printf("providers could not all be read\n");
  }
  printf("%u provider(s)\n", (unsigned)provider_count);
  for (i = 0; i < provider_count; ++i) visit_provider(&state, &providers[i]);
  list_languages(handle);
  for (i = 0; i < provider_count; ++i) release_provider(&providers[i]);
  /* Comes after the releases, which still use the entries of this array. */
  pemu_mem_free(providers);

  /* Must precede the destruction of the condition and the lock, which callbacks use while the
     middleware runs. */
  zemta_deinit(handle);
  pthread_cond_destroy(&state.changed);
  pthread_mutex_destroy(&state.lock);
  printf("stopped\n");
  return 0;
}
