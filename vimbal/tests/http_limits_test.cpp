// Answers the client refuses to take: other schemes than the web's, bodies
// past their limit and transfers that trickle.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "loopback_http_server.h"
#include "recording_http_listener.h"
#include "scratch_folder.h"
#include "vimbal/ce_http_client.h"

namespace {

// A loopback socket that only listens: a connection to it would wait in its
// backlog.
struct IdleListener {
  int fd = -1;
  int port = 0;
  IdleListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~IdleListener() { ::close(fd); }
  bool connected() const {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
  }
};

struct Outcome {
  std::string kind;
  int code;
  std::string body;
  std::chrono::steady_clock::duration took;
};

Outcome fetch(CeHttpClient &client, CeHttpQuery *q) {
  RecordingHttpListener listener;
  const auto start = std::chrono::steady_clock::now();
  client.httpQuery(q, &listener);
  if (!listener.waitForEvents(1, 60000)) return {"none", 0, "", {}};
  const auto event = listener.events()[0];
  return {event.kind, event.kind == "response" ? q->responseCode : event.code, event.text,
          event.when - start};
}

}  // namespace

TEST(HttpLimitsTest, OnlyHttpAndHttpsAreSpoken) {
  ScratchFolder folder;
  const std::string secret = folder.path() + "/secret.txt";
  std::ofstream(secret) << "private bytes";
  IdleListener gopherService;
  CeHttpClient client;
  const std::string addresses[] = {
      "file://" + secret,
      "gopher://127.0.0.1:" + std::to_string(gopherService.port) + "/_HELLO%0D%0A",
      "ftp://127.0.0.1:" + std::to_string(gopherService.port) + "/x",
      "dict://127.0.0.1:" + std::to_string(gopherService.port) + "/x",
  };
  for (const std::string &address : addresses) {
    CeHttpQuery *q = new CeHttpQuery;
    q->url = address;
    const Outcome outcome = fetch(client, q);
    EXPECT_EQ("error", outcome.kind) << address;
    EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, outcome.code) << address;
    EXPECT_EQ(std::string::npos, outcome.body.find("private")) << address;
  }
  EXPECT_FALSE(gopherService.connected());
}

TEST(HttpLimitsTest, BodiesPastTheirLimitFailWithTheirOwnError) {
  LoopbackHttpServer server;
  CeHttpClient client;
  ScratchFolder folder;
  struct Case {
    const char *what;
    std::string path;
    int64_t limit;  // 0: the default
    bool toFile;
    int code;  // response code, or libcurl's error code
  };
  const Case cases[] = {
      {"150 MB unannounced, default limit", "/flood/157286400", 0, false, CURLE_FILESIZE_EXCEEDED},
      {"150 MB unannounced to a file", "/flood/157286400", 1 << 20, true, CURLE_FILESIZE_EXCEEDED},
      {"announced past a small limit", "/body/70000", 65536, false, CURLE_FILESIZE_EXCEEDED},
      {"chunked past a small limit", "/chunked/70000", 65536, false, CURLE_FILESIZE_EXCEEDED},
      {"exactly the limit", "/body/65536", 65536, false, 200},
      {"exactly the limit, unannounced", "/flood/65536", 65536, true, 200},
  };
  for (const Case &c : cases) {
    CeHttpQuery *q = new CeHttpQuery;
    q->url = server.url(c.path);
    if (c.limit > 0) q->maxBodyBytes = c.limit;
    const std::string path = folder.path() + "/body";
    FILE *file = c.toFile ? std::fopen(path.c_str(), "wb") : nullptr;
    q->file = file;
    const Outcome outcome = fetch(client, q);  // the listener deletes q
    if (file != nullptr) std::fclose(file);
    const int64_t limit = c.limit > 0 ? c.limit : CeHttpQuery::kDefaultMaxBodyBytes;
    if (c.code == 200) {
      EXPECT_EQ("response", outcome.kind) << c.what;
      EXPECT_EQ(200, outcome.code) << c.what;
    } else {
      EXPECT_EQ("error", outcome.kind) << c.what;
      EXPECT_EQ(c.code, outcome.code) << c.what;
      EXPECT_TRUE(outcome.body.empty() || outcome.body == " ") << c.what;
    }
    if (c.toFile) {
      std::ifstream written(path, std::ios::binary | std::ios::ate);
      EXPECT_LE(static_cast<int64_t>(written.tellg()), limit) << c.what;
    }
  }
}

// The window is a second here: the product's is half a minute.
TEST(HttpLimitsTest, ADripFedAnswerEndsAfterTheLowSpeedWindow) {
  LoopbackHttpServer server;
  CeHttpClient client;
  client.setLowSpeedWindow(1);
  CeHttpQuery *q = new CeHttpQuery;
  q->url = server.url("/drip");
  q->timeout = 0;
  const Outcome outcome = fetch(client, q);
  EXPECT_EQ("error", outcome.kind);
  EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, outcome.code);
  // Far short of the 19 s the next byte would take.
  EXPECT_LT(outcome.took, std::chrono::seconds(15));
}

// Five seconds at 4 KB/s through a window of three: only a stall of either
// side longer than the window could cut it, which a busy machine can cause
// with a window of one.
TEST(HttpLimitsTest, ASteadySlowAnswerIsNotCutByTheWindow) {
  LoopbackHttpServer server;
  CeHttpClient client;
  client.setLowSpeedWindow(3);
  CeHttpQuery *q = new CeHttpQuery;
  q->url = server.url("/slow/20000/50");
  const Outcome outcome = fetch(client, q);
  EXPECT_EQ("response", outcome.kind) << "error " << outcome.code << ": " << outcome.body;
  EXPECT_EQ(20000u, outcome.body.size());
  EXPECT_GT(outcome.took, std::chrono::seconds(3)) << "the answer did not outlast the window";
}
