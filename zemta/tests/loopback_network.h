// Multicast tests run in a network namespace of their own whose only
// interface is the loopback interface: groups are joined on "lo" and
// nothing reaches a real network. Enter it before any thread exists.
#ifndef ZEMTA_TESTS_LOOPBACK_NETWORK_H
#define ZEMTA_TESTS_LOOPBACK_NETWORK_H

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace loopback_network {

inline bool write_file(const char *path, const std::string &text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

// Unshares the network (as a user namespace's root when needed), brings
// "lo" up with multicast and routes 224.0.0.0/4 through it.
inline bool enter() {
  if (unshare(CLONE_NEWNET) != 0) {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    write_file("/proc/self/setgroups", "deny");
    if (!write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
      return false;
  }
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  bool ready = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP | IFF_MULTICAST;
  ready = ready && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  rtentry route{};
  auto *destination = reinterpret_cast<sockaddr_in *>(&route.rt_dst);
  auto *mask = reinterpret_cast<sockaddr_in *>(&route.rt_genmask);
  destination->sin_family = mask->sin_family = AF_INET;
  destination->sin_addr.s_addr = htonl(0xE0000000u);
  mask->sin_addr.s_addr = htonl(0xF0000000u);
  route.rt_flags = RTF_UP;
  char device[] = "lo";
  route.rt_dev = device;
  ready = ready && ioctl(fd, SIOCADDRT, &route) == 0;
  close(fd);
  return ready;
}

}  // namespace loopback_network

#endif
