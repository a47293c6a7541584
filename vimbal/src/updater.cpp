/*
 * Asks the update server for an offer, fetches the offered package and moves it into place once
 * its length, digest and type match. checkUpdate must come first: its answer stores the link,
 * version and digest that downloadUpdate reads. Requests run through CeHttpClient, whose callbacks
 * lead to finishCheck or finishDownload; these delete the query record and then tell the listener.
 * The mutex guards the offer, the listener and downloadSerial, the number by which a replaced or
 * cancelled download is recognised. Updater owns one Update and forwards to it.
 */
#include "vimbal/updater.h"

#include "vimbal/ce_mutex.h"
#include "vimbal/vimbal.h"

#include "update_document.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

const char *const Update::kProductPath = "win32/Orvane_TV_for_DVB-T_-_pid_RW53PX/update.xml";
const char *const Update::kPackageExtension = "deb";

void UpdateListener::updateCheckFinished(bool, bool, int) {}
void UpdateListener::downloadFinished(bool, std::string, int) {}
void UpdateListener::downloadProgress(double, double) {}

// A package transfer. The body goes to a partial file beside the target;
// whoever ends the record (the client on a cancel or shutdown, or the
// update after its answer) removes that file unless it was kept.
class Update::DownloadQuery : public CeHttpQuery {
 public:
  DownloadQuery(FILE *stream, std::string partial, std::string target, int code, std::string digest,
                unsigned int serial)
      : targetPath(std::move(target)), versionCode(code), digest(std::move(digest)), serial(serial) {
    file = stream;
    filePath = std::move(partial);
  }
  ~DownloadQuery() override {
    closeFile();
    if (!kept) std::remove(filePath.c_str());
  }
  // fclose writes out buffered bytes, so its result tells whether the last data could be written.
  // A second call finds no file and returns true, which lets the destructor call it again.
  bool closeFile() {
    if (file == nullptr) return true;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    return closed;
  }

  const std::string targetPath;
  const int versionCode;
  const std::string digest;
  const unsigned int serial;
  bool kept = false;
};

namespace {

// The update document lists a few packages; a package is an installer.
constexpr int64_t kUpdateDocumentBytes = 1 << 20;
constexpr int64_t kPackageBytes = int64_t{1} << 30;

std::string lowerCase(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The -1 for a missing or irregular file cannot equal an announced length, which finishDownload
// requires to be 0 or more.
int64_t fileLength(const std::string &path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<int64_t>(status.st_size);
}

}  // namespace

// ---- Naming, lengths and digests ---------------------------------------------

std::string Update::packageFileName(const std::string &, int versionCode) {
  return "update-" + std::to_string(versionCode) + "." + kPackageExtension;
}

// Reads the first 24 bytes: the 8-byte ar signature and the 16-byte name of the first member.
// "debian-binary" fills 13 of the 16, which leaves three bytes to check: three blanks pass, as do
// a slash and two blanks, but "debian-binary2" fails. A shorter file is refused.
bool Update::isExpectedPackage(const std::string &path) {
  static const char kArchive[] = "!<arch>\n";
  static const char kFirstMember[] = "debian-binary";
  char head[8 + 16] = {};
  FILE *in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  const size_t read = std::fread(head, 1, sizeof head, in);
  std::fclose(in);
  if (read != sizeof head || std::memcmp(head, kArchive, 8) != 0) return false;
  const char *name = head + 8;
  const size_t length = sizeof kFirstMember - 1;
  if (std::memcmp(name, kFirstMember, length) != 0) return false;
  // The 16-byte name field is padded with blanks, a GNU ar name ends in '/'.
  for (size_t i = length; i < 16; ++i)
    if (name[i] != ' ' && !(i == length && name[i] == '/')) return false;
  return true;
}

// The lines may cover several answers when a redirection was followed, and the last answer counts.
// A 302 with length 154 followed by a 200 without a length gives -1, not 154.
int64_t Update::finalContentLength(const std::vector<std::string> &headerLines) {
  int64_t length = -1;
  static const std::string kName = "content-length:";
  for (const std::string &line : headerLines) {
    if (line.compare(0, 5, "HTTP/") == 0) {
      length = -1;  // a new answer after a redirection
      continue;
    }
    if (line.size() < kName.size() || lowerCase(line.substr(0, kName.size())) != kName) continue;
    std::string digits;
    for (char c : line.substr(kName.size()))
      if (c != ' ' && c != '\r' && c != '\n' && c != '\t') digits += c;
    // A number of up to 18 digits fits into 64 bits, so stoll below cannot throw.
    if (digits.empty() || digits.size() > 18) continue;
    bool numeric = true;
    for (char c : digits) numeric = numeric && std::isdigit(static_cast<unsigned char>(c));
    if (numeric) length = std::stoll(digits);
  }
  return length;
}

// Reads in 64 KiB pieces, so memory use does not grow with the package. A failure gives an empty
// text, which cannot equal the 64-digit digest of a usable offer.
std::string Update::fileSha256(const std::string &path) {
  FILE *in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return "";
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  bool good = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  unsigned char buffer[65536];
  size_t count;
  while (good && (count = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    good = EVP_DigestUpdate(context, buffer, count) == 1;
  // fread returns 0 both at the end and on an error; ferror tells them apart, so a half-read file
  // yields no digest.
  good = good && !std::ferror(in);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  good = good && EVP_DigestFinal_ex(context, digest, &size) == 1;
  EVP_MD_CTX_free(context);
  std::fclose(in);
  if (!good) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: byte 175 splits into 10 and 15, written "af". The digits are lower case to
    // match the digest that finishCheck has lowered.
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

// ---- Update -------------------------------------------------------------------

Update::Update(std::string folder)
    : listener(nullptr),
      client(new CeHttpClient()),
      downloadFolder(std::move(folder)),
      versionCode(0),
      mutex(std::make_shared<CeMutex>()),
      downloadSerial(0) {
  client->setName("Update::_myHttpClient ref");
  client->setListener(this);
}

Update::~Update() {
  {
    CeMutexLocker hold(*mutex);
    // From here on a callback that was waiting for the mutex finds no listener to call.
    listener = nullptr;
  }
  client->cancel(static_cast<void *>(this));
  client->cancel(static_cast<unsigned int>(QUERY_CHECK));
  client->cancel(static_cast<unsigned int>(QUERY_DOWNLOAD));
  client->setListener(nullptr);
  // Stops the worker; records still queued go with it, partial files too.
  delete client;
}

void Update::registerUpdateListener(UpdateListener *l) {
  CeMutexLocker hold(*mutex);
  listener = l;
}

int Update::getCurrentVersion() { return kCurrentVersion; }

void Update::checkUpdate(std::string uuid) {
  const std::string base = Vimbal::getInstance()->getSystemProperty("system.url.update");
  CeHttpQuery *query = new CeHttpQuery();
  query->url = base + kProductPath + "?uuid=" + client->urlEncodeStr(uuid);
  query->maxBodyBytes = kUpdateDocumentBytes;
  query->id = QUERY_CHECK;
  query->cookie = this;
  {
    CeMutexLocker hold(*mutex);
    // The old offer is dropped before the request goes out, so a downloadUpdate ahead of the
    // answer finds version 0 and reports failure instead of fetching the old package.
    versionCode = 0;
    packageLink.clear();
    packageDigest.clear();
    downloadPath.clear();
  }
  client->httpQuery(query, this);
}

void Update::downloadUpdate() {
  CeMutexLocker hold(*mutex);
  const int code = versionCode;
  if (code <= 0) {
    // No usable offer: nothing names a file to write.
    if (listener != nullptr) listener->downloadFinished(false, "", 0);
    return;
  }
  std::string folder = downloadFolder;
  if (folder.empty() || folder.back() != '/') folder += "/";
  downloadPath = folder + packageFileName(packageLink, code);
  // Each download writes a partial file of its own: one that was replaced
  // or cancelled removes only its own file when its record goes.
  const unsigned int serial = downloadSerial + 1;
  // With folder /tmp, version 12 and serial 3 the target is /tmp/update-12.deb and the partial
  // file /tmp/update-12.deb.3.partial. Both lie in one folder, so the final rename need not copy
  // data.
  const std::string partial = downloadPath + "." + std::to_string(serial) + ".partial";
  FILE *stream = std::fopen(partial.c_str(), "wb");
  if (stream == nullptr) {
    downloadPath.clear();
    if (listener != nullptr) listener->downloadFinished(false, "", 0);
    return;
  }
  // A download already running is replaced.
  downloadSerial = serial;
  client->cancel(static_cast<unsigned int>(QUERY_DOWNLOAD));
  DownloadQuery *query = new DownloadQuery(stream, partial, downloadPath, code, packageDigest, serial);
  query->url = packageLink;
  query->maxBodyBytes = kPackageBytes;
  query->id = QUERY_DOWNLOAD;
  query->cookie = this;
  query->collectHeaders = true;
  query->reportProgress = true;
  // Large packages on slow lines: only the client's low-speed limit applies.
  query->timeout = 0;
  query->followRedirects = true;
  client->httpQuery(query, this);
}

void Update::cancelDownload() {
  {
    CeMutexLocker hold(*mutex);
    // An answer already on its way now fails isCurrentDownload and is discarded, without a
    // downloadFinished for the listener.
    ++downloadSerial;
  }
  client->cancel(static_cast<unsigned int>(QUERY_DOWNLOAD));
}

bool Update::isCurrentDownload(DownloadQuery *query) {
  CeMutexLocker hold(*mutex);
  return query->serial == downloadSerial;
}

void Update::httpResponse(std::string, void *, std::string) {}

// The id decides the cast: records with QUERY_DOWNLOAD are made only in downloadUpdate, as
// DownloadQuery. On the error path a null body tells finishCheck that the request failed.
void Update::httpQueryResponse(CeHttpQuery *query, std::string body) {
  if (query->id == QUERY_DOWNLOAD)
    finishDownload(static_cast<DownloadQuery *>(query), true);
  else
    finishCheck(query, &body);
}

void Update::httpQueryError(CeHttpQuery *query, std::string, int) {
  if (query->id == QUERY_DOWNLOAD)
    finishDownload(static_cast<DownloadQuery *>(query), false);
  else
    finishCheck(query, nullptr);
}

// The base destructor is virtual, so a cancelled download also closes and removes its partial
// file. This takes no lock, as downloadUpdate cancels while holding the mutex.
void Update::httpQueryCancel(CeHttpQuery *query) { delete query; }

void Update::httpProgressMessage(CeHttpQuery *query, double received, double expected) {
  if (query->id != QUERY_DOWNLOAD || !isCurrentDownload(static_cast<DownloadQuery *>(query))) return;
  // The listener may delete this updater and with it the mutex member. The local copy keeps the
  // lock alive and, being declared before hold, is destroyed after the unlocking.
  const std::shared_ptr<CeMutex> keep = mutex;
  CeMutexLocker hold(*keep);
  if (listener != nullptr) listener->downloadProgress(received, expected);
}

void Update::finishCheck(CeHttpQuery *query, const std::string *body) {
  bool valid = false;
  bool available = false;
  std::vector<UpdatePackage> packages;
  const UpdatePackage *offer = nullptr;
  if (body != nullptr && query->responseCode == 200 && readUpdatePackages(*body, &packages))
    offer = firstUsablePackage(packages);
  delete query;
  // The listener may delete this updater: only the kept lock is touched after.
  const std::shared_ptr<CeMutex> keep = mutex;
  CeMutexLocker hold(*keep);
  if (offer != nullptr) {
    packageLink = offer->link;
    versionCode = offer->versionCode;
    packageDigest = lowerCase(offer->sha256);
    valid = true;
    // An offer that is not newer is still stored and reported as valid, with available false.
    available = versionCode > kCurrentVersion;
  }
  if (listener != nullptr) listener->updateCheckFinished(valid, available, valid ? versionCode : 0);
}

void Update::finishDownload(DownloadQuery *query, bool answered) {
  if (!isCurrentDownload(query)) {
    delete query;  // cancelled: its partial file goes with it
    return;
  }
  bool success = false;
  // The file must be closed before it is measured and hashed, or bytes still in the stream buffer
  // would be missing.
  const bool closed = query->closeFile();
  if (answered && closed && query->responseCode == 200) {
    // The tests below stop at the first failure, with the cheap length test ahead of the digest.
    // The rename comes last, so a package that fails a test does not get the target name. An
    // answer without a length gives -1 and is refused.
    const int64_t announced = finalContentLength(query->responseHeaders);
    // A package of another type is refused; its partial file goes below.
    success = announced >= 0 && fileLength(query->filePath) == announced &&
              fileSha256(query->filePath) == query->digest && isExpectedPackage(query->filePath) &&
              std::rename(query->filePath.c_str(), query->targetPath.c_str()) == 0;
  }
  query->kept = success;
  // Path and version are copied out because the record goes before the listener is told; its
  // destructor removes the partial file unless kept was set.
  const std::string path = success ? query->targetPath : std::string();
  const int code = query->versionCode;
  delete query;
  const std::shared_ptr<CeMutex> keep = mutex;
  CeMutexLocker hold(*keep);
  if (!success) downloadPath.clear();
  if (listener != nullptr) listener->downloadFinished(success, path, code);
}

// ---- Updater ------------------------------------------------------------------

Updater::Updater(std::string downloadFolder) : update(new Update(std::move(downloadFolder))) {}

Updater::~Updater() { delete update; }

void Updater::registerUpdateListener(UpdateListener *listener) { update->registerUpdateListener(listener); }
void Updater::checkUpdate(std::string uuid) { update->checkUpdate(std::move(uuid)); }
void Updater::downloadUpdate() { update->downloadUpdate(); }
void Updater::cancelDownload() { update->cancelDownload(); }
int Updater::getCurrentVersion() { return update->getCurrentVersion(); }
