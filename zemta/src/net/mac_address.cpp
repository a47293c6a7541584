// Hardware address of the adapter that reaches a socket's remote IPv4
// network, from the system's interface list.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "zemta/pemu_socket.h"

namespace {

bool same_network(const ifaddrs *entry, in_addr_t remote) {
  if (!entry->ifa_addr || !entry->ifa_netmask || entry->ifa_addr->sa_family != AF_INET) return false;
  in_addr_t address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr;
  in_addr_t mask = reinterpret_cast<const sockaddr_in *>(entry->ifa_netmask)->sin_addr.s_addr;
  return (address & mask) == (remote & mask);
}

// The first match in list order wins; a remote outside the networks of the listed adapters gives
// nullptr.
const ifaddrs *adapter_reaching(const ifaddrs *list, in_addr_t remote) {
  for (const ifaddrs *entry = list; entry; entry = entry->ifa_next)
    if (same_network(entry, remote)) return entry;
  return nullptr;
}

// getifaddrs gives an interface one entry per address, so the IPv4 entry and the AF_PACKET entry
// holding the hardware address are joined by name.
const sockaddr_ll *hardware_address_of(const ifaddrs *list, const char *name) {
  for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
    if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_PACKET && entry->ifa_name &&
        std::strcmp(entry->ifa_name, name) == 0)
      return reinterpret_cast<const sockaddr_ll *>(entry->ifa_addr);
  }
  return nullptr;
}

}  // namespace

extern "C" {

PEMU_API int pemu_socket_local_mac_address(pemu_socket *socket, char *text) {
  if (!socket || !text) return 1;
  in_addr remote{};
  if (inet_pton(AF_INET, socket->remote_address, &remote) != 1) return 1;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) return 1;
  int result = 1;
  const ifaddrs *adapter = adapter_reaching(list, remote.s_addr);
  const sockaddr_ll *hardware = adapter ? hardware_address_of(list, adapter->ifa_name) : nullptr;
  // Other hardware address lengths would not fit the six-pair text, so they leave the result at 1.
  if (hardware && hardware->sll_halen == 6) {
    const unsigned char *b = hardware->sll_addr;
    std::snprintf(text, PEMU_SOCKET_MAC_TEXT_SIZE, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3],
                  b[4], b[5]);
    result = 0;
  }
  // The adapter and hardware pointers refer into this list, so it is freed only after the text is
  // written.
  freeifaddrs(list);
  return result;
}

}  // extern "C"
