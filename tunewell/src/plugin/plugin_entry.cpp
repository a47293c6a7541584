// Entry point of tunewell.so: makes the receiver context and registers the
// receiver, stream-delivery and device interfaces with the manager. The
// context outlives every attach and detach and is freed only when the
// module is unloaded or the process exits.
//
// At exit the plug-in's statics go while other plug-ins' task threads may
// still call through the records (a task whose detach never came). Every
// call through a record therefore passes a gate first: the teardown closes
// it, waits for the calls inside to leave and only then frees the context;
// a call after that is refused without touching it.
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "receiver_context.h"
#include "tunewell/stream_delivery.h"
#include "tunewell/tunewell_receiver.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"

namespace tunewell {

namespace {

// Static storage without a destructor: it stays valid while the statics
// with destructors go.
std::atomic<uint32_t> g_calls_inside{0};
std::atomic<bool> g_gate_closed{false};
ReceiverContext *g_context_left_behind = nullptr;

// How long the teardown waits for the calls inside; a call that does not
// leave keeps the context alive rather than hang the exit.
constexpr auto kDrainLimit = std::chrono::seconds(10);

// Counts a call in before its check, so the teardown either sees it inside
// or the call sees the gate closed.
class CallGate {
 public:
  CallGate() {
    g_calls_inside.fetch_add(1);
    open_ = !g_gate_closed.load();
  }
  ~CallGate() { g_calls_inside.fetch_sub(1); }
  CallGate(const CallGate &) = delete;
  CallGate &operator=(const CallGate &) = delete;
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

// True once no call is inside (within the limit).
bool CloseGate() {
  g_gate_closed.store(true);
  auto limit = std::chrono::steady_clock::now() + kDrainLimit;
  while (g_calls_inside.load() != 0) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The record's entry for an operation: the operation behind the gate; a
// closed gate answers 1 (failure) or nothing.
template <auto Operation>
struct Gated;

template <typename Result, typename... Args, Result (*Operation)(Args...)>
struct Gated<Operation> {
  static Result Call(Args... args) {
    CallGate gate;
    if (!gate.open()) {
      if constexpr (std::is_void_v<Result>) {
        return;
      } else {
        return 1;
      }
    }
    return Operation(args...);
  }
};

// A stream-delivery client as the interface record sees it; stream delivery
// calls it through Deliver, which adapts the packet length's type.
struct DeliveryClient {
  pemu_stream_delivery_callback callback;
  void *user;
  uint32_t listeners;
};

struct Plugin {
  std::unique_ptr<ReceiverContext> context;
  pemu_receiver_interface receiver{};
  pemu_stream_delivery_interface stream{};
  pemu_device_interface device{};
  std::mutex clients_mutex;
  std::list<DeliveryClient> clients;  // stable addresses: they are listener users

  Plugin() = default;
  Plugin(const Plugin &) = delete;
  Plugin &operator=(const Plugin &) = delete;
  // The context goes first (its detach stops the writers that deliver to
  // the clients), and only once no call is inside.
  ~Plugin() {
    if (CloseGate()) {
      context.reset();
    } else {
      g_context_left_behind = context.release();
    }
  }
};

Plugin &ThePlugin() {
  static Plugin plugin;
  return plugin;
}

void Deliver(const uint8_t *packet, int32_t length, void *user) {
  auto *client = static_cast<DeliveryClient *>(user);
  client->callback(packet, static_cast<uint32_t>(length), client->user);
}

DeliveryClient *FindClient(Plugin &plugin, pemu_stream_delivery_callback callback, void *user) {
  for (DeliveryClient &client : plugin.clients) {
    if (client.callback == callback && client.user == user) return &client;
  }
  return nullptr;
}

int StreamAttach(const uint32_t *feed_ids, uint32_t count, pemu_stream_delivery_callback callback, void *user) {
  TUNER_LOG(PEMU_DEBUG_INFO, "Client attached stream delivery callback %p for push data delivery",
            reinterpret_cast<void *>(callback));
  if (!callback || (!feed_ids && count > 0)) return 1;
  Plugin &plugin = ThePlugin();
  std::lock_guard<std::mutex> hold(plugin.clients_mutex);
  DeliveryClient *client = FindClient(plugin, callback, user);
  if (!client) {
    plugin.clients.push_back(DeliveryClient{callback, user, 0});
    client = &plugin.clients.back();
  }
  int result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (pemu_mpeg2_stream_listener_add(feed_ids[i], Deliver, client) == 0) {
      ++client->listeners;
    } else {
      result = 1;
    }
  }
  if (client->listeners == 0) plugin.clients.remove_if([client](const DeliveryClient &c) { return &c == client; });
  return result;
}

int StreamDetach(const uint32_t *feed_ids, uint32_t count, pemu_stream_delivery_callback callback, void *user) {
  TUNER_LOG(PEMU_DEBUG_INFO, "Client detached stream delivery callback %p for push data delivery",
            reinterpret_cast<void *>(callback));
  if (!feed_ids) return 1;
  Plugin &plugin = ThePlugin();
  std::lock_guard<std::mutex> hold(plugin.clients_mutex);
  DeliveryClient *client = FindClient(plugin, callback, user);
  if (!client) return 1;
  int result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Once removed, stream delivery no longer calls the client for that feed.
    if (pemu_mpeg2_stream_listener_remove(feed_ids[i], Deliver, client) == 0 && client->listeners > 0) {
      --client->listeners;
    } else {
      result = 1;
    }
  }
  if (client->listeners == 0) plugin.clients.remove_if([client](const DeliveryClient &c) { return &c == client; });
  return result;
}

void FillInterfaces(Plugin &plugin) {
  ReceiverContext *context = plugin.context.get();
  pemu_receiver_interface &receiver = plugin.receiver;
  receiver = pemu_receiver_interface{};
  receiver.name = TUNEWELL_RECEIVER_INTERFACE_NAME;
  receiver.context = context;
  receiver.attach = Gated<ReceiverAttach>::Call;
  receiver.detach = Gated<ReceiverDetach>::Call;
  receiver.tune = Gated<ReceiverTune>::Call;
  receiver.add_section_filter = Gated<ReceiverAddSectionFilter>::Call;
  receiver.remove_section_filter = Gated<ReceiverRemoveSectionFilter>::Call;
  receiver.add_pes_filters = Gated<ReceiverAddPesFilters>::Call;
  receiver.remove_pes_filter = Gated<ReceiverRemovePesFilter>::Call;
  receiver.get_statistics = Gated<ReceiverGetStatistics>::Call;
  receiver.get_data_feed_uri = ReceiverGetDataFeedUri;
  receiver.get_data_feed_handle = ReceiverGetDataFeedHandle;
  receiver.receiver_impl_callback = Gated<ReceiverImplCallback>::Call;

  pemu_stream_delivery_interface &stream = plugin.stream;
  stream = pemu_stream_delivery_interface{};
  stream.name = PEMU_MPEG2_STREAM_INTERFACE_NAME;
  stream.word1 = 0;
  stream.word2 = 2;
  stream.attach = Gated<StreamAttach>::Call;
  stream.detach = Gated<StreamDetach>::Call;

  pemu_device_interface &device = plugin.device;
  device = pemu_device_interface{};
  device.name = TUNEWELL_DEVICE_INTERFACE_NAME;
  device.request_type_count = 4;
  device.request_types[0] = TUNEWELL_REQUEST_LIST_SELECTED_RECEIVERS;
  device.request_types[1] = TUNEWELL_REQUEST_LIST_RECEIVERS;
  device.request_types[2] = TUNEWELL_REQUEST_SELECT_RECEIVER;
  device.request_types[3] = TUNEWELL_REQUEST_RESET_RECEIVERS_TO_DEFAULTS;
  device.context = context;
  device.execute = Gated<DeviceExecute>::Call;
}

}  // namespace

}  // namespace tunewell

extern "C" PEMU_API int pemu_init(void) {
  using namespace tunewell;
  Plugin &plugin = ThePlugin();
  if (!plugin.context) {
    plugin.context = std::make_unique<ReceiverContext>();
  } else if (plugin.context->state.load() == ReceiverState::kAttached) {
    // Loaded again while attached: the records in use stay as they are.
    TUNER_LOG(PEMU_DEBUG_WARN, "BDA receiver is still attached");
  }
  if (plugin.context->state.load() != ReceiverState::kAttached) FillInterfaces(plugin);
  pemu_manager_register_interface(PEMU_INTERFACE_RECEIVER, &plugin.receiver);
  pemu_manager_register_interface(PEMU_INTERFACE_STREAM_DELIVERY, &plugin.stream);
  pemu_manager_register_interface(PEMU_INTERFACE_DEVICE, &plugin.device);
  return 0;
}
