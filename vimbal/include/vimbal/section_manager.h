// Loads the home screen, homescreen.xml, and hands out its pages.
#ifndef VIMBAL_SECTION_MANAGER_H
#define VIMBAL_SECTION_MANAGER_H

#include "vimbal/ce_http_client.h"
#include "vimbal/section.h"
#include "vimbal/vimbal_export.h"

#include <string>
#include <vector>

class CeMutex;
class Content;
class SectionManager;
class SectionParser;

class VIMBAL_API SectionManagerListener {
 public:
  virtual void sectionsLoaded(bool success) = 0;

 protected:
  ~SectionManagerListener() = default;
};

// Downloads the document on a client of its own and runs the readers on
// the answer, on that client's worker thread.
class VIMBAL_API SectionLoader : public CeHttpListener {
 public:
  explicit SectionLoader(SectionManager *manager);
  ~SectionLoader() override;
  void httpQueryError(CeHttpQuery *query, std::string message, int errorCode) override;
  void httpQueryResponse(CeHttpQuery *query, std::string body) override;
  void notifyQueryRetry(CeHttpQuery *query, std::string errorText, int errorCode) override;
  void httpQueryCancel(CeHttpQuery *query) override;

  void load(const std::string &address);

 private:
  CeHttpClient *client;
  SectionManager *manager;
  SectionParser *parser;
};

// Owns every page, section and authentication block it read, and the items
// its readers made themselves, until it is destroyed; items of plug-ins
// stay theirs.
class VIMBAL_API SectionManager {
 public:
  enum Status { STATUS_FAILED = -1, STATUS_NEVER = 0, STATUS_LOADING = 1, STATUS_LOADED = 2 };

  SectionManager();
  virtual ~SectionManager();
  SectionManager(const SectionManager &) = delete;
  SectionManager &operator=(const SectionManager &) = delete;

  void addSectionManagerListener(SectionManagerListener *listener);
  void removeSectionManagerListener();
  void loadSections(std::string url, std::string id);
  void loadSections(std::string id);
  void loadSections();
  std::vector<SectionPage *> getSectionPages();
  std::vector<Authentication *> getAuthentications();
  int getStatus();
  bool isLoading();
  virtual void notifySectionsLoaded(bool success);

  // For the readers, on the loader's thread.
  Authentication *findAuthentication(const std::string &id);
  void adoptPage(SectionPage *page);
  void adoptSection(Section *section);
  void adoptItem(Content *item);
  // The address relative texts of the document are joined to.
  std::string getBaseAddress();

 private:
  friend class SectionLoader;

  bool startLoading();
  void loadFailed();
  void answered(const std::string &address, const std::string &body, SectionParser **parser);

  int status;
  CeMutex *mutex;
  std::vector<SectionPage *> pages;
  std::vector<Authentication *> authentications;
  bool loading;
  SectionManagerListener *listener;
  SectionLoader *loader;
  std::string baseAddress;
  std::vector<SectionPage *> ownedPages;
  std::vector<Section *> ownedSections;
  std::vector<Authentication *> ownedAuthentications;
  std::vector<Content *> ownedItems;
};

#endif
