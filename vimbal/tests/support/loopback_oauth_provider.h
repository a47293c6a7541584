// A token provider on 127.0.0.1 for the OAuth client tests: answers each
// path with the body the test set (404 otherwise), one request per
// connection, logs every request and checks OAuth 1.0 signatures with
// OpenSSL's HMAC.
#ifndef VIMBAL_TESTS_LOOPBACK_OAUTH_PROVIDER_H
#define VIMBAL_TESTS_LOOPBACK_OAUTH_PROVIDER_H

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LoopbackOauthProvider {
 public:
  struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string &name) const;
    // name, value pairs of the "Authorization: OAuth" header, values as sent
    std::vector<std::pair<std::string, std::string>> oauthItems() const;
  };

  LoopbackOauthProvider();
  ~LoopbackOauthProvider();
  LoopbackOauthProvider(const LoopbackOauthProvider &) = delete;
  LoopbackOauthProvider &operator=(const LoopbackOauthProvider &) = delete;

  std::string url(const std::string &path) const;
  // The body answered for a path (the part of the target before any '?').
  void answer(const std::string &path, const std::string &body);
  std::vector<Request> requests();
  bool waitForRequests(size_t count, int ms = 30000);

  // Recomputes the HMAC-SHA1 signature of an OAuth 1.0 request from its
  // method, address, query pieces and header items under
  // "<consumer secret>&<token secret>" (each percent-encoded) and compares.
  bool verifyOauth1(const Request &request, const std::string &consumerSecret, const std::string &tokenSecret) const;

  static std::string percentEncode(const std::string &text);
  static std::string percentDecode(const std::string &text);
  static std::string hmacSha1Base64(const std::string &key, const std::string &text);

 private:
  void acceptLoop();
  void serve(int fd);

  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  int port_ = 0;
  std::thread acceptor_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, std::string> answers_;
  std::vector<Request> log_;
};

#endif
