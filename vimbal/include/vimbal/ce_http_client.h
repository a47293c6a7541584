// HTTP requests of the catalogue, performed one after another on a worker
// thread of the client's own and reported to listeners on that thread.
#ifndef VIMBAL_CE_HTTP_CLIENT_H
#define VIMBAL_CE_HTTP_CLIENT_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "vimbal/ce_condition.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/ce_thread.h"
#include "vimbal/ce_timer.h"
#include "vimbal/vimbal_export.h"

class CeHttpListener;

// One request. The caller makes it with new; it belongs to the client until
// a callback hands it on (see CeHttpClient).
class VIMBAL_API CeHttpQuery {
 public:
  enum Method { GET = 0, POST = 1, HEAD = 2 };
  // Body bytes a request takes unless its maker sets its own limit.
  static constexpr int64_t kDefaultMaxBodyBytes = 8 << 20;

  CeHttpQuery();
  virtual ~CeHttpQuery();

  int method = GET;
  std::string url;
  std::string postData;
  // Whole header lines ("Name: value").
  std::vector<std::string> headers;
  // Multipart parts as name, value, name, value ...
  std::vector<std::string> formFields;
  // Response header lines as received, with their line ends.
  std::vector<std::string> responseHeaders;
  int responseCode = 0;
  // When set, the body goes to this stream (the caller opens and closes it).
  FILE *file = nullptr;
  std::string filePath;
  // Most body bytes taken, in memory or into the file; a longer answer
  // fails with CURLE_FILESIZE_EXCEEDED.
  int64_t maxBodyBytes = kDefaultMaxBodyBytes;
  bool collectHeaders = false;
  bool reportProgress = false;
  bool failed = false;
  // libcurl's result code of the failed transfer.
  int errorCode = 0;
  std::string errorText;
  bool followRedirects = false;
  unsigned int id = 0;
  std::string tag;
  void *cookie = nullptr;
  // Seconds for the whole transfer; 0: no limit.
  int timeout = 30;
  unsigned int priority = 0;
  unsigned int retries = 0;
  // Seconds before a retry; less than 1 counts as 1.
  int retryDelay = 20;
  int timeoutIncrement = 0;
  // -1 when the server announced no length.
  double contentLength = 0.0;
  CeHttpListener *listener = nullptr;
  bool cancelled = false;
  bool isQuery = true;
  bool done = false;
  bool resolve = false;
  // The caller's own pointer; the client never looks at it.
  void *userData = nullptr;
};

// Every callback runs on the client's worker thread and does nothing unless
// overridden.
class VIMBAL_API CeHttpListener {
 public:
  virtual ~CeHttpListener();
  virtual void httpResponse(std::string url, void *cookie, std::string body);
  virtual void httpError(std::string url, void *cookie, std::string errorText, int errorCode);
  // message is " "; the details are in the record.
  virtual void httpQueryError(CeHttpQuery *query, std::string message, int errorCode);
  virtual void httpQueryResponse(CeHttpQuery *query, std::string body);
  virtual void httpProgressMessage(CeHttpQuery *query, double received, double expected);
  virtual void notifyResolveUrl(CeHttpQuery *query, std::string url);
  virtual void notifyQueryRetry(CeHttpQuery *query, std::string errorText, int errorCode);
  virtual void httpQueryCancel(CeHttpQuery *query);
};

// Ownership of a record: after httpQueryResponse, httpQueryError,
// notifyResolveUrl and httpQueryCancel it belongs to the listener; after
// notifyQueryRetry the client keeps it for the retry. Records of httpGet,
// httpPost and httpFormPost, records nobody listens to and records whose
// transfer a cancel cut short are deleted by the client.
class VIMBAL_API CeHttpClient : public CeThread, public TimerListener {
 public:
  // Redirections followed or resolved at most.
  static constexpr int kMaxRedirects = 20;

  // Starts the worker at once.
  CeHttpClient();
  ~CeHttpClient() override;
  // The worker loop.
  void run(void *argument) override;
  // A retry falls due.
  void timerExpired(CeTimer *timer, void *cookie) override;

  // Queues q by priority (higher first, arrival order among equals; 0 goes
  // to the back). True; a null q is ignored.
  bool httpQuery(CeHttpQuery *q, CeHttpListener *l);
  // Finds the final address of q's URL with header-only requests; answers
  // through notifyResolveUrl.
  void resolveUrl(CeHttpQuery *q, CeHttpListener *l);
  bool httpGet(std::string url, std::vector<std::string> headers, void *cookie, CeHttpListener *l);
  bool httpPost(std::string url, std::vector<std::string> headers, std::string body, void *cookie,
                CeHttpListener *l);
  bool httpFormPost(std::string url, std::vector<std::string> headers, std::vector<std::string> fields,
                    void *cookie, CeHttpListener *l);

  bool setListener(CeHttpListener *l);
  bool addListener(CeHttpListener *l);

  // Marks the record cancelled, running or queued.
  void cancel(CeHttpQuery *q);
  // The running and every queued request with that id / tag.
  void cancel(unsigned int id);
  void cancel(std::string tag);
  // Every queued request with that cookie; a running one is left alone.
  void cancel(void *cookie);
  // Every queued request and every request waiting for a retry; the running
  // transfer is not interrupted.
  void cancelAll();
  void pause();
  void resume();
  void setBlockListeners(bool block);

  void workerStop(bool wait);
  void workerStart();
  unsigned int getQueueSize();

  // Peer and host verification of HTTPS; on unless a test host turns it off.
  void setVerifyTls(bool verify);
  // A transfer receiving less than kMinBytesPerSecond on average over this
  // many seconds fails with CURLE_OPERATION_TIMEDOUT.
  static constexpr long kMinBytesPerSecond = 64;
  static constexpr int kDefaultLowSpeedSeconds = 30;
  void setLowSpeedWindow(int seconds);

  bool urlEncode(std::string &s);
  std::string urlEncodeStr(std::string s);
  bool urlDecode(std::string &s);
  // Replaces every byte of s found in chars by "%" and two upper-case
  // hexadecimal digits.
  static void encodeChars(std::string &s, std::string chars);

  // Where a redirect answer points: the value of its "Location:" header
  // (any case, trimmed) resolved against base. False when the header text
  // holds no usable location or it leaves http and https.
  static bool readRedirectLocation(const std::string &headerText, const std::string &base, std::string *target);

 private:
  struct Transfer;
  friend struct Transfer;
  struct Delivery;

  void queueByPriority(CeHttpQuery *q);
  void queueAtBack(CeHttpQuery *q);
  bool queueShortForm(CeHttpQuery *q);
  CeHttpQuery *takeNext();
  void perform(CeHttpQuery *q, std::string *body);
  int performResolve(CeHttpQuery *q);
  // False when a listener deleted this client: nothing of it may be touched.
  bool deliver(CeHttpQuery *q, const std::string &body);
  bool callListener(bool underLock, const std::function<void()> &call);
  void scheduleRetry(CeHttpQuery *q);
  CeHttpListener *listenerFor(CeHttpQuery *q);
  bool hasAnyListener(CeHttpQuery *q);
  void deleteQueued();
  void markCancelled(CeHttpQuery *q);
  bool stopping() const { return stopFlag_.load(); }

  std::deque<CeHttpQuery *> queue_;
  std::vector<CeHttpListener *> listeners_;
  CeHttpQuery *current_ = nullptr;
  CeCondition work_;
  std::atomic<bool> stopFlag_{false};
  CeMutex queueLock_;
  CeMutex listenerLock_;
  void *curl_ = nullptr;
  std::string body_;
  int64_t received_ = 0;
  bool overLimit_ = false;
  std::vector<std::string> headerLines_;
  char errorBuffer_[512];
  CeTimer *retryTimer_ = nullptr;
  std::set<CeHttpQuery *> waitingRetry_;
  int state_ = 1;
  CeMutex stateLock_;
  std::atomic<bool> blockListeners_{false};
  std::atomic<bool> abortCurrent_{false};
  std::atomic<bool> pauseRequested_{false};
  std::atomic<bool> resumeRequested_{false};
  std::atomic<unsigned int> queueSize_{0};
  std::atomic<bool> verifyTls_{true};
  std::atomic<int> lowSpeedSeconds_{kDefaultLowSpeedSeconds};
  // The delivery under way on the worker; null between deliveries.
  Delivery *delivery_ = nullptr;
};

#endif
