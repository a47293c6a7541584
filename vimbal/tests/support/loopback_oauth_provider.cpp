/*
 * Plays the provider's side of OAuth 1 on a loopback port: it answers HTTP requests with bodies
 * set beforehand and can check the signature of a logged request. A single thread accepts and
 * serves connections in turn, one request each, and logs the request and looks up its path under
 * lock_. A test sets bodies with answer, waits with waitForRequests, takes the log from requests
 * and passes an entry to verifyOauth1 with the two secrets. The destructor wakes the thread
 * through a pipe and joins it.
 */
#include "loopback_oauth_provider.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Empty text gives no pieces, but empty pieces inside a text are kept: "a&&b" split at '&' gives
// "a", "" and "b".
std::vector<std::string> split(const std::string &text, char delimiter) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  for (size_t found; (found = text.find(delimiter, start)) != std::string::npos; start = found + 1)
    pieces.push_back(text.substr(start, found - start));
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string trim(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  // Line ends are cut from the tail as well, which removes the carriage return left when serve
  // splits the head at line feeds.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string LoopbackOauthProvider::Request::header(const std::string &name) const {
  for (const auto &h : headers)
    if (lower(h.first) == lower(name)) return h.second;
  return "";
}

// Cuts at commas without regard to quotes, which works because OAuth percent-encodes commas inside
// values. The values lose their quotes but stay encoded, so verifyOauth1 decodes them.
std::vector<std::pair<std::string, std::string>> LoopbackOauthProvider::Request::oauthItems() const {
  std::vector<std::pair<std::string, std::string>> items;
  std::string value = header("Authorization");
  if (value.compare(0, 6, "OAuth ") != 0) return items;
  for (const std::string &piece : split(value.substr(6), ',')) {
    const std::string item = trim(piece);
    const size_t equals = item.find('=');
    if (equals == std::string::npos) continue;
    std::string quotedValue = item.substr(equals + 1);
    if (quotedValue.size() >= 2 && quotedValue.front() == '"' && quotedValue.back() == '"')
      quotedValue = quotedValue.substr(1, quotedValue.size() - 2);
    items.emplace_back(item.substr(0, equals), quotedValue);
  }
  return items;
}

LoopbackOauthProvider::LoopbackOauthProvider() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
      ::pipe(wakeFds_) != 0)
    throw std::runtime_error("loopback provider cannot listen");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackOauthProvider::~LoopbackOauthProvider() {
  const char wake = 1;
  // Without this byte acceptLoop would stay in poll and the join would hang, so a failed write
  // aborts instead.
  if (::write(wakeFds_[1], &wake, 1) != 1) std::abort();
  acceptor_.join();
  ::close(listenFd_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
}

std::string LoopbackOauthProvider::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// path is compared without the request's query, and a second call for the same path replaces the
// body. Paths without an entry get a 404.
void LoopbackOauthProvider::answer(const std::string &path, const std::string &body) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_[path] = body;
}

std::vector<LoopbackOauthProvider::Request> LoopbackOauthProvider::requests() {
  std::lock_guard<std::mutex> hold(lock_);
  return log_;
}

bool LoopbackOauthProvider::waitForRequests(size_t count, int ms) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return log_.size() >= count; });
}

void LoopbackOauthProvider::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    // Served on this same thread, so the next client waits in the listen queue until this one is
    // done.
    if (fd >= 0) serve(fd);
  }
}

void LoopbackOauthProvider::serve(int fd) {
  std::string data;
  char buffer[4096];
  size_t headerEnd;
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      ::close(fd);
      return;
    }
    data.append(buffer, static_cast<size_t>(got));
  }
  Request request;
  std::vector<std::string> lines = split(data.substr(0, headerEnd), '\n');
  const std::vector<std::string> first = split(trim(lines[0]), ' ');
  request.method = first.size() > 0 ? first[0] : "";
  request.target = first.size() > 1 ? first[1] : "";
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    if (colon != std::string::npos) request.headers.emplace_back(trim(lines[i].substr(0, colon)), trim(lines[i].substr(colon + 1)));
  }
  const size_t length = request.header("Content-Length").empty() ? 0 : std::stoul(request.header("Content-Length"));
  // What arrived after the blank line is already the start of the body; the loop fetches the rest.
  // If the client leaves early, the request is still logged, with a short body.
  request.body = data.substr(headerEnd + 4);
  while (request.body.size() < length) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.body.append(buffer, static_cast<size_t>(got));
  }
  const std::string path = request.target.substr(0, request.target.find('?'));
  std::string response;
  {
    // Logged before the answer leaves, so a test that saw the client's
    // reaction finds the request in the log.
    std::lock_guard<std::mutex> hold(lock_);
    log_.push_back(request);
    changed_.notify_all();
    const auto found = answers_.find(path);
    const std::string body = found == answers_.end() ? "not found" : found->second;
    // Built under lock_ because answer may change the map at the same time; the sending below runs
    // without the lock.
    response = std::string(found == answers_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
               "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
  }
  for (size_t sent = 0; sent < response.size();) {
    const ssize_t put = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) break;
    sent += static_cast<size_t>(put);
  }
  ::shutdown(fd, SHUT_WR);
  // Having ended its own side, the server reads until the client closes. Closing with unread input
  // can make TCP reset the connection and cost the client the end of the answer.
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
}

// Keeps letters, digits and "-._~" and writes other bytes as % with upper-case hex, so a space
// becomes %20, not "+". Both details matter, since the signature is computed over these bytes.
std::string LoopbackOauthProvider::percentEncode(const std::string &text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits come first: '/' is 0x2F and gives "%2F".
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// A % without two hex digits after it is copied unchanged, and "+" is not turned into a space.
std::string LoopbackOauthProvider::percentDecode(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string LoopbackOauthProvider::hmacSha1Base64(const std::string &key, const std::string &text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(text.data()),
       text.size(), digest, &length);
  // A SHA-1 digest of 20 bytes makes 28 Base64 characters; EVP_EncodeBlock also writes a closing
  // NUL, which written leaves out.
  unsigned char encoded[64];
  const int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<char *>(encoded), static_cast<size_t>(written));
}

bool LoopbackOauthProvider::verifyOauth1(const Request &request, const std::string &consumerSecret,
                                         const std::string &tokenSecret) const {
  const size_t question = request.target.find('?');
  const std::string path = request.target.substr(0, question);
  // Pairs compared decoded, as a server normalises them (RFC 5849 3.4.1.3).
  std::vector<std::pair<std::string, std::string>> pairs;
  if (question != std::string::npos) {
    for (const std::string &piece : split(request.target.substr(question + 1), '&')) {
      const size_t equals = piece.find('=');
      pairs.emplace_back(percentDecode(piece.substr(0, equals)),
                         equals == std::string::npos ? "" : percentDecode(piece.substr(equals + 1)));
    }
  }
  std::string signature;
  for (const auto &item : request.oauthItems()) {
    // A signature cannot be part of the text it signs, so it is set aside while the other items
    // join the query's pairs.
    if (item.first == "oauth_signature")
      signature = percentDecode(item.second);
    else
      pairs.emplace_back(percentDecode(item.first), percentDecode(item.second));
  }
  std::vector<std::string> encoded;
  // Decoding and then encoding again gives one spelling for equal values: "%7e" and "~" both end
  // up as "~".
  for (const auto &pair : pairs) encoded.push_back(percentEncode(pair.first) + "=" + percentEncode(pair.second));
  // Makes the result independent of the order in which the client sent its parameters.
  std::sort(encoded.begin(), encoded.end());
  std::string normalised;
  for (size_t i = 0; i < encoded.size(); ++i) normalised += (i > 0 ? "&" : "") + encoded[i];
  const std::string base = request.method + "&" + percentEncode(url(path)) + "&" + percentEncode(normalised);
  // The key has its "&" even when tokenSecret is empty, as it is before a token has been issued. A
  // request without a signature fails before the comparison.
  return !signature.empty() &&
         hmacSha1Base64(percentEncode(consumerSecret) + "&" + percentEncode(tokenSecret), base) == signature;
}
