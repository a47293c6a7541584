// A small FLUTE sender for tests: builds ALC/LCT packets with Compact
// No-Code FEC (EXT_FTI, EXT_FDT, EXT_CENC) and sends them to a multicast
// group through the loopback interface only.
#ifndef ZEMTA_TESTS_FLUTE_SENDER_H
#define ZEMTA_TESTS_FLUTE_SENDER_H

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace flute_sender {

using Bytes = std::string;

struct Header {
  uint8_t version = 1;
  bool with_tsi = true;
  uint32_t tsi = 7;
  uint32_t toi = 0;
  uint8_t codepoint = 0;
  int fdt_instance = -1;      // EXT_FDT when not negative
  int content_encoding = -1;  // EXT_CENC when not negative
  bool with_fti = true;
  uint64_t transfer_length = 0;
  uint16_t symbol_length = 1024;
  uint32_t max_block_length = 16;
};

inline void put_be(Bytes *out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One packet: LCT header with a 4-byte TSI and TOI, the extensions asked
// for, the FEC payload id (SBN, ESI) and the symbol.
inline Bytes packet(const Header &h, uint32_t sbn, uint32_t esi, const Bytes &symbol) {
  Bytes ext;
  if (h.fdt_instance >= 0) {
    put_be(&ext, 192, 1);
    put_be(&ext, (1u << 20) | (static_cast<uint32_t>(h.fdt_instance) & 0xFFFFF), 3);  // FLUTE version 1
  }
  if (h.content_encoding >= 0) {
    put_be(&ext, 193, 1);
    put_be(&ext, static_cast<uint32_t>(h.content_encoding), 1);
    put_be(&ext, 0, 2);
  }
  if (h.with_fti) {
    put_be(&ext, 64, 1);
    put_be(&ext, 4, 1);
    put_be(&ext, h.transfer_length, 6);
    put_be(&ext, 0, 2);
    put_be(&ext, h.symbol_length, 2);
    put_be(&ext, h.max_block_length, 4);
  }
  Bytes out;
  size_t fixed = 4 + 4 + (h.with_tsi ? 4 : 0) + 4;
  size_t header_length = fixed + ext.size();
  put_be(&out, static_cast<uint32_t>(h.version) << 4, 1);
  put_be(&out, (h.with_tsi ? 0x80 : 0) | 0x20, 1);  // S, O = 1 (32-bit TOI)
  put_be(&out, header_length / 4, 1);
  put_be(&out, h.codepoint, 1);
  put_be(&out, 0, 4);  // congestion control information
  if (h.with_tsi) put_be(&out, h.tsi, 4);
  put_be(&out, h.toi, 4);
  out += ext;
  put_be(&out, sbn, 2);
  put_be(&out, esi, 2);
  out += symbol;
  return out;
}

// Every packet of an object, in order, blocked as RFC 5052 says.
inline std::vector<Bytes> object_packets(Header h, const Bytes &data) {
  h.transfer_length = data.size();
  const uint64_t e = h.symbol_length, b = h.max_block_length;
  const uint64_t t = (data.size() + e - 1) / e;
  const uint64_t n = (t + b - 1) / b;
  const uint64_t large = (t + n - 1) / n, small = t / n, large_blocks = t - small * n;
  std::vector<Bytes> packets;
  uint64_t index = 0;
  for (uint64_t sbn = 0; sbn < n; ++sbn) {
    uint64_t length = sbn < large_blocks ? large : small;
    for (uint64_t esi = 0; esi < length; ++esi, ++index)
      packets.push_back(packet(h, static_cast<uint32_t>(sbn), static_cast<uint32_t>(esi),
                               data.substr(index * e, e)));
  }
  return packets;
}

struct File {
  uint32_t toi;
  std::string attributes;  // e.g. Content-Location="a.txt" Content-Length="10"
};

inline Bytes fdt_xml(const std::vector<File> &files, const std::string &instance_attributes = "") {
  Bytes xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<FDT-Instance xmlns=\"urn:IETF:metadata:2005:FLUTE:FDT\" Expires=\"4000000000\" " +
              instance_attributes + ">\n";
  for (const File &file : files)
    xml += "  <File TOI=\"" + std::to_string(file.toi) + "\" " + file.attributes + "/>\n";
  return xml + "</FDT-Instance>\n";
}

inline std::vector<Bytes> fdt_packets(Header h, int instance, const Bytes &xml) {
  h.toi = 0;
  h.fdt_instance = instance;
  return object_packets(h, xml);
}

// Shuffled, with every packet sent once and a third of them again.
inline std::vector<Bytes> shuffled_with_duplicates(std::vector<Bytes> packets, unsigned seed) {
  std::mt19937 random(seed);
  size_t count = packets.size();
  for (size_t i = 0; i < count; i += 3) packets.push_back(packets[i]);
  std::shuffle(packets.begin(), packets.end(), random);
  return packets;
}

// Sends to group:port out of the loopback interface, paced so that the
// receiver's socket buffer never overflows.
class Sender {
 public:
  Sender(const char *group, uint16_t port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    ip_mreqn interface_request{};
    interface_request.imr_address.s_addr = htonl(INADDR_LOOPBACK);
    interface_request.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
    setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &interface_request, sizeof interface_request);
    unsigned char loop = 1, ttl = 0;
    setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    destination_.sin_family = AF_INET;
    destination_.sin_port = htons(port);
    inet_pton(AF_INET, group, &destination_.sin_addr);
  }
  ~Sender() {
    if (fd_ >= 0) close(fd_);
  }
  Sender(const Sender &) = delete;
  Sender &operator=(const Sender &) = delete;

  bool send(const Bytes &datagram) {
    ssize_t sent = sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&destination_),
                          sizeof destination_);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    return sent == static_cast<ssize_t>(datagram.size());
  }

  bool send_all(const std::vector<Bytes> &datagrams) {
    bool all = true;
    for (const Bytes &datagram : datagrams) all = send(datagram) && all;
    return all;
  }

 private:
  int fd_ = -1;
  sockaddr_in destination_{};
};

}  // namespace flute_sender

#endif
