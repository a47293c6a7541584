/*
 * Serves prepared HTTP/1.1 answers on a loopback port, so a client can be tried against slow,
 * cut-off, held or redirecting replies. The constructor binds and listens, then starts a thread in
 * acceptLoop, which hands each accepted connection to a worker running serve. That worker parses
 * requests, logs them and lets handle answer until the connection ends. The log, counters, fixed
 * answers and stop flags are shared under lock_, and changed_ wakes waiting tests as well as
 * paused or held workers. The destructor sets the flags first, then joins the acceptor before the
 * workers.
 */
#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// Makes a P-256 key and a certificate signed with that same key. The signature covers names,
// dates, public key and extension, so X509_sign has to come after they are set. The caller owns
// the returned context.
SSL_CTX *makeSelfSignedContext() {
  EVP_PKEY *key = EVP_EC_gen("P-256");
  X509 *certificate = X509_new();
  if (key == nullptr || certificate == nullptr) throw std::runtime_error("TLS key");
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Valid from one hour ago until 24 hours from now, so a clock that is slightly behind still
  // accepts the dates.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME *name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1,
                             -1, 0);
  X509_set_issuer_name(certificate, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  // A client that connects to a numeric address matches it against an IP entry of the subject
  // alternative name, hence "IP:" and not "DNS:".
  X509_EXTENSION *san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
  if (san != nullptr) {
    X509_add_ext(certificate, san, -1);
    X509_EXTENSION_free(san);
  }
  X509_sign(certificate, key, EVP_sha256());
  SSL_CTX *tls = SSL_CTX_new(TLS_server_method());
  if (tls == nullptr || SSL_CTX_use_certificate(tls, certificate) != 1 || SSL_CTX_use_PrivateKey(tls, key) != 1)
    throw std::runtime_error("TLS context");
  // The context holds its own references to both objects, so the local ones can go.
  X509_free(certificate);
  EVP_PKEY_free(key);
  return tls;
}

std::string lowerCase(std::string text) {
  // std::tolower is undefined for negative values other than EOF, which a char above 0x7F may be;
  // the inner cast prevents that.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Codes without a case still get a phrase: 503 goes out as "503 Status".
const char *reasonOf(int code) {
  switch (code) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// One accepted socket, with its TLS session in Https mode. connections_ keeps a reference until
// the server is destroyed, so the descriptor stays open after serve has ended and a late shutdown
// cannot hit a reused number.
struct LoopbackHttpServer::Connection {
  int fd = -1;
  SSL *ssl = nullptr;
  std::string pending;  // read but not used yet

  ~Connection() {
    if (ssl != nullptr) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }
  // End of stream and errors both come back as -1; callers do not tell them apart.
  long readSome(char *buffer, size_t size) {
    if (ssl != nullptr) {
      const int n = SSL_read(ssl, buffer, static_cast<int>(size));
      return n > 0 ? n : -1;
    }
    const ssize_t n = ::recv(fd, buffer, size, 0);
    return n > 0 ? n : -1;
  }
  // A write may take less than offered, so the loop continues from sent. On false, part of data
  // may already have left.
  bool writeAll(const std::string &data) {
    size_t sent = 0;
    while (sent < data.size()) {
      long n;
      if (ssl != nullptr)
        n = SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent));
      else
        n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads until the text holds at least size bytes more than pending has.
  bool fill(size_t size) {
    char buffer[16384];
    // Bytes already in pending count towards size: with 300 left over from the head and a size of
    // 1000, this reads about 700 more. It may read past size, and the surplus stays in pending.
    while (pending.size() < size) {
      const long n = readSome(buffer, sizeof buffer);
      if (n <= 0) return false;
      pending.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  bool readHead(std::string *head) {
    char buffer[16384];
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      // Gives up when more than 1 MiB has arrived without a blank line.
      if (pending.size() > 1 << 20) return false;
      const long n = readSome(buffer, sizeof buffer);
      if (n <= 0) return false;
      pending.append(buffer, static_cast<size_t>(n));
    }
    *head = pending.substr(0, end + 2);
    // The head keeps the CRLF of its last line (end + 2), while the blank line is dropped as well
    // (end + 4), so pending now starts at the body.
    pending.erase(0, end + 4);
    return true;
  }
};

std::string LoopbackHttpServer::Request::header(const std::string &name) const {
  const std::string wanted = lowerCase(name);
  for (const auto &entry : headers)
    if (lowerCase(entry.first) == wanted) return entry.second;
  return std::string();
}

// SIGPIPE is ignored for the whole process because SSL_write, unlike send with MSG_NOSIGNAL, can
// raise it once the client has left. The thread starts last, since acceptLoop uses the socket, the
// pipe and tls_.
LoopbackHttpServer::LoopbackHttpServer(Mode mode) : mode_(mode) {
  ::signal(SIGPIPE, SIG_IGN);
  if (mode_ == Mode::Https) tls_ = makeSelfSignedContext();
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // sin_port stays 0, so the system picks a free port; getsockname then writes the choice back
  // into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &length) != 0 || ::pipe(wakeFds_) != 0)
    throw std::runtime_error("loopback server cannot listen");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    // Held requests wait for released_ alone, so it must be set too; they then see stopping_ and
    // end without an answer.
    released_ = true;
    // shutdown makes blocked reads and writes in the workers return. Closing here would free the
    // descriptor number while they still use it.
    for (auto &connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
  }
  changed_.notify_all();
  const char wake = 1;
  (void)!::write(wakeFds_[1], &wake, 1);
  acceptor_.join();
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto &connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
  }
  // With the acceptor joined, nothing adds to workers_ any more, so it can be walked without the
  // lock. Holding lock_ here would deadlock, as the workers need it to finish.
  for (std::thread &worker : workers_) worker.join();
  connections_.clear();
  ::close(listenFd_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
  if (tls_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX *>(tls_));
}

std::string LoopbackHttpServer::url(const std::string &path) const {
  return std::string(mode_ == Mode::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// Watches the listening socket and the wake pipe together, because a thread blocked in accept
// alone would not notice the destructor.
void LoopbackHttpServer::acceptLoop() {
  for (;;) {
    pollfd watched[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents != 0) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    // Testing stopping_ and adding the connection share one lock: either the destructor finds the
    // connection in the list and shuts it down, or it is dropped here, which closes its
    // descriptor.
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) return;
    connections_.push_back(connection);
    workers_.emplace_back([this, connection] { serve(connection); });
  }
}

void LoopbackHttpServer::serve(std::shared_ptr<Connection> connection) {
  if (tls_ != nullptr) {
    connection->ssl = SSL_new(static_cast<SSL_CTX *>(tls_));
    SSL_set_fd(connection->ssl, connection->fd);
    // The handshake runs on the worker, so a stalled client does not block the acceptor. A failed
    // handshake counts as a closed connection but leaves no log entry.
    if (SSL_accept(connection->ssl) != 1) {
      ERR_clear_error();
      std::lock_guard<std::mutex> hold(lock_);
      ++closed_;
      changed_.notify_all();
      return;
    }
  }
  for (;;) {
    std::string head;
    if (!connection->readHead(&head)) break;
    Request request;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    std::istringstream first(line);
    first >> request.method >> request.target;
    while (std::getline(lines, line)) {
      // getline cuts at the line feed only; the carriage return would otherwise end up in the
      // value.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      size_t value = line.find_first_not_of(' ', colon + 1);
      request.headers.emplace_back(line.substr(0, colon),
                                   value == std::string::npos ? std::string() : line.substr(value));
    }
    // Such a client may hold its body back until told to go on, so this interim answer must leave
    // before fill waits for the body.
    if (lowerCase(request.header("Expect")) == "100-continue" &&
        !connection->writeAll("HTTP/1.1 100 Continue\r\n\r\n"))
      break;
    const std::string length = request.header("Content-Length");
    if (!length.empty()) {
      const size_t size = std::stoul(length);
      if (!connection->fill(size)) break;
      request.body = connection->pending.substr(0, size);
      connection->pending.erase(0, size);
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Logged before it is answered, so a test can wait for a request whose answer is still held
      // or under way.
      log_.push_back(request);
    }
    changed_.notify_all();
    if (!handle(*connection, request)) break;
  }
  // The client sees the end through shutdown; the descriptor itself is closed later, with the
  // Connection.
  std::lock_guard<std::mutex> hold(lock_);
  ::shutdown(connection->fd, SHUT_RDWR);
  ++closed_;
  changed_.notify_all();
}

// Waits on changed_ rather than sleeping, so the destructor can cut the pause short. Notifications
// about other events merely recheck stopping_ and the wait goes on.
bool LoopbackHttpServer::pauseOrStop(int ms) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stopping_; });
  return !stopping_;
}

// Answers one request; false when the connection ends afterwards.
bool LoopbackHttpServer::handle(Connection &connection, const Request &request) {
  const bool head = request.method == "HEAD";
  std::string path = request.target, query;
  const size_t mark = path.find('?');
  if (mark != std::string::npos) {
    query = path.substr(mark + 1);
    path.resize(mark);
  }
  // For HEAD, Content-Length is still that of the body a GET would receive. extraHeaders must be
  // empty or end in CRLF, or it would run into the next header.
  auto respond = [&](int code, const std::string &extraHeaders, const std::string &body) {
    std::string text = "HTTP/1.1 " + std::to_string(code) + " " + reasonOf(code) + "\r\n" + extraHeaders +
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    if (!head) text += body;
    return connection.writeAll(text);
  };
  auto numberAfter = [&](const std::string &prefix) { return std::stoul(path.substr(prefix.size())); };

  {
    std::unique_lock<std::mutex> hold(lock_);
    // Looked up before the routes below, so a test can override one of them, for instance /final.
    auto fixed = fixedAnswers_.find(path);
    if (fixed != fixedAnswers_.end()) {
      // A copy, because the wait below lets go of lock_ and setAnswer may replace the entry
      // meanwhile.
      const FixedAnswer answer = fixed->second;
      if (answer.code < 0) {
        ++held_;
        changed_.notify_all();
        // released_ is not reset, so after releaseHeld later requests pass straight through. The
        // lock is not let go in that case, so waitHeld does not see them.
        changed_.wait(hold, [this] { return released_; });
        --held_;
        if (stopping_) return false;
      }
      hold.unlock();
      const int code = answer.code < 0 ? 200 : answer.code;
      // An announced length up to the body's size means an ordinary answer. With a body of 5 bytes
      // and 9 announced, the code below promises 9, sends 5 and ends the connection.
      if (answer.announced <= answer.body.size()) return respond(code, answer.headers, answer.body);
      connection.writeAll("HTTP/1.1 " + std::to_string(code) + " " + reasonOf(code) + "\r\n" + answer.headers +
                          "Content-Length: " + std::to_string(answer.announced) + "\r\n\r\n" +
                          (head ? std::string() : answer.body));
      return false;
    }
  }
  const bool slowPackage = path.rfind("/slowdeb/", 0) == 0;
  if (path.rfind("/slow/", 0) == 0 || slowPackage) {
    const std::string prefix = slowPackage ? "/slowdeb/" : "/slow/";
    size_t digits = 0;
    std::string body = patternBody(std::stoul(path.substr(prefix.size()), &digits));
    // digits is the number of characters stoul used: for "/slow/5000/20" it is 4, so after is 10,
    // the slash before the pause.
    const size_t after = prefix.size() + digits;
    const int pause = path.compare(after, 1, "/") == 0 ? std::stoi(path.substr(after + 1)) : 10;
    if (slowPackage) body = "!<arch>\ndebian-binary   " + body;
    if (!connection.writeAll("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"))
      return false;
    if (head) return true;
    // At least 1, or the loop would not advance for bodies under 100 bytes. 5000 bytes leave as
    // 100 pieces of 50, while 250 bytes make 125 pieces of 2.
    const size_t piece = std::max<size_t>(1, body.size() / 100);
    for (size_t at = 0; at < body.size(); at += piece) {
      if (!connection.writeAll(body.substr(at, piece))) return false;
      if (!pauseOrStop(pause)) return false;
    }
    return true;
  }
  if (path.rfind("/status/", 0) == 0) {
    const int code = static_cast<int>(numberAfter("/status/"));
    return respond(code, "", "status " + std::to_string(code));
  }
  if (path == "/headers") {
    std::string listed;
    for (const auto &entry : request.headers) listed += entry.first + ": " + entry.second + "\n";
    return respond(200, "X-One: 1\r\nX-Two: two\r\n", listed);
  }
  if (path.rfind("/body/", 0) == 0) return respond(200, "", patternBody(numberAfter("/body/")));
  if (path.rfind("/chunked/", 0) == 0) {
    const std::string body = patternBody(numberAfter("/chunked/"));
    std::string text = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    if (!head) {
      char size[32];
      // Chunk sizes are hexadecimal: 2500 bytes become chunks of 3e8, 3e8 and 1f4, then the zero
      // chunk that ends the body.
      for (size_t at = 0; at < body.size(); at += 1000) {
        const size_t piece = std::min<size_t>(1000, body.size() - at);
        snprintf(size, sizeof size, "%zx\r\n", piece);
        text += size + body.substr(at, piece) + "\r\n";
      }
      text += "0\r\n\r\n";
    }
    return connection.writeAll(text);
  }
  if (path == "/gzip") return respond(200, "Content-Encoding: gzip\r\nContent-Type: text/plain\r\n", gzipBody());
  if (path == "/trickle") {
    if (!connection.writeAll("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")) return false;
    if (head) return true;
    // Ends when a write fails or the server stops; the bytes sent are not counted.
    for (;;) {
      if (!connection.writeAll(std::string(10, 't'))) return false;
      if (!pauseOrStop(20)) return false;
    }
  }
  if (path.rfind("/flood/", 0) == 0) {
    // Unannounced length, sent in pieces until done or the client leaves.
    size_t left = numberAfter("/flood/");
    if (!connection.writeAll("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return false;
    // With no length given, closing the connection marks the end of the body, hence the false at
    // the end. 100000 bytes leave as 65536 and 34464.
    const std::string piece(65536, 'f');
    while (!head && left > 0) {
      const size_t n = std::min(left, piece.size());
      if (!connection.writeAll(piece.substr(0, n))) return false;
      left -= n;
    }
    return false;
  }
  if (path == "/drip") {
    if (!connection.writeAll("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")) return false;
    if (head) return true;
    for (;;) {
      if (!connection.writeAll("d")) return false;
      if (!pauseOrStop(19000)) return false;
    }
  }
  if (path.rfind("/close/", 0) == 0) {
    const size_t sent = numberAfter("/close/");
    connection.writeAll("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(2 * sent) + "\r\n\r\n" +
                        (head ? std::string() : patternBody(sent)));
    return false;
  }
  if (path.rfind("/redirect/", 0) == 0) {
    const unsigned long left = numberAfter("/redirect/");
    const bool relative = query.find("relative") != std::string::npos;
    const std::string name = query.find("lower") != std::string::npos ? "location" : "Location";
    std::string next;
    // /redirect/3?relative answers "2?relative", which a client resolves to /redirect/2?relative.
    // The query travels along so that later hops keep the same form; the last hop, to /final,
    // drops it.
    if (left <= 1)
      next = relative ? "/final" : url("/final");
    else
      next = (relative ? std::to_string(left - 1) : url("/redirect/" + std::to_string(left - 1))) +
             (query.empty() ? "" : "?" + query);
    // Blanks around a header value do not belong to it, so the client has to strip them before
    // following the location.
    return respond(302, name + ":   " + next + "  \r\n", "moved");
  }
  if (path == "/final") return respond(200, "", "final");
  if (path == "/loop") return respond(302, "Location: " + url("/loop") + "\r\n", "again");
  if (path == "/to-file") return respond(302, "Location: file:///etc/hostname\r\n", "file");
  if (path == "/hold") {
    std::unique_lock<std::mutex> hold(lock_);
    // Counted and announced before the wait, so a test that returns from waitHeld knows the
    // request is parked here.
    ++held_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return released_; });
    --held_;
    if (stopping_) return false;
    hold.unlock();
    return respond(200, "", "held");
  }
  if (path == "/echo")
    return respond(200, "", request.method + "\n" + request.header("Content-Type") + "\n" + request.body);
  return respond(404, "", "no route");
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() {
  std::lock_guard<std::mutex> hold(lock_);
  return log_;
}

size_t LoopbackHttpServer::requestCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return log_.size();
}

// count is a total since the server started, not since this call, so earlier requests can satisfy
// it at once.
bool LoopbackHttpServer::waitForRequests(size_t count, int ms) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return log_.size() >= count; });
}

bool LoopbackHttpServer::waitHeld(int ms) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return held_ > 0; });
}

void LoopbackHttpServer::releaseHeld() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
  }
  changed_.notify_all();
}

size_t LoopbackHttpServer::closedConnections() {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}

bool LoopbackHttpServer::waitClosedConnections(size_t count, int ms) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return closed_ >= count; });
}

// Byte i is (i * 7 + i / 251) mod 256: 0, 7, 14 and so on. The second term keeps the sequence from
// repeating every 256 bytes (byte 256 is 1, not 0), so a shifted block shows in a comparison.
std::string LoopbackHttpServer::patternBody(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return body;
}

std::string LoopbackHttpServer::gzipPlainText() {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "compressed line " + std::to_string(i) + "\n";
  return text;
}

std::string LoopbackHttpServer::gzipBody() {
  const std::string plain = gzipPlainText();
  z_stream stream{};
  // 15 is the largest window size; adding 16 asks zlib for a gzip header and trailer.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Large enough for the whole result, so a single deflate call with Z_FINISH completes; total_out
  // then gives the real size.
  std::string out(deflateBound(&stream, plain.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Binds a port chosen by the system and closes the socket without listening. Connections are
// refused as long as nothing else takes that port.
int LoopbackHttpServer::closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

void LoopbackHttpServer::setAnswer(const std::string &path, int code, const std::string &body) {
  std::lock_guard<std::mutex> hold(lock_);
  fixedAnswers_[path] = FixedAnswer{code, body, "", 0};
}

void LoopbackHttpServer::setAnswer(const std::string &path, int code, const std::string &body,
                                   const std::string &extraHeaders, size_t announced) {
  std::lock_guard<std::mutex> hold(lock_);
  fixedAnswers_[path] = FixedAnswer{code, body, extraHeaders, announced};
}
