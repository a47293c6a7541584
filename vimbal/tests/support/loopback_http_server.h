// An HTTP/1.1 server on 127.0.0.1 for tests, plain or over TLS with a
// self-signed certificate made at start. Routes:
//   /status/<code>       that status, body "status <code>"
//   /headers             headers X-One and X-Two; the body lists the request's headers
//   /body/<n>            n bytes of patternBody(n)
//   /chunked/<n>         the same, chunked
//   /gzip                gzipBody() with "Content-Encoding: gzip"
//   /trickle             announces 1 000 000 bytes, sends 10 bytes every 20 ms
//   /close/<n>           announces 2n bytes, sends n and closes
//   /flood/<n>           n bytes without an announced length, then closes
//   /drip                announces 1000 bytes, sends one every 19 s
//   /redirect/<n>        n redirections (302), then /final; "?relative" gives
//                        relative locations, "?lower" a lower-case header name
//   /final               200 "final"
//   /loop                302 to itself
//   /to-file             302 to a file: address
//   /hold                answers "held" once releaseHeld() was called
//   /slow/<n>[/<ms>]     n bytes of patternBody(n) in 100 pieces, 10 ms (or ms) apart
//   /slowdeb/<n>         the same behind a Debian package's first bytes
//   any path given to setAnswer: that status, headers and body (a negative
//                        status: held like /hold, then 200)
//   /echo                body: method, content type and the request body, one per line
// HEAD requests get the headers alone. Every request is logged.
#ifndef VIMBAL_TESTS_LOOPBACK_HTTP_SERVER_H
#define VIMBAL_TESTS_LOOPBACK_HTTP_SERVER_H

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LoopbackHttpServer {
 public:
  enum class Mode { Http, Https };

  struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The value of the first header of that name (any case), or "".
    std::string header(const std::string &name) const;
  };

  explicit LoopbackHttpServer(Mode mode = Mode::Http);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer &) = delete;
  LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https) followed by path.
  std::string url(const std::string &path) const;

  std::vector<Request> requests();
  size_t requestCount();
  // Waits until at least count requests were received; false after ms.
  bool waitForRequests(size_t count, int ms);
  // Waits until a /hold request is being held; false after ms.
  bool waitHeld(int ms);
  void releaseHeld();
  // Connections that ended (client closed or the server did).
  size_t closedConnections();
  // Waits until at least count connections have ended; false after ms.
  bool waitClosedConnections(size_t count, int ms);

  // Answers path (without its query) with code and body from now on.
  void setAnswer(const std::string &path, int code, const std::string &body);
  // The same with extra header lines (each ending in CRLF); an announced
  // length above the body's size is sent as "Content-Length" and the
  // connection closes after the body, short of it.
  void setAnswer(const std::string &path, int code, const std::string &body, const std::string &extraHeaders,
                 size_t announced = 0);

  static std::string patternBody(size_t size);
  static std::string gzipBody();
  static std::string gzipPlainText();
  // A loopback port nothing listens on.
  static int closedPort();

 private:
  struct Connection;
  void acceptLoop();
  void serve(std::shared_ptr<Connection> connection);
  bool handle(Connection &connection, const Request &request);
  bool pauseOrStop(int ms);

  Mode mode_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  int port_ = 0;
  void *tls_ = nullptr;  // SSL_CTX
  std::thread acceptor_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool released_ = false;
  int held_ = 0;
  size_t closed_ = 0;
  std::vector<Request> log_;
  struct FixedAnswer {
    int code;
    std::string body;
    std::string headers;
    size_t announced;
  };
  std::map<std::string, FixedAnswer> fixedAnswers_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> workers_;
};

#endif
