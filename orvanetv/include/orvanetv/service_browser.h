// DNS-SD browsing for one service type at a time, in the domain "local.",
// IPv4 only. One browse runs in the whole program, on a worker thread of
// its own; each instance that resolves is reported once through the found
// callback, instances that go away through the lost callback, both on the
// worker thread.
#ifndef ORVANETV_SERVICE_BROWSER_H
#define ORVANETV_SERVICE_BROWSER_H

#include <cstddef>
#include <cstdint>

extern "C" {

// address: four bytes in network order; port in host order; name UTF-8.
typedef void (*ServiceBrowserFoundCallback)(const uint8_t *address, uint16_t port, const char *name,
                                            void *context);
typedef void (*ServiceBrowserLostCallback)(const char *name, void *context);

enum ServiceBrowserBackend { SERVICE_BROWSER_AVAHI = 0, SERVICE_BROWSER_FAKE = 1 };

void service_browser_set_callbacks(ServiceBrowserFoundCallback found, ServiceBrowserLostCallback lost,
                                   void *context);
// Starts a browse for the type (copied). False while another browse runs,
// for an empty type, or when no thread could be started. A browse that was
// asked to stop but not yet waited for is waited for first.
bool service_browser_start(const char *service_type);
// Asks the worker to end and returns at once; safe from any thread,
// callbacks included.
void service_browser_request_stop(void);
// Asks the worker to end and waits for it. From the worker itself (inside
// a callback) it only asks.
void service_browser_stop(void);
// Forgets the callbacks, then stops as service_browser_stop does: once it
// returns on another thread no callback runs any more.
void service_browser_stop_and_forget(void);
// True from a start until the worker has ended.
bool service_browser_is_running(void);

// The Avahi backend is the default; tests choose the fake.
void service_browser_use_backend(ServiceBrowserBackend backend);

// Fake backend: the instances a test announces stand until withdrawn; a
// browse reports those standing and those announced while it runs.
void service_browser_fake_announce(const char *name, const uint8_t address[4], uint16_t port);
void service_browser_fake_withdraw(const char *name);
void service_browser_fake_clear(void);
// How many browses the fake has run, and the type of the last one.
int service_browser_fake_browse_count(void);
size_t service_browser_fake_last_type(char *buffer, size_t capacity);
}

#endif
