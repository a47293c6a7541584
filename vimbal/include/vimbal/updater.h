// Software update: asks the update server for the newest installer package
// and downloads it into the data folder, checked against its SHA-256 digest.
#ifndef VIMBAL_UPDATER_H
#define VIMBAL_UPDATER_H

#include "vimbal/ce_http_client.h"
#include "vimbal/vimbal_export.h"

#include <cstdint>
#include <memory>
#include <string>

class CeMutex;

// Every call arrives on the update's HTTP worker thread, except a download
// that cannot start, which is reported on the caller's thread.
class VIMBAL_API UpdateListener {
 public:
  virtual void updateCheckFinished(bool valid, bool available, int versionCode);
  virtual void downloadFinished(bool success, std::string filePath, int versionCode);
  virtual void downloadProgress(double received, double expected);

 protected:
  ~UpdateListener() = default;
};

class VIMBAL_API Update : public CeHttpListener {
 public:
  enum QueryKind { QUERY_CHECK = 1, QUERY_DOWNLOAD = 2 };

  explicit Update(std::string downloadFolder);
  ~Update() override;
  Update(const Update &) = delete;
  Update &operator=(const Update &) = delete;

  void httpResponse(std::string url, void *cookie, std::string body) override;
  void httpQueryError(CeHttpQuery *query, std::string message, int errorCode) override;
  void httpQueryResponse(CeHttpQuery *query, std::string body) override;
  void httpProgressMessage(CeHttpQuery *query, double received, double expected) override;
  void httpQueryCancel(CeHttpQuery *query) override;

  void registerUpdateListener(UpdateListener *listener);
  void checkUpdate(std::string uuid);
  void downloadUpdate();
  void cancelDownload();
  int getCurrentVersion();

  // The product's path on the update server.
  static const char *const kProductPath;
  static const int kCurrentVersion = 1362644999;

  // "update-<code>" and the package type this program installs from
  // (kPackageExtension): neither the folder nor the type the desktop gets
  // comes from the link.
  static std::string packageFileName(const std::string &link, int versionCode);
  static const char *const kPackageExtension;
  // True for a file of the type this program installs from (a Debian
  // package: an ar archive whose first member is "debian-binary").
  static bool isExpectedPackage(const std::string &path);
  // The integer of the last answer's "Content-Length" header among the
  // collected lines of a transfer; -1 when that answer gave none.
  static int64_t finalContentLength(const std::vector<std::string> &headerLines);
  // Lower-case hexadecimal SHA-256 of a file's bytes; empty when it cannot
  // be read.
  static std::string fileSha256(const std::string &path);

 private:
  class DownloadQuery;

  void finishCheck(CeHttpQuery *query, const std::string *body);
  void finishDownload(DownloadQuery *query, bool answered);
  bool isCurrentDownload(DownloadQuery *query);

  UpdateListener *listener;
  CeHttpClient *client;
  std::string downloadFolder;
  std::string packageLink;
  int versionCode;
  std::string packageDigest;
  std::string downloadPath;
  // Guards the fields above the client's answers touch. Shared with an
  // answer under way, which may outlive the object when its listener
  // deletes the updater.
  std::shared_ptr<CeMutex> mutex;
  // Advanced by every download and cancel; answers of an older one are stale.
  unsigned int downloadSerial;
};

class VIMBAL_API Updater {
 public:
  explicit Updater(std::string downloadFolder);
  virtual ~Updater();
  Updater(const Updater &) = delete;
  Updater &operator=(const Updater &) = delete;

  void registerUpdateListener(UpdateListener *listener);
  void checkUpdate(std::string uuid);
  void downloadUpdate();
  void cancelDownload();
  int getCurrentVersion();

 private:
  Update *update;
};

#endif
