// Fetches channel logos from the logo server, one request per service, into
// <folder>/dvb-t/<network id>/<legalised name>.png.
#ifndef VIMBAL_LOGO_UPDATER_H
#define VIMBAL_LOGO_UPDATER_H

#include "vimbal/vimbal_export.h"

#include <string>
#include <vector>

class LogoUpdaterImpl;
class Service;

// Told on the HTTP worker thread, under the updater's lock, when the last
// pending download ended. A download that cancel() dropped is counted
// nowhere, and a cancel with nothing left brings no call.
class VIMBAL_API LogoUpdateListener {
 public:
  // stored: logos written; failed: answers that were errors or no picture.
  // Downloads answered 404 or with no body are in neither.
  virtual void logosUpdated(unsigned stored, unsigned failed) = 0;

 protected:
  ~LogoUpdateListener() = default;
};

class VIMBAL_API LogoUpdater {
 public:
  // serverAddress: the logo server ("http://host:port"), or the full
  // address of its logo script.
  explicit LogoUpdater(std::string serverAddress);
  virtual ~LogoUpdater();

  // Queues one download per service and returns at once. A logo is
  // replaced only by a 200 answer with a body; a 404 removes it.
  void updateLogos(std::string folder, std::vector<Service *> services, std::string date);
  // Drops every pending download; their temporary files go.
  void cancel();
  void notifyLogosUpdated(bool, bool);
  // Not owned; null for none. Once it returned, the listener set before is
  // no longer called.
  void setListener(LogoUpdateListener *listener);

  // The logo script's address on a server.
  static std::string scriptAddress(const std::string &serverAddress);

  LogoUpdater(const LogoUpdater &) = delete;
  LogoUpdater &operator=(const LogoUpdater &) = delete;

 private:
  LogoUpdaterImpl *impl;
};

#endif
