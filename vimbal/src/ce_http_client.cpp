/*
 * Runs HTTP requests one at a time on a worker thread, all through one libcurl handle. Callers
 * queue records; takeNext makes the front one current, perform carries out the transfer, and
 * deliver hands the outcome to a listener or parks the record for a retry, after which the timer
 * puts it back in the queue. The queue, the set of waiting records and the current record change
 * under queueLock_, the listener list under listenerLock_. Cancel, pause and resume only leave
 * flags, which the worker and the libcurl callbacks in Transfer pick up. A listener may delete the
 * client from within most notices, so the worker checks for that before it touches a member again.
 */
#include "vimbal/ce_http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

// Held while any client creates its easy handle.
CeMutex &creationLock() {
  // Allocated once and never freed, so a worker that starts while static objects are being
  // destroyed still finds a valid lock.
  static CeMutex *lock = new CeMutex;
  return *lock;
}

// libcurl's global set-up has to come before its other calls; call_once also makes a second thread
// wait until the first has finished it.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const int kConnectTimeoutSeconds = 3;

// The system's trusted certificates, read once for the whole process.
// libcurl would read the bundle again for every connection, inside the
// connect time-out; that takes seconds on a busy machine.
X509_STORE *loadTrustedCertificates(CURL *curl) {
  // The handle has just been reset by perform, so these are libcurl's default paths. The strings
  // belong to libcurl and are not freed here.
  char *file = nullptr;
  char *folder = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CAINFO, &file);
  curl_easy_getinfo(curl, CURLINFO_CAPATH, &folder);
  if (file == nullptr && folder == nullptr) return nullptr;
  X509_STORE *store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  // A path that is not set counts as loaded, but one that is set must load. A half-filled store is
  // dropped, and the null result leaves libcurl reading its own bundle.
  bool loaded = (file == nullptr || X509_STORE_load_file(store, file) == 1) &&
                (folder == nullptr || X509_STORE_load_path(store, folder) == 1);
  if (!loaded) {
    X509_STORE_free(store);
    return nullptr;
  }
  // Verification as libcurl sets it up on its own store.
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

X509_STORE *trustedCertificates(CURL *curl) {
  static std::once_flag once;
  static X509_STORE *store = nullptr;
  // The first caller's outcome is kept for the whole process, a null one included; later callers
  // wait for it and then share the same pointer.
  std::call_once(once, [curl] { store = loadTrustedCertificates(curl); });
  return store;
}

CURLcode useTrustedCertificates(CURL *, void *context, void *store) {
  // The set1 form takes its own reference, so the shared store outlives each SSL_CTX that libcurl
  // creates and frees.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX *>(context), static_cast<X509_STORE *>(store));
  return CURLE_OK;
}

// With the store read beforehand, libcurl reads no bundle of its own; the
// peer and its host name are checked as strictly as before.
void verifyWithSharedStore(CURL *curl) {
  // Without a store the handle keeps its default paths, and certificates are still checked, only
  // with the slower read.
  X509_STORE *store = trustedCertificates(curl);
  if (store == nullptr) return;
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &useTrustedCertificates);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, store);
}


// Other 3xx codes, such as 304, count as a final answer, so performResolve stops at them.
bool isRedirectStatus(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// For " a b\r" first is 1 and the last kept position is 3, giving 3 - 1 + 1 = 3 characters, "a b".
// Text of nothing but white space gives an empty string.
std::string trimmed(const std::string &text) {
  const char *space = " \t\r\n";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Only a is lowered, so b must be given in lower case. Both ends are tested after the loop: "loc"
// against "location" stops at i = 3 with b not finished, and is no match. The cast keeps bytes
// above 127 from reaching tolower as negative values.
bool sameLetters(const std::string &a, const char *b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return i == a.size() && b[i] == '\0';
}

// The value of the first "Location:" header line (any case), trimmed; false
// when there is none.
bool findLocationValue(const std::string &headerText, std::string *value) {
  size_t start = 0;
  while (start < headerText.size()) {
    size_t end = headerText.find('\n', start);
    if (end == std::string::npos) end = headerText.size();
    const std::string line = headerText.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && sameLetters(trimmed(line.substr(0, colon)), "location")) {
      *value = trimmed(line.substr(colon + 1));
      return true;
    }
    start = end + 1;
  }
  return false;
}

// 0 with the resolved target; -1 when the answer names no location; a libcurl
// code when the location cannot be followed.
int findRedirect(const std::string &headerText, const std::string &base, std::string *target) {
  std::string value;
  if (!findLocationValue(headerText, &value)) return -1;
  // A zero byte would hide the rest of the value from curl_url_set, which reads a C string.
  if (value.empty() || value.find('\0') != std::string::npos) return CURLE_URL_MALFORMAT;
  CURLU *url = curl_url();
  if (url == nullptr) return CURLE_OUT_OF_MEMORY;
  int result = CURLE_OK;
  // A relative location is resolved against the address that answered.
  if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) curl_url_cleanup(url), url = curl_url();
  if (url == nullptr || curl_url_set(url, CURLUPART_URL, value.c_str(), 0) != CURLUE_OK) {
    result = CURLE_URL_MALFORMAT;
  } else {
    char *scheme = nullptr;
    char *full = nullptr;
    // Checked after resolving, so a relative location passes with the scheme of its base.
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
        (std::string(scheme) != "http" && std::string(scheme) != "https")) {
      result = CURLE_UNSUPPORTED_PROTOCOL;
    } else if (curl_url_get(url, CURLUPART_URL, &full, 0) != CURLUE_OK) {
      result = CURLE_URL_MALFORMAT;
    } else {
      *target = full;
    }
    // Both pointers start as null, which curl_free accepts, so this pair of calls serves every
    // branch.
    curl_free(scheme);
    curl_free(full);
  }
  curl_url_cleanup(url);
  return result;
}

// Due time (whole seconds) at least delay seconds from now.
int64_t dueAfter(int64_t delay) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // A started second is rounded up: at 100.25 with a delay of 5 the result is 106, which is 5.75
  // seconds ahead; 105 would be only 4.75.
  return static_cast<int64_t>(now.tv_sec) + delay + (now.tv_nsec > 0 ? 1 : 0);
}

}  // namespace

// ---- Records and listeners --------------------------------------------------

CeHttpQuery::CeHttpQuery() = default;
CeHttpQuery::~CeHttpQuery() = default;

CeHttpListener::~CeHttpListener() = default;
// The empty bodies let a listener override just the notices it needs. A record passed to
// httpQueryError, httpQueryResponse, notifyResolveUrl or httpQueryCancel is no longer held by the
// client, so from then on it belongs to the listener.
void CeHttpListener::httpResponse(std::string, void *, std::string) {}
void CeHttpListener::httpError(std::string, void *, std::string, int) {}
void CeHttpListener::httpQueryError(CeHttpQuery *, std::string, int) {}
void CeHttpListener::httpQueryResponse(CeHttpQuery *, std::string) {}
void CeHttpListener::httpProgressMessage(CeHttpQuery *, double, double) {}
void CeHttpListener::notifyResolveUrl(CeHttpQuery *, std::string) {}
void CeHttpListener::notifyQueryRetry(CeHttpQuery *, std::string, int) {}
void CeHttpListener::httpQueryCancel(CeHttpQuery *) {}

// ---- libcurl callbacks --------------------------------------------------------

struct CeHttpClient::Transfer {
  // Asked at the start of each callback; the callback then returns a value that makes libcurl give
  // up the transfer.
  static bool mustEnd(CeHttpClient *client) { return client->stopping() || client->abortCurrent_.load(); }

  // False once the answer grows past its record's limit; the transfer then
  // ends with a short write.
  static bool withinLimit(CeHttpClient *client, size_t bytes) {
    // Counts across all pieces, and for a resolve across all hops, because only perform resets
    // received_. With a limit of 10, pieces of 6 and 5 bytes give 6, then 11: the second is
    // refused and not stored. This also catches answers that announce no length. The worker alone
    // changes current_ and runs this callback, so no lock is needed to read it.
    const CeHttpQuery *query = client->current_;
    const int64_t limit = query != nullptr ? query->maxBodyBytes : CeHttpQuery::kDefaultMaxBodyBytes;
    client->received_ += static_cast<int64_t>(bytes);
    if (client->received_ <= limit) return true;
    client->overLimit_ = true;
    return false;
  }

  static size_t writeMemory(char *data, size_t size, size_t count, void *user) {
    CeHttpClient *client = static_cast<CeHttpClient *>(user);
    if (mustEnd(client) || !withinLimit(client, size * count)) return 0;
    client->body_.append(data, size * count);
    return size * count;
  }

  // A short write to the stream fails the transfer.
  static size_t writeFile(char *data, size_t size, size_t count, void *user) {
    CeHttpClient *client = static_cast<CeHttpClient *>(user);
    if (mustEnd(client) || !withinLimit(client, size * count)) return 0;
    FILE *file = client->current_ != nullptr ? client->current_->file : nullptr;
    if (file == nullptr) return 0;
    // An element size of 1 makes fwrite return a count of bytes, which is what libcurl compares
    // with the size it offered.
    return std::fwrite(data, 1, size * count, file);
  }

  static size_t collectHeader(char *data, size_t size, size_t count, void *user) {
    CeHttpClient *client = static_cast<CeHttpClient *>(user);
    if (mustEnd(client)) return 0;
    // The data has no terminator, so its length is passed along. Each entry keeps its line ending,
    // and status lines are collected too.
    client->headerLines_.emplace_back(data, size * count);
    return size * count;
  }

  // Also where pause and resume requests reach the transfer: libcurl takes
  // them safely only on the thread that performs it.
  static int progress(void *user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
    CeHttpClient *client = static_cast<CeHttpClient *>(user);
    if (mustEnd(client)) return 1;
    // exchange takes each request exactly once. pause() and resume() clear each other's flag, so
    // the later call decides.
    if (client->pauseRequested_.exchange(false)) curl_easy_pause(client->curl_, CURLPAUSE_ALL);
    if (client->resumeRequested_.exchange(false)) curl_easy_pause(client->curl_, CURLPAUSE_CONT);
    CeHttpQuery *query = client->current_;
    if (query == nullptr || !query->reportProgress || query->done || client->blockListeners_) return 0;
    CeMutexLocker hold(client->listenerLock_);
    // Progress goes to all of the client's listeners, and to the record's own only when there are
    // none; listenerFor prefers them the other way round. The fallback is added to a copy, so
    // listeners_ itself stays as it was.
    std::vector<CeHttpListener *> targets = client->listeners_;
    if (targets.empty() && query->listener != nullptr) targets.push_back(query->listener);
    for (CeHttpListener *listener : targets)
      listener->httpProgressMessage(query, static_cast<double>(received), static_cast<double>(expected));
    return 0;
  }
};

// ---- Life cycle ---------------------------------------------------------------

// Where a listener is called from the worker, on the worker's stack.
struct CeHttpClient::Delivery {
  // Lives on the stack of callListener, so it can still be read after the client's own memory is
  // gone.
  bool clientGone = false;
  bool holdsListenerLock = false;
};


CeHttpClient::CeHttpClient() {
  initCurlOnce();
  errorBuffer_[0] = '\0';
  setName("CeHttpClient");
  // Started last, because the new thread works on the members set above. The curl handle is
  // created by that thread, in run.
  start();
}

CeHttpClient::~CeHttpClient() {
  // Deleted by a listener on the worker itself: the delivery learns it and
  // touches nothing more, and the thread is let go instead of joined.
  const bool fromOwnCallback = isCurrent();
  if (fromOwnCallback && delivery_ != nullptr) {
    // callListener took this lock on the same thread and will return without releasing it, since
    // the member no longer exists by then.
    if (delivery_->holdsListenerLock) listenerLock_.release();
    delivery_->clientGone = true;
  }
  {
    CeMutexLocker hold(stateLock_);
    state_ = 0;
  }
  CeTimer *timer;
  {
    CeMutexLocker hold(queueLock_);
    timer = retryTimer_;
  }
  // Stopped outside queueLock_: timerExpired takes that lock, so a callback under way could not
  // finish while it was held here.
  if (timer != nullptr) timer->stop();  // no retry falls due any more
  {
    CeMutexLocker hold(queueLock_);
    stopFlag_ = true;
  }
  work_.signal();
  if (fromOwnCallback)
    detach();
  else
    join();
  delete retryTimer_;
  // A record moving between the waiting set and the queue is erased from one before it enters the
  // other, so no record is deleted twice here.
  for (CeHttpQuery *q : waitingRetry_) delete q;
  for (CeHttpQuery *q : queue_) delete q;
  // run clears curl_ when it ends its loop. The handle is still present when the client is deleted
  // from a listener, as run then returns without coming back to it.
  if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL *>(curl_));
}

// state_ goes from 1 to 2 here and back to 1 in workerStart, so a repeated call does nothing; the
// destructor's 0 turns both into no-ops. The worker deletes what is still queued as it ends, while
// records waiting for a retry are kept.
void CeHttpClient::workerStop(bool wait) {
  {
    CeMutexLocker hold(stateLock_);
    if (state_ != 1) return;
    state_ = 2;
  }
  {
    CeMutexLocker hold(queueLock_);
    stopFlag_ = true;
  }
  work_.signal();
  if (wait) join();
}

void CeHttpClient::workerStart() {
  {
    CeMutexLocker hold(stateLock_);
    if (state_ != 2) return;
    state_ = 1;
  }
  join();  // the worker that was told to stop
  {
    CeMutexLocker hold(queueLock_);
    // Cleared only after the join: earlier, the old worker could miss the stop and carry on, and
    // the join would not return.
    stopFlag_ = false;
  }
  start();
}

// ---- Queue --------------------------------------------------------------------

void CeHttpClient::queueByPriority(CeHttpQuery *q) {
  // Needs queueLock_. The search runs from the back past lower priorities: a new 3 in 5, 3, 0, 0
  // lands behind the old 3, giving 5, 3, 3, 0, 0. Equal priorities thus keep their order of
  // arrival.
  if (q->priority == 0 || queue_.empty()) {
    queue_.push_back(q);
  } else {
    auto position = queue_.end();
    while (position != queue_.begin() && (*(position - 1))->priority < q->priority) --position;
    queue_.insert(position, q);
  }
  ++queueSize_;
}

// Needs queueLock_ and ignores priority; used for the short forms and for cancelled records that
// come back from waiting.
void CeHttpClient::queueAtBack(CeHttpQuery *q) {
  queue_.push_back(q);
  ++queueSize_;
}

bool CeHttpClient::httpQuery(CeHttpQuery *q, CeHttpListener *l) {
  if (q == nullptr) return true;
  // Overwrites any listener already set in the record; with null, delivery falls to the client's
  // first listener. From here on the client holds the record until it is delivered or deleted.
  q->listener = l;
  {
    CeMutexLocker hold(queueLock_);
    queueByPriority(q);
  }
  work_.signal();
  return true;
}

void CeHttpClient::resolveUrl(CeHttpQuery *q, CeHttpListener *l) {
  if (q == nullptr) return;
  // A HEAD request suffices, as only the address is wanted. deliver turns the record back into a
  // plain GET before notifyResolveUrl, so the listener can queue the same record again for the
  // content.
  q->method = CeHttpQuery::HEAD;
  q->resolve = true;
  httpQuery(q, l);
}

bool CeHttpClient::queueShortForm(CeHttpQuery *q) {
  {
    CeMutexLocker hold(queueLock_);
    // The caller never sees this record and could not free it, so a stopping client deletes it
    // here and reports true all the same.
    if (stopping()) {
      delete q;
      return true;
    }
    // Marks a record that the client owns to the end: deliver deletes it and passes on only its
    // address, cookie and text. Cancelling by id or tag passes over such records, and so do pause
    // and resume.
    q->isQuery = false;
    queueAtBack(q);
  }
  work_.signal();
  return true;
}

bool CeHttpClient::httpGet(std::string url, std::vector<std::string> headers, void *cookie, CeHttpListener *l) {
  CeHttpQuery *q = new CeHttpQuery;
  q->method = CeHttpQuery::GET;
  q->url = std::move(url);
  q->headers = std::move(headers);
  q->cookie = cookie;
  q->listener = l;
  return queueShortForm(q);
}

bool CeHttpClient::httpPost(std::string url, std::vector<std::string> headers, std::string body, void *cookie,
                            CeHttpListener *l) {
  CeHttpQuery *q = new CeHttpQuery;
  q->method = CeHttpQuery::POST;
  q->url = std::move(url);
  q->headers = std::move(headers);
  q->postData = std::move(body);
  q->cookie = cookie;
  q->listener = l;
  return queueShortForm(q);
}

bool CeHttpClient::httpFormPost(std::string url, std::vector<std::string> headers, std::vector<std::string> fields,
                                void *cookie, CeHttpListener *l) {
  CeHttpQuery *q = new CeHttpQuery;
  q->method = CeHttpQuery::POST;
  q->url = std::move(url);
  q->headers = std::move(headers);
  // Names and values alternate in the list. An empty list makes setBodyOptions send postData
  // instead, which is empty here.
  q->formFields = std::move(fields);
  q->cookie = cookie;
  q->listener = l;
  return queueShortForm(q);
}

// ---- Listeners ----------------------------------------------------------------

bool CeHttpClient::setListener(CeHttpListener *l) {
  if (l == nullptr) return false;
  CeMutexLocker hold(listenerLock_);
  listeners_.assign(1, l);
  return true;
}

bool CeHttpClient::addListener(CeHttpListener *l) {
  if (l == nullptr) return false;
  CeMutexLocker hold(listenerLock_);
  // Nothing looks for duplicates, so a listener added twice gets each progress notice twice.
  listeners_.push_back(l);
  return true;
}

// While set, deliver deletes finished records untold and without a retry, and progress is not
// reported. A record cancelled in the queue still reaches httpQueryCancel.
void CeHttpClient::setBlockListeners(bool block) { blockListeners_ = block; }

// The record's own listener, else the client's first one.
CeHttpListener *CeHttpClient::listenerFor(CeHttpQuery *q) {
  if (q->listener != nullptr) return q->listener;
  CeMutexLocker hold(listenerLock_);
  return listeners_.empty() ? nullptr : listeners_.front();
}

// ---- Cancelling -----------------------------------------------------------------

// Under the queue lock. A record waiting for its retry goes back to the queue
// at once, where the worker hands it to httpQueryCancel.
void CeHttpClient::markCancelled(CeHttpQuery *q) {
  // For a record in the queue the flag is enough, as takeNext reads it when its turn comes. The
  // running one also needs abortCurrent_, which its next callback sees.
  q->cancelled = true;
  if (q == current_) abortCurrent_ = true;
  auto waiting = waitingRetry_.find(q);
  if (waiting != waitingRetry_.end()) {
    waitingRetry_.erase(waiting);
    if (retryTimer_ != nullptr) retryTimer_->removeTimeout(q);
    queueAtBack(q);
  }
}

// Only a record this client holds: any other pointer (another client's, or
// one already answered and freed) is left alone.
void CeHttpClient::cancel(CeHttpQuery *q) {
  if (q == nullptr) return;
  {
    CeMutexLocker hold(queueLock_);
    if (stopping()) return;
    // The search compares addresses and does not read the record, so a pointer to one already
    // freed can be looked up.
    const bool held = q == current_ || waitingRetry_.count(q) != 0 ||
                      std::find(queue_.begin(), queue_.end(), q) != queue_.end();
    if (!held) return;
    markCancelled(q);
  }
  work_.signal();
}

void CeHttpClient::cancel(unsigned int id) {
  {
    CeMutexLocker hold(queueLock_);
    if (stopping()) return;
    if (current_ != nullptr && current_->isQuery && current_->id == id) markCancelled(current_);
    for (CeHttpQuery *q : std::vector<CeHttpQuery *>(queue_.begin(), queue_.end()))
      if (q->isQuery && q->id == id) markCancelled(q);
    // Walks a copy, because markCancelled erases from waitingRetry_ and would invalidate the
    // loop's iterator. The queue was handled first, so records moved there now are not visited
    // again.
    for (CeHttpQuery *q : std::vector<CeHttpQuery *>(waitingRetry_.begin(), waitingRetry_.end()))
      if (q->isQuery && q->id == id) markCancelled(q);
  }
  work_.signal();
}

void CeHttpClient::cancel(std::string tag) {
  {
    CeMutexLocker hold(queueLock_);
    if (stopping()) return;
    if (current_ != nullptr && current_->isQuery && current_->tag == tag) markCancelled(current_);
    for (CeHttpQuery *q : std::vector<CeHttpQuery *>(queue_.begin(), queue_.end()))
      if (q->isQuery && q->tag == tag) markCancelled(q);
    for (CeHttpQuery *q : std::vector<CeHttpQuery *>(waitingRetry_.begin(), waitingRetry_.end()))
      if (q->isQuery && q->tag == tag) markCancelled(q);
  }
  work_.signal();
}

// Reaches short-form records too, since isQuery is not tested, but leaves the running transfer
// alone. A null cookie matches all queued and waiting records whose cookie is null.
void CeHttpClient::cancel(void *cookie) {
  {
    CeMutexLocker hold(queueLock_);
    if (stopping()) return;
    for (CeHttpQuery *q : std::vector<CeHttpQuery *>(queue_.begin(), queue_.end()))
      if (q->cookie == cookie) markCancelled(q);
    for (CeHttpQuery *q : std::vector<CeHttpQuery *>(waitingRetry_.begin(), waitingRetry_.end()))
      if (q->cookie == cookie) markCancelled(q);
  }
  work_.signal();
}

void CeHttpClient::cancelAll() {
  {
    CeMutexLocker hold(queueLock_);
    if (stopping()) return;
    // The running transfer goes on. Only flags change in this loop, so it needs no copy, and it
    // comes before the waiting records are appended to the same queue.
    for (CeHttpQuery *q : queue_) q->cancelled = true;
    for (CeHttpQuery *q : std::vector<CeHttpQuery *>(waitingRetry_.begin(), waitingRetry_.end())) markCancelled(q);
  }
  work_.signal();
}

// Only leaves a request for Transfer::progress to apply on the worker. takeNext clears both flags,
// so a request cannot spill over into the next transfer.
void CeHttpClient::pause() {
  CeMutexLocker hold(queueLock_);
  if (stopping() || current_ == nullptr || !current_->isQuery) return;
  resumeRequested_ = false;
  pauseRequested_ = true;
}

void CeHttpClient::resume() {
  CeMutexLocker hold(queueLock_);
  if (stopping() || current_ == nullptr || !current_->isQuery) return;
  pauseRequested_ = false;
  resumeRequested_ = true;
}

// Read without the lock, so it is a snapshot. The running record and those waiting for a retry are
// not counted.
unsigned int CeHttpClient::getQueueSize() { return queueSize_.load(); }

void CeHttpClient::setVerifyTls(bool verify) { verifyTls_ = verify; }

// Kept at 1 or more because libcurl takes 0 as switching the low-speed check off. The value counts
// from the next transfer.
void CeHttpClient::setLowSpeedWindow(int seconds) { lowSpeedSeconds_ = seconds < 1 ? 1 : seconds; }

// ---- Worker -----------------------------------------------------------------------

CeHttpQuery *CeHttpClient::takeNext() {
  // The record leaves the queue and becomes current under one lock, so a cancel from another
  // thread finds it in one place or the other.
  CeMutexLocker hold(queueLock_);
  if (stopping() || queue_.empty()) return nullptr;
  CeHttpQuery *q = queue_.front();
  queue_.pop_front();
  --queueSize_;
  current_ = q;
  abortCurrent_ = q->cancelled;
  pauseRequested_ = false;
  resumeRequested_ = false;
  return q;
}

void CeHttpClient::deleteQueued() {
  CeMutexLocker hold(queueLock_);
  for (CeHttpQuery *q : queue_) delete q;
  queue_.clear();
  queueSize_ = 0;
}

void CeHttpClient::run(void *) {
  {
    CeMutexLocker hold(creationLock());
    if (curl_ == nullptr) curl_ = curl_easy_init();
  }
  if (curl_ == nullptr) return;
  while (!stopping()) {
    CeHttpQuery *q = takeNext();
    if (q == nullptr) {
      work_.wait(0);
      continue;
    }
    if (abortCurrent_) {  // cancelled while it waited in the queue
      {
        CeMutexLocker hold(queueLock_);
        current_ = nullptr;
        abortCurrent_ = false;
      }
      // Short-form records take this path too, and the listener then owns the record. Without a
      // listener it is deleted here.
      CeHttpListener *listener = listenerFor(q);
      if (listener == nullptr)
        delete q;
      else if (!callListener(false, [&] { listener->httpQueryCancel(q); }))
        return;
      continue;
    }
    std::string body;
    perform(q, &body);
    {
      // Cleared before delivery, since the listener may free the record; a later cancel with the
      // same pointer then finds nothing held.
      CeMutexLocker hold(queueLock_);
      current_ = nullptr;
      abortCurrent_ = false;
    }
    // False means the client is already deleted, so not even the clean-up below may run.
    if (!deliver(q, body)) return;
  }
  deleteQueued();
  curl_easy_cleanup(static_cast<CURL *>(curl_));
  curl_ = nullptr;
}

// False when the listener deleted this client.
bool CeHttpClient::callListener(bool underLock, const std::function<void()> &call) {
  Delivery delivery;
  delivery.holdsListenerLock = underLock;
  if (underLock) listenerLock_.acquire();
  // Lets the destructor find this call's Delivery when the listener deletes the client. After
  // call() only the local copy may be read until clientGone is known to be false.
  delivery_ = &delivery;
  call();
  if (delivery.clientGone) return false;
  delivery_ = nullptr;
  if (underLock) listenerLock_.release();
  return true;
}

bool CeHttpClient::deliver(CeHttpQuery *q, const std::string &body) {
  CeHttpListener *listener = blockListeners_ ? nullptr : listenerFor(q);
  if (listener == nullptr) {
    delete q;
    return true;
  }
  bool cancelled;
  {
    // A cancel that arrives once the transfer has succeeded changes nothing: the flag is looked at
    // only for failed records.
    CeMutexLocker hold(queueLock_);
    cancelled = q->cancelled;
  }
  if (q->failed) {
    // Cut short by a cancel or by stopping the worker: nobody is told.
    if (cancelled || stopping()) {
      delete q;
      return true;
    }
    // With retries at 2 there are up to three attempts: two failures lower it to 1 and 0, and the
    // third is reported.
    if (q->retries > 0) {
      scheduleRetry(q);
      return true;
    }
    // The text argument is a single blank; the record itself still carries errorText for the
    // listener to read.
    if (q->isQuery) return callListener(true, [&] { listener->httpQueryError(q, " ", q->errorCode); });
    // Copied first, because the record is deleted before the listener is called.
    const std::string url = q->url, errorText = q->errorText;
    void *cookie = q->cookie;
    const int errorCode = q->errorCode;
    delete q;
    return callListener(true, [&] { listener->httpError(url, cookie, errorText, errorCode); });
  }
  if (q->isQuery && !q->resolve) return callListener(false, [&] { listener->httpQueryResponse(q, body); });
  if (q->isQuery) {
    q->method = CeHttpQuery::GET;
    q->resolve = false;
    q->done = false;
    return callListener(true, [&] { listener->notifyResolveUrl(q, body); });
  }
  const std::string url = q->url;
  void *cookie = q->cookie;
  delete q;
  return callListener(false, [&] { listener->httpResponse(url, cookie, body); });
}

void CeHttpClient::scheduleRetry(CeHttpQuery *q) {
  // Saved before the record is cleared for its next run, as the notice below still reports them.
  const std::string errorText = q->errorText;
  const int errorCode = q->errorCode;
  --q->retries;
  q->done = false;
  q->failed = false;
  q->errorCode = 0;
  q->errorText.clear();
  q->responseHeaders.clear();
  // Each attempt gets more time: 10 with an increment of 5 becomes 15, then 20.
  q->timeout += q->timeoutIncrement;
  // At least one second, and one below the timer's maximum, because dueAfter may add a second for
  // rounding.
  const int64_t delay = std::min<int64_t>(std::max(q->retryDelay, 1), CeTimer::kMaxAheadSeconds - 1);
  CeTimer *timer;
  {
    CeMutexLocker hold(queueLock_);
    if (retryTimer_ == nullptr) {
      retryTimer_ = new CeTimer;
      retryTimer_->setName(getName() + " retry timer");
      retryTimer_->addTimerListener(this);
    }
    timer = retryTimer_;
    // Entered before the notice, so that a cancel made from the listener finds the record.
    waitingRetry_.insert(q);
  }
  CeHttpListener *listener = listenerFor(q);
  {
    CeMutexLocker hold(listenerLock_);
    listener->notifyQueryRetry(q, errorText, errorCode);
  }
  // Only after the notice: the record must not run again while it is told.
  CeMutexLocker hold(queueLock_);
  // A cancel during the notice has already moved the record to the queue; a timer set now would be
  // left over.
  if (waitingRetry_.count(q) != 0) timer->addTimeout(dueAfter(delay), q);
}

void CeHttpClient::timerExpired(CeTimer *, void *cookie) {
  {
    CeMutexLocker hold(queueLock_);
    // The cookie is only compared as an address until it is found. A record that is missing was
    // cancelled just before the timer fired and is already back in the queue.
    auto waiting = waitingRetry_.find(static_cast<CeHttpQuery *>(cookie));
    if (waiting == waitingRetry_.end()) return;
    CeHttpQuery *q = *waiting;
    waitingRetry_.erase(waiting);
    queueByPriority(q);
  }
  work_.signal();
}

// ---- Transfers ------------------------------------------------------------------

namespace {

// libcurl does not copy the header list or the form, so both must last until the transfer is over.
// The destructor frees them on leaving perform, and both calls accept null.
struct TransferResources {
  curl_slist *headers = nullptr;
  curl_mime *form = nullptr;
  ~TransferResources() {
    curl_slist_free_all(headers);
    curl_mime_free(form);
  }
};

void setBodyOptions(CURL *curl, CeHttpQuery *q, TransferResources *resources) {
  switch (q->method) {
    case CeHttpQuery::POST:
      if (!q->formFields.empty()) {
        resources->form = curl_mime_init(curl);
        // Takes pairs: "a", "1", "b" sends a with the value 1 and b with an empty value.
        for (size_t i = 0; i < q->formFields.size(); i += 2) {
          curl_mimepart *part = curl_mime_addpart(resources->form);
          curl_mime_name(part, q->formFields[i].c_str());
          const std::string value = i + 1 < q->formFields.size() ? q->formFields[i + 1] : std::string();
          // The explicit size keeps zero bytes in the value, and curl_mime_data copies it, so the
          // local string may go.
          curl_mime_data(part, value.data(), value.size());
        }
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, resources->form);
      } else {
        // The size is given because the data may contain zero bytes. libcurl keeps only the
        // pointer, so postData must not change during the transfer.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(q->postData.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, q->postData.data());
      }
      break;
    case CeHttpQuery::HEAD:
      // Sends the header lines to the write callback as well, which is how performResolve finds
      // them in body_.
      curl_easy_setopt(curl, CURLOPT_HEADER, 1L);
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
      break;
    default:
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      break;
  }
}

}  // namespace

void CeHttpClient::perform(CeHttpQuery *q, std::string *body) {
  CURL *curl = static_cast<CURL *>(curl_);
  // Drops all options of the previous request, including pointers to its freed lists, but keeps
  // open connections for reuse. Whatever a transfer needs must therefore be set again below.
  curl_easy_reset(curl);
  body_.clear();
  headerLines_.clear();
  received_ = 0;
  overLimit_ = false;
  errorBuffer_[0] = '\0';
  // Keeps libcurl from using signals for its time-outs, which would disturb the program's other
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Only the web: no file, gopher or other scheme a hostile address names.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer_);
  // Progress always runs: it ends cancelled transfers and applies pause and
  // resume; it reports only when the record asks for it.
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  // Without an address nothing is sent and failed is not set, so deliver passes on an empty body.
  if (q->url.empty()) {
    CeMutexLocker hold(queueLock_);
    q->done = true;
    return;
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, q->file == nullptr ? &Transfer::writeMemory : &Transfer::writeFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  if (q->collectHeaders) {
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  }
  // Zero, also used for negative values, means no overall limit to libcurl; the connect and
  // low-speed limits still hold.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(std::max(q->timeout, 0)));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kConnectTimeoutSeconds));
  // A trickle of single bytes keeps no transfer open.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kMinBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(lowSpeedSeconds_.load()));
  // An announced length over the limit fails before any byte is taken.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(q->maxBodyBytes));
  // A resolve request follows the chain itself, one request at a time.
  if (q->followRedirects && !q->resolve) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
  // The system's certificate store stays the trusted one; without
  // verification there is nothing to read.
  const bool verify = verifyTls_;
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  if (verify) {
    verifyWithSharedStore(curl);
  } else {
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  TransferResources resources;
  setBodyOptions(curl, q, &resources);
  for (const std::string &line : q->headers) {
    // A failed append returns null and leaves the old list intact; assigning that null would lose
    // the list.
    curl_slist *grown = curl_slist_append(resources.headers, line.c_str());
    if (grown != nullptr) resources.headers = grown;
  }
  if (resources.headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, resources.headers);

  int result;
  std::string finalUrl;
  if (q->resolve) {
    result = performResolve(q);
    finalUrl = body_;
  } else {
    curl_easy_setopt(curl, CURLOPT_URL, q->url.c_str());
    result = curl_easy_perform(curl);
  }
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  q->responseCode = static_cast<int>(code);
  curl_off_t length = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  q->contentLength = static_cast<double>(length);
  // The refused write reaches libcurl as a general write error, so the true cause is put in its
  // place.
  if (overLimit_) {
    result = CURLE_FILESIZE_EXCEEDED;
    snprintf(errorBuffer_, sizeof errorBuffer_, "answer longer than %lld bytes",
             static_cast<long long>(q->maxBodyBytes));
  }
  // fwrite may only have filled a buffer, so a full disk can show up as late as this. The file
  // stays open.
  if (result == CURLE_OK && q->file != nullptr && std::fflush(q->file) != 0) {
    result = CURLE_WRITE_ERROR;
    snprintf(errorBuffer_, sizeof errorBuffer_, "writing the body to its file failed");
  }
  if (result == CURLE_OK) {
    *body = q->resolve ? finalUrl : std::move(body_);
  } else {
    q->failed = true;
    q->errorCode = result;
    // The buffer holds libcurl's details or a text written above; when it is empty, the general
    // text for the code is used.
    q->errorText = errorBuffer_[0] != '\0' ? errorBuffer_ : curl_easy_strerror(static_cast<CURLcode>(result));
  }
  if (q->collectHeaders) q->responseHeaders = std::move(headerLines_);
  body_.clear();
  headerLines_.clear();
  CeMutexLocker hold(queueLock_);
  q->done = true;
}

// Header-only requests along the chain of redirections; on success body_
// holds the final address.
int CeHttpClient::performResolve(CeHttpQuery *q) {
  CURL *curl = static_cast<CURL *>(curl_);
  std::string target = q->url;
  for (int count = 0;;) {
    // Emptied for each hop, so that findRedirect sees only the newest answer's headers; the
    // collected header lines likewise end up as those of the last hop.
    body_.clear();
    if (q->collectHeaders) headerLines_.clear();
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) return result;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (++count > kMaxRedirects) {
      snprintf(errorBuffer_, sizeof errorBuffer_, "more than %d redirections", kMaxRedirects);
      return CURLE_TOO_MANY_REDIRECTS;
    }
    std::string next;
    // A redirect status that names no location also gives -1, which makes the current target the
    // final address.
    const int found = isRedirectStatus(code) ? findRedirect(body_, target, &next) : -1;
    if (found < 0) break;
    if (found != 0) {
      snprintf(errorBuffer_, sizeof errorBuffer_, "redirection to an unusable location");
      return found;
    }
    target = next;
  }
  body_ = target;
  return CURLE_OK;
}

bool CeHttpClient::readRedirectLocation(const std::string &headerText, const std::string &base,
                                        std::string *target) {
  // The local string leaves *target untouched on failure. A null target just asks whether there is
  // a usable location.
  std::string found;
  if (findRedirect(headerText, base, &found) != 0) return false;
  if (target != nullptr) *target = found;
  return true;
}

// ---- URL coding -------------------------------------------------------------------

// libcurl's coding functions no longer use their handle, so they run without
// touching the worker's.
bool CeHttpClient::urlEncode(std::string &s) {
  // No client need exist yet, so the global set-up is ensured here too.
  initCurlOnce();
  char *encoded = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
  if (encoded == nullptr) return false;
  s = encoded;
  curl_free(encoded);
  return true;
}

// An empty result can mean failure as well as an empty input.
std::string CeHttpClient::urlEncodeStr(std::string s) { return urlEncode(s) ? s : std::string(); }

bool CeHttpClient::urlDecode(std::string &s) {
  initCurlOnce();
  int length = 0;
  char *decoded = curl_easy_unescape(nullptr, s.data(), static_cast<int>(s.size()), &length);
  if (decoded == nullptr) return false;
  // The length is needed because "%00" decodes to a zero byte. A plus sign is not turned into a
  // blank.
  s.assign(decoded, static_cast<size_t>(length));
  curl_free(decoded);
  return true;
}

void CeHttpClient::encodeChars(std::string &s, std::string chars) {
  if (chars.empty()) return;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (chars.find(c) == std::string::npos) {
      out += c;
      continue;
    }
    // Unsigned, so that bytes above 127 give valid table positions. For '/', 0x2F, the two halves
    // are 2 and 15, giving "%2F". A '%' already in the text is coded only if chars names it.
    const unsigned char byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  s = std::move(out);
}
