// TCP and UDP sockets behind the fixed socket record: numeric resolution,
// open (bind, listen, connect, multicast join), read, write, accept, modes
// and options.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "zemta/pemu_msg.h"
#include "zemta/pemu_socket.h"

#ifndef IP_MULTICAST_ALL
#define IP_MULTICAST_ALL 49
#endif
#ifndef IPV6_MULTICAST_ALL
#define IPV6_MULTICAST_ALL 29
#endif

namespace {

// How long a blocked send may make no progress before the write fails.
constexpr int kSendStallMs = 5000;

// Guards the resolver; the system needs no library start.
std::mutex &init_mutex() {
  // Built on the first call, and the language makes that construction thread-safe. The
  // pemu_socket_init calls share this one mutex.
  static std::mutex mutex;
  return mutex;
}

bool has_text(const char *text) { return text && *text; }

bool is_open(const pemu_socket *socket) { return socket && socket->state == PEMU_SOCKET_OPEN; }

// The terminator needs a place too: a field of 16 bytes takes at most 15 characters. Text that is
// too long is refused whole rather than cut, and the destination stays untouched.
bool copy_text(char *destination, size_t size, const char *text) {
  size_t length = std::strlen(text);
  if (length >= size) return false;
  std::memcpy(destination, text, length + 1);
  return true;
}

// The kernel calls want the length of the actual family, 16 bytes for IPv4 and 28 for IPv6, not
// the size of the union. Families other than AF_INET6 count as IPv4.
socklen_t address_length(const pemu_socket_address &address) {
  return address.generic.sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Decimal 0 to 65535; the resolver would take larger numbers modulo 65536.
bool is_port_text(const char *text) {
  // Five characters at most keep strtoul from overflowing. The digit check below also refuses the
  // signs and leading blanks that strtoul would take, so "+80" fails here, while "65536" passes
  // both checks and fails the range test.
  if (!has_text(text) || std::strlen(text) > 5) return false;
  for (const char *c = text; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return std::strtoul(text, nullptr, 10) <= 65535;
}

// Turns numeric text into a binary address without a name lookup, so a host name fails instead of
// waiting for DNS. An empty host gives the wildcard address because of AI_PASSIVE, and an empty
// port gives port 0. On failure out is not changed.
bool resolve(const char *host, const char *port, uint32_t kind, int family, pemu_socket_address *out) {
  if (has_text(port) && !is_port_text(port)) return false;
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_family = family;
  hints.ai_socktype = kind == PEMU_SOCKET_UDP ? SOCK_DGRAM : SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(has_text(host) ? host : nullptr, has_text(port) ? port : nullptr, &hints, &found) != 0)
    return false;
  // Only the first result is used. The size and family test keeps the copy within out and limits
  // the rest of the code to the two families it handles.
  bool fits = found->ai_addrlen <= sizeof(*out) &&
              (found->ai_family == AF_INET || found->ai_family == AF_INET6);
  if (fits) {
    // An IPv4 address fills just 16 of the 28 bytes, so the remainder is cleared first.
    std::memset(out, 0, sizeof(*out));
    std::memcpy(out, found->ai_addr, found->ai_addrlen);
  }
  freeaddrinfo(found);
  return fits;
}

bool address_to_text(const sockaddr *address, char *text, size_t size) {
  const void *bytes = nullptr;
  if (address->sa_family == AF_INET)
    bytes = &reinterpret_cast<const sockaddr_in *>(address)->sin_addr;
  else if (address->sa_family == AF_INET6)
    bytes = &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
  else
    return false;
  return inet_ntop(address->sa_family, bytes, text, static_cast<socklen_t>(size)) != nullptr;
}

// Ports are stored in network byte order; the bytes 1F 90 come back as 8080.
uint16_t port_of(const pemu_socket_address &address) {
  return ntohs(address.generic.sa_family == AF_INET6 ? address.v6.sin6_port : address.v4.sin_port);
}

bool set_fd_nonblocking(int fd, bool nonblocking) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  // Only the O_NONBLOCK bit changes and the other status flags are kept. When the descriptor
  // already has the wanted mode, the second fcntl is skipped.
  int wanted = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return wanted == flags || fcntl(fd, F_SETFL, wanted) == 0;
}

// A failed fcntl reads as blocking; connect_within then tries to change the mode and reports the
// failure from there.
bool fd_is_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK);
}

bool address_is_multicast(const pemu_socket_address &address) {
  if (address.generic.sa_family == AF_INET) return IN_MULTICAST(ntohl(address.v4.sin_addr.s_addr));
  if (address.generic.sa_family == AF_INET6) return IN6_IS_ADDR_MULTICAST(&address.v6.sin6_addr);
  return false;
}

// Waits for one poll event on fd; the revents, 0 on time-out, -1 on failure.
int poll_one(int fd, short events, int timeout_ms) {
  pollfd entry{fd, events, 0};
  for (;;) {
    int ready = poll(&entry, 1, timeout_ms);
    // The result can carry POLLERR, POLLHUP or POLLNVAL even though the caller did not ask for
    // them, so a positive value alone does not mean that the wanted event came.
    if (ready > 0) return entry.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// poll takes a signed int, and a negative value means no limit. So 5000 stays 5000, while
// 0xFFFFFFFF becomes -1 and waits without end.
int poll_timeout(uint32_t ms) { return ms > 0x7FFFFFFFu ? -1 : static_cast<int>(ms); }

// Joins (or leaves) the group on every interface that takes it: IPv4 on the
// interface the system picks for the group, IPv6 on the scope's interface or
// else on each interface. True when at least one membership changed.
bool change_membership(const pemu_socket &socket, bool join) {
  const pemu_socket_address &group = socket.local;
  if (group.generic.sa_family == AF_INET) {
    // The interface index stays 0 and the address is the wildcard, which leaves the choice of
    // interface to the system.
    ip_mreqn request{};
    request.imr_multiaddr = group.v4.sin_addr;
    request.imr_address.s_addr = htonl(INADDR_ANY);
    return setsockopt(socket.handle, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
                      &request, sizeof(request)) == 0;
  }
  auto change_on = [&](unsigned index) {
    ipv6_mreq request{};
    request.ipv6mr_multiaddr = group.v6.sin6_addr;
    request.ipv6mr_interface = index;
    return setsockopt(socket.handle, IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &request,
                      sizeof(request)) == 0;
  };
  if (group.v6.sin6_scope_id != 0) return change_on(group.v6.sin6_scope_id);
  bool changed = false;
  if (struct if_nameindex *interfaces = if_nameindex()) {
    // The list ends with an entry whose index is 0. change_on stands before the || so that it
    // still runs for the remaining interfaces after one has succeeded; the other order would stop
    // at the first membership.
    for (struct if_nameindex *entry = interfaces; entry->if_index != 0; ++entry)
      changed = change_on(entry->if_index) || changed;
    if_freenameindex(interfaces);
  }
  return changed;
}

// Only the groups this socket joined reach it, not every group some other
// socket joined on the same port.
void receive_own_groups_only(const pemu_socket &socket) {
  // The results are ignored, so a system that refuses the option still opens the socket with its
  // default behaviour.
  int off = 0;
  if (socket.local.generic.sa_family == AF_INET)
    setsockopt(socket.handle, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof(off));
  else
    setsockopt(socket.handle, IPPROTO_IPV6, IPV6_MULTICAST_ALL, &off, sizeof(off));
}

// A multicast group is received through the wildcard address of its
// family; a unicast local address is bound as given, so a server on the
// loopback address is reachable on loopback only.
pemu_socket_address bind_address(const pemu_socket &socket) {
  pemu_socket_address address = socket.local;
  if (!address_is_multicast(address)) return address;
  if (address.generic.sa_family == AF_INET) {
    address.v4.sin_addr.s_addr = htonl(INADDR_ANY);
  } else {
    address.v6.sin6_addr = in6addr_any;
  }
  return address;
}

bool bind_local(pemu_socket *socket) {
  int one = 1;
  // Has to be set before bind to have an effect on it. It lets a server take its port again while
  // old connections linger in TIME_WAIT.
  setsockopt(socket->handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  pemu_socket_address address = bind_address(*socket);
  return bind(socket->handle, &address.generic, address_length(address)) == 0;
}

// With local port 0 the kernel picks a free port during bind, so this must run after bind_local. A
// port that the caller chose is left alone.
void read_back_chosen_port(pemu_socket *socket) {
  if (socket->local_port != 0) return;
  pemu_socket_address bound{};
  socklen_t length = sizeof(bound);
  if (getsockname(socket->handle, &bound.generic, &length) == 0) socket->local_port = port_of(bound);
}

// Must run before close_handle: that sets the handle to -1, and the notification would then no
// longer be cleared.
void stop_watching(pemu_socket *socket) {
  if (socket->watched && socket->handle >= 0) pemu_msg_aio_clear_notify(&socket->handle);
  socket->watched = 0;
}

// A watched socket is reported once per readiness; after it was served it
// is armed again so that the next readiness wakes its task.
void rearm_watch(pemu_socket *socket) {
  if (socket->watched)
    pemu_msg_aio_set_notify(&socket->handle, socket->watch_timeout, socket->watch_user_value);
}

void close_handle(pemu_socket *socket) {
  if (socket->handle >= 0) ::close(socket->handle);
  // With -1 stored, a second call skips close and cannot hit a descriptor number the system has
  // since given to something else.
  socket->handle = -1;
  socket->state = PEMU_SOCKET_CLOSED;
}

// Common exit for failures after the descriptor was created. It also drops the watch, so a later
// open is unwatched unless pemu_socket_set_notify is called again.
int fail_open(pemu_socket *socket) {
  stop_watching(socket);
  close_handle(socket);
  return 1;
}

// Connects with a time limit by making the descriptor nonblocking, waiting until it is writable
// and then restoring the earlier mode. On failure the mode is not restored; the failure reaches
// pemu_socket_open, which closes the descriptor.
bool connect_within(pemu_socket *socket, int wait_ms) {
  int fd = socket->handle;
  bool was_nonblocking = fd_is_nonblocking(fd);
  if (!was_nonblocking && !set_fd_nonblocking(fd, true)) return false;
  int result = connect(fd, &socket->remote.generic, address_length(socket->remote));
  if (result != 0 && errno != EINPROGRESS) return false;
  if (result != 0) {
    if (poll_one(fd, POLLOUT, wait_ms) <= 0) return false;
    // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for a connection,
    // otherwise the error, such as a refusal.
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
  }
  return was_nonblocking || set_fd_nonblocking(fd, false);
}

// A client does not choose its own address, so this asks the kernel, after connect or accept,
// which one the connection uses.
void record_local_end(pemu_socket *socket) {
  pemu_socket_address local{};
  socklen_t length = sizeof(local);
  if (getsockname(socket->handle, &local.generic, &length) != 0) return;
  socket->local = local;
  address_to_text(&local.generic, socket->local_address, sizeof(socket->local_address));
}

bool open_tcp_client(pemu_socket *socket) {
  if (!connect_within(socket, PEMU_SOCKET_CONNECT_WAIT_MS)) return false;
  record_local_end(socket);
  return true;
}

bool open_tcp_server(pemu_socket *socket) {
  if (!bind_local(socket) || listen(socket->handle, PEMU_SOCKET_LISTEN_BACKLOG) != 0) return false;
  read_back_chosen_port(socket);
  return true;
}

// The multicast option is set ahead of bind, so it already applies when the socket starts to
// receive on its port. The group itself is joined later, in pemu_socket_open.
bool open_bound_udp(pemu_socket *socket) {
  if (socket->multicast) receive_own_groups_only(*socket);
  if (!bind_local(socket)) return false;
  read_back_chosen_port(socket);
  return true;
}

// A stream may take only part of the data: if 4 of 10 bytes go out, the next round sends the last
// 6. MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE. On failure
// some bytes may already have been sent.
bool send_all(int fd, const uint8_t *data, uint32_t length) {
  uint32_t sent = 0;
  while (sent < length) {
    ssize_t count = send(fd, data + sent, length - sent, MSG_NOSIGNAL);
    if (count > 0) {
      sent += static_cast<uint32_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full send buffer on a nonblocking socket leads here. The limit applies to each wait, not
      // to the whole write, so a slow peer that keeps reading can take longer in total.
      int ready = poll_one(fd, POLLOUT, kSendStallMs);
      if (ready <= 0 || (ready & (POLLERR | POLLNVAL))) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The operation is passed in so that datagram and stream reads share one retry rule. errno is
// looked at only after a negative count, because a successful call does not reset it.
ssize_t retry_interrupted(ssize_t (*operation)(pemu_socket *), pemu_socket *socket) {
  ssize_t count;
  do {
    count = operation(socket);
  } while (count < 0 && errno == EINTR);
  return count;
}

ssize_t receive_datagram(pemu_socket *socket) {
  sockaddr_storage sender{};
  socklen_t length = sizeof(sender);
  ssize_t count = recvfrom(socket->handle, socket->buffer, socket->buffer_capacity, 0,
                           reinterpret_cast<sockaddr *>(&sender), &length);
  // An empty datagram has count 0 and still has a sender. The whole field is copied; the bytes
  // beyond the actual address are zero because sender starts cleared.
  if (count >= 0) std::memcpy(socket->last_sender, &sender, sizeof(socket->last_sender));
  return count;
}

ssize_t receive_stream(pemu_socket *socket) {
  return recv(socket->handle, socket->buffer, socket->buffer_capacity, 0);
}

}  // namespace

static_assert(sizeof(pemu_socket_address) == 28, "binary address takes 28 bytes");
// The copies between last_sender and a sockaddr_storage use the size of last_sender, so a
// difference would read or write past one of them.
static_assert(sizeof(sockaddr_storage) == PEMU_SOCKET_SENDER_SIZE, "last sender holds a sockaddr_storage");

extern "C" {

// Fills the record without creating a descriptor; pemu_socket_open does that. The record is wiped
// first, so an open socket must be closed before, and a receive buffer must be set afterwards.
PEMU_API int pemu_socket_init(pemu_socket *socket, uint32_t kind, const char *remote_host,
                              const char *remote_port, const char *local_address,
                              const char *local_port) {
  if (!socket) return 1;
  std::lock_guard<std::mutex> hold(init_mutex());
  std::memset(socket, 0, sizeof(*socket));
  socket->handle = -1;
  socket->state = PEMU_SOCKET_CLOSED;
  socket->kind = kind;
  if (kind != PEMU_SOCKET_TCP && kind != PEMU_SOCKET_UDP) return 1;
  // A local port asks for a bound socket and a remote host for a peer. At least one of them is
  // required.
  if (!has_text(local_port) && !has_text(remote_host)) return 1;

  int family = has_text(local_port) && !has_text(local_address) ? AF_INET : AF_UNSPEC;
  if (has_text(local_address) || has_text(local_port)) {
    if (!resolve(local_address, local_port, kind, family, &socket->local)) return 1;
  }
  if (has_text(remote_host)) {
    if (!resolve(remote_host, remote_port, kind, family, &socket->remote)) return 1;
  }
  // The text is stored only when a local port was given, and pemu_socket_open takes a non-empty
  // local_address as the sign to bind.
  if (has_text(local_port)) {
    socket->local_port = port_of(socket->local);
    const char *text = has_text(local_address) ? local_address : "0.0.0.0";
    if (!copy_text(socket->local_address, sizeof(socket->local_address), text)) return 1;
  }
  if (has_text(remote_host) &&
      !copy_text(socket->remote_address, sizeof(socket->remote_address), remote_host))
    return 1;
  return 0;
}

PEMU_API int pemu_socket_open(pemu_socket *socket) {
  if (!socket) return 1;
  if (is_open(socket)) return 0;
  bool has_local = socket->local_address[0] != '\0';
  int family = has_local ? socket->local.generic.sa_family : socket->remote.generic.sa_family;
  int type = socket->kind == PEMU_SOCKET_UDP ? SOCK_DGRAM : SOCK_STREAM;
  socket->state = PEMU_SOCKET_CLOSED;
  socket->handle = ::socket(family, type | SOCK_CLOEXEC, 0);
  if (socket->handle < 0) {
    socket->handle = -1;
    socket->watched = 0;
    return 1;
  }
  // The watch may have been requested while the socket was closed. It is armed here, before bind
  // or connect, and a watched socket is always made nonblocking.
  if (socket->watched) {
    if (!set_fd_nonblocking(socket->handle, true)) return fail_open(socket);
    socket->nonblocking = 1;
    if (pemu_msg_aio_set_notify(&socket->handle, socket->watch_timeout, socket->watch_user_value) != 0) {
      socket->watched = 0;
      return fail_open(socket);
    }
  }
  // Applies a mode chosen while the socket was closed. If that fails, the flag is cleared to match
  // the blocking descriptor, and opening goes on.
  if (socket->nonblocking && !set_fd_nonblocking(socket->handle, true)) socket->nonblocking = 0;

  // Must be known before open_bound_udp, which reads it to limit the groups received.
  socket->multicast = has_local && address_is_multicast(socket->local) ? 1 : 0;
  bool opened = true;
  // With a local address TCP listens, without one it connects. UDP without a local address needs
  // no step here: pemu_socket_write passes the remote address with each datagram.
  if (socket->kind == PEMU_SOCKET_TCP)
    opened = has_local ? open_tcp_server(socket) : open_tcp_client(socket);
  else if (has_local)
    opened = open_bound_udp(socket);
  if (!opened) return fail_open(socket);

  socket->state = PEMU_SOCKET_OPEN;
  int size = PEMU_SOCKET_DEFAULT_RCVBUF;
  setsockopt(socket->handle, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  // Joining follows the bind, and one successful membership is enough. If none succeeds, fail_open
  // takes back the open state set just above.
  if (socket->multicast && !change_membership(*socket, true)) return fail_open(socket);
  return 0;
}

PEMU_API int pemu_socket_close(pemu_socket *socket) {
  if (!socket) return 1;
  if (!is_open(socket)) {
    // A watch requested before opening is forgotten as well, so the next open does not arm it.
    socket->watched = 0;
    socket->state = PEMU_SOCKET_CLOSED;
    return 0;
  }
  stop_watching(socket);
  // Leaving the group needs a valid descriptor, so it comes before close_handle.
  if (socket->multicast) change_membership(*socket, false);
  close_handle(socket);
  return 0;
}

// A return of 0 with received 0 is not an error: the TCP peer has ended its side, or an empty
// datagram arrived. On a nonblocking socket, having no data yet returns 1, like other failures.
PEMU_API int pemu_socket_read(pemu_socket *socket) {
  if (!is_open(socket)) return 1;
  socket->received = 0;
  if (!socket->buffer) return 1;
  ssize_t count = retry_interrupted(socket->kind == PEMU_SOCKET_UDP ? receive_datagram : receive_stream, socket);
  // Armed before the count is checked, so a failed read does not leave a watched socket without
  // further wake-ups.
  rearm_watch(socket);
  if (count < 0) return 1;
  socket->received = static_cast<uint32_t>(count);
  return 0;
}

PEMU_API int pemu_socket_write(pemu_socket *socket, const void *data, uint32_t length) {
  if (!is_open(socket) || (!data && length > 0)) return 1;
  if (socket->kind == PEMU_SOCKET_TCP) return send_all(socket->handle, static_cast<const uint8_t *>(data), length) ? 0 : 1;
  ssize_t sent;
  // A datagram goes out in one call, so there is no loop over the remainder as in send_all. A full
  // buffer on a nonblocking socket fails at once, without waiting.
  do {
    sent = sendto(socket->handle, data, length, MSG_NOSIGNAL, &socket->remote.generic,
                  address_length(socket->remote));
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(length) ? 0 : 1;
}

PEMU_API int pemu_socket_writeto(pemu_socket *socket, const struct sockaddr_in *address, const void *data,
                                 uint32_t length) {
  if (!is_open(socket) || !address || (!data && length > 0)) return 1;
  ssize_t sent;
  do {
    sent = sendto(socket->handle, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(address),
                  sizeof(*address));
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(length) ? 0 : 1;
}

// Prepares the accepted record completely, even when the listener turns out not to be open. The
// new socket has no receive buffer, so pemu_socket_set_buffer must come before the first read.
PEMU_API int pemu_socket_accept(pemu_socket *listener, pemu_socket *accepted, uint32_t user_value) {
  if (!listener || !accepted || listener == accepted) return 1;
  std::memset(accepted, 0, sizeof(*accepted));
  accepted->handle = -1;
  accepted->kind = PEMU_SOCKET_TCP;
  accepted->watch_timeout = listener->watch_timeout;
  accepted->watch_user_value = user_value;
  if (!is_open(listener)) return 1;

  sockaddr_storage peer{};
  socklen_t length;
  int fd;
  do {
    // accept4 overwrites the length, so it is set again for each attempt.
    length = sizeof(peer);
    fd = accept4(listener->handle, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  rearm_watch(listener);
  if (fd < 0) return 1;

  accepted->handle = fd;
  accepted->state = PEMU_SOCKET_OPEN;
  std::memcpy(accepted->last_sender, &peer, sizeof(accepted->last_sender));
  // remote has 28 bytes and peer 128; the test keeps a longer address from overrunning the record.
  if (length <= sizeof(accepted->remote)) std::memcpy(&accepted->remote, &peer, length);
  address_to_text(&accepted->remote.generic, accepted->remote_address, sizeof(accepted->remote_address));
  record_local_end(accepted);
  if (!listener->watched) return 0;

  accepted->watched = 1;
  // On Linux an accepted descriptor does not inherit the listener's nonblocking mode, so it is set
  // here before the watch is armed.
  if (!set_fd_nonblocking(fd, true) ||
      pemu_msg_aio_set_notify(&accepted->handle, accepted->watch_timeout, user_value) != 0) {
    accepted->watched = 0;
    close_handle(accepted);
    return 1;
  }
  accepted->nonblocking = 1;
  return 0;
}

PEMU_API int pemu_socket_waitdata(pemu_socket *socket, uint32_t ms) {
  if (!is_open(socket)) return 1;
  int ready = poll_one(socket->handle, POLLIN | POLLPRI, poll_timeout(ms));
  if (ready == 0) return 37;
  if (ready < 0) return 1;
  // A hang-up counts as readable, because a read then returns at once with the remaining data or
  // the end of the stream. An error alone, or an invalid descriptor, returns 1; a time-out has its
  // own code, 37.
  return (ready & (POLLIN | POLLHUP)) && !(ready & POLLNVAL) ? 0 : 1;
}

// Only the pointer is kept, so the memory must stay valid for as long as reads may use it. Reads
// store up to capacity bytes and add no terminator.
PEMU_API int pemu_socket_set_buffer(pemu_socket *socket, void *buffer, uint32_t capacity) {
  if (!socket || !buffer) return 4;
  socket->buffer = static_cast<uint8_t *>(buffer);
  socket->buffer_capacity = capacity;
  return 0;
}

// Affects only an open socket and is not remembered: on a closed one it does nothing, and
// pemu_socket_open applies its default size. Values above the int range are capped at 0x7FFFFFFF.
PEMU_API int pemu_socket_set_buffer_size(pemu_socket *socket, uint32_t size) {
  if (!is_open(socket)) return 0;
  int value = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(size);
  setsockopt(socket->handle, SOL_SOCKET, SO_RCVBUF, &value, sizeof(value));
  return 0;
}

PEMU_API int pemu_socket_set_nonblocking_mode(pemu_socket *socket) {
  if (!socket) return 0;
  // On a closed socket just the flag is set, and pemu_socket_open applies it. On an open one the
  // flag follows only when the descriptor really changed; the return value is 0 either way.
  if (!is_open(socket) || set_fd_nonblocking(socket->handle, true)) socket->nonblocking = 1;
  return 0;
}

PEMU_API int pemu_socket_set_blocking_mode(pemu_socket *socket) {
  if (!socket) return 0;
  if (!is_open(socket) || set_fd_nonblocking(socket->handle, false)) socket->nonblocking = 0;
  return 0;
}

PEMU_API int pemu_socket_set_tcp_nodelay(pemu_socket *socket) {
  if (!is_open(socket)) return 1;
  int one = 1;
  return setsockopt(socket->handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0 ? 0 : 1;
}

// On a closed socket the request is just stored and pemu_socket_open arms it. On an open one it is
// armed at once, and a failure puts back the former watched flag, though the new timeout and user
// value stay.
PEMU_API int pemu_socket_set_notify(pemu_socket *socket, uint32_t timeout_seconds, uint32_t user_value) {
  if (!socket) return 1;
  uint32_t was_watched = socket->watched;
  socket->watched = 1;
  socket->watch_timeout = timeout_seconds;
  socket->watch_user_value = user_value;
  if (!is_open(socket)) return 0;
  if (pemu_msg_aio_set_notify(&socket->handle, timeout_seconds, user_value) != 0) {
    socket->watched = was_watched;
    return 1;
  }
  return 0;
}

PEMU_API int pemu_socket_clear_notify(pemu_socket *socket) {
  if (!socket) return 1;
  if (is_open(socket)) stop_watching(socket);
  socket->watched = 0;
  return 0;
}

// Gives the sender of the last datagram, or the peer of an accepted connection. Stream reads do
// not change it, and it is all zero until one of these has filled it.
PEMU_API int pemu_socket_get_last_readaddr(pemu_socket *socket, struct sockaddr_storage *out) {
  if (!socket || !out) return 1;
  std::memcpy(out, socket->last_sender, sizeof(socket->last_sender));
  return 0;
}

// Judges the stored address rather than the flag set by pemu_socket_open, so it also answers
// before the socket is opened.
PEMU_API int pemu_socket_is_multicast(pemu_socket *socket, uint32_t *multicast) {
  if (!socket || !multicast || socket->local_address[0] == '\0') return 1;
  int family = socket->local.generic.sa_family;
  if (family != AF_INET && family != AF_INET6) return 1;
  *multicast = address_is_multicast(socket->local) ? 1 : 0;
  return 0;
}

// Writes 4 or 16 bytes in network byte order, so address must have room for the version asked for.
// Text of the other family fails, as with "::1" for version 4.
PEMU_API int pemu_socket_str_to_addr(uint32_t version, const char *text, void *address) {
  if (!has_text(text) || !address || (version != 4 && version != 6)) return 1;
  pemu_socket_address resolved{};
  if (!resolve(text, nullptr, PEMU_SOCKET_UDP, version == 4 ? AF_INET : AF_INET6, &resolved)) return 1;
  if (version == 4)
    std::memcpy(address, &resolved.v4.sin_addr, 4);
  else
    std::memcpy(address, &resolved.v6.sin6_addr, 16);
  return 0;
}

PEMU_API int pemu_socket_addr_to_str(uint32_t version, const void *address, char *text, uint32_t size) {
  if (!address || !text || (version != 4 && version != 6)) return 1;
  return inet_ntop(version == 4 ? AF_INET : AF_INET6, address, text, size) ? 0 : 1;
}

PEMU_API int pemu_socket_debug_init(void) { return 0; }

}  // extern "C"
