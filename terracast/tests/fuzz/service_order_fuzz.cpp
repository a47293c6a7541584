// The saved service order: any text orders the same services, each once.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "broadcast_plugin_impl.h"
#include "vimbal/service.h"

namespace {

class FuzzService : public Service {
 public:
  FuzzService(unsigned int id, int network) : Service(id, nullptr), network(network) {}
  std::string getName() const override { return "s"; }
  StreamType getStreamType() override { return STREAM_TYPE_TV; }
  int getOriginalNetwork() override { return network; }
  int getServiceId() override { return static_cast<int>(getId()); }
  std::string getTunerMode() override { return ""; }

 private:
  int network;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Ids 1, 2 and 12 show up a reader that confuses digits, 12 on networks 5 and 7 one that ignores
  // the network, and 4294967295 is the largest 32-bit id, beyond a signed int. Being static, the
  // services are built once for all runs.
  static FuzzService one(1, 5), two(2, 5), twelve(12, 5), other(12, 7), wide(4294967295u, 5);
  const std::vector<Service *> list = {&one, &two, &twelve, &other, &wide};
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<Service *> ordered = BroadcastPluginImpl::orderServices(text, list);
  // Equal length together with one occurrence of each service means nothing was lost, doubled or
  // added.
  if (ordered.size() != list.size()) __builtin_trap();
  for (Service *service : list)
    if (std::count(ordered.begin(), ordered.end(), service) != 1) __builtin_trap();
  return 0;
}
