/*
 * Fetches a homescreen document over HTTP and publishes its pages, sections and authentication
 * blocks to the rest of the program. A loadSections call claims the single load slot,
 * SectionLoader sends the query, and its callback ends in either answered or loadFailed, which
 * release the slot and tell the listener. State shared between the caller's thread and the
 * loader's thread is read and written under the mutex, which is let go before parsing and before
 * the listener is called. Objects from earlier loads stay owned until the manager ends, so
 * pointers handed out remain valid after a reload.
 */
#include "vimbal/section_manager.h"

#include "vimbal/ce_mutex.h"
#include "vimbal/content.h"
#include "vimbal/option.h"
#include "vimbal/option_group.h"
#include "vimbal/resource_loader.h"
#include "vimbal/section_parser.h"
#include "vimbal/vimbal.h"

// ---- SectionLoader ------------------------------------------------------------

namespace {
// A section document lists the contents of one screen.
constexpr int64_t kSectionDocumentBytes = 4 << 20;
}  // namespace

SectionLoader::SectionLoader(SectionManager *owner) : client(new CeHttpClient()), manager(owner), parser(nullptr) {
  client->setName("SectionLoader");
  client->addListener(this);
}

SectionLoader::~SectionLoader() {
  client->cancelAll();
  // Stops the worker; no answer arrives after this.
  delete client;
  // Freed after the client, because an answer still being read may replace this parser.
  delete parser;
}

void SectionLoader::load(const std::string &address) {
  CeHttpQuery *query = new CeHttpQuery();
  query->url = address;
  query->maxBodyBytes = kSectionDocumentBytes;
  client->httpQuery(query, this);
}

void SectionLoader::httpQueryResponse(CeHttpQuery *query, std::string body) {
  // The address and code are copied out first, since the query is deleted before they are used.
  const std::string address = query->url;
  const int code = query->responseCode;
  delete query;
  if (code < 200 || code > 299) {
    manager->loadFailed();
    return;
  }
  // The parser goes in by address: reading a page deletes the old one and leaves its successor
  // here for the loader to own.
  manager->answered(address, body, &parser);
}

void SectionLoader::httpQueryError(CeHttpQuery *query, std::string, int) {
  delete query;
  manager->loadFailed();
}

void SectionLoader::notifyQueryRetry(CeHttpQuery *, std::string, int) {}

// Only the loader's own end cancels.
void SectionLoader::httpQueryCancel(CeHttpQuery *query) { delete query; }

// ---- SectionManager -----------------------------------------------------------

SectionManager::SectionManager()
    : status(STATUS_NEVER), mutex(new CeMutex()), loading(false), listener(nullptr), loader(nullptr) {
  loader = new SectionLoader(this);
}

SectionManager::~SectionManager() {
  // An answer that finishes from here on finds no listener to call.
  removeSectionManagerListener();
  // Waits for an answer being read; nothing arrives afterwards.
  delete loader;
  for (SectionPage *page : ownedPages) delete page;
  for (Section *section : ownedSections) delete section;
  for (Authentication *block : ownedAuthentications) delete block;
  for (Content *item : ownedItems) delete item;
  delete mutex;
}

void SectionManager::addSectionManagerListener(SectionManagerListener *l) {
  CeMutexLocker hold(*mutex);
  listener = l;
}

void SectionManager::removeSectionManagerListener() {
  CeMutexLocker hold(*mutex);
  listener = nullptr;
}

// Tests and sets the flag under one lock, so of two callers at once just one gets true and sends a
// query.
bool SectionManager::startLoading() {
  CeMutexLocker hold(*mutex);
  if (loading) return false;
  loading = true;
  status = STATUS_LOADING;
  return true;
}

void SectionManager::loadSections(std::string url, std::string id) {
  if (url.empty()) {
    // No server to ask.
    {
      // While another load runs, this call changes neither status nor listener; the running load
      // reports its own end.
      CeMutexLocker hold(*mutex);
      if (loading) return;
      status = STATUS_FAILED;
    }
    notifySectionsLoaded(false);
    return;
  }
  if (!startLoading()) return;
  // With url "a/b" and id "7" the query goes to "a/b/7/homescreen.xml"; a url already ending in a
  // slash gets no second one.
  if (url.back() != '/') url += "/";
  loader->load(url + id + "/homescreen.xml");
}

void SectionManager::loadSections(std::string id) {
  Vimbal *engine = Vimbal::getInstance();
  if (id.empty()) id = engine->getDefaultHomescreenId();
  if (!startLoading()) return;
  loader->load(engine->getDefaultHomescreenUrl() + id + "/homescreen.xml");
}

void SectionManager::loadSections() {
  std::vector<OptionGroup *> groups;
  std::vector<OptionGroup *> *stored = Vimbal::getInstance()->getOptions();
  if (stored != nullptr) groups = *stored;
  std::string id;
  // The last group that has the option decides. If none has it, the id stays empty and
  // loadSections(id) takes the engine's default.
  for (OptionGroup *group : groups) {
    Option *option = group != nullptr ? group->getOption("settings.homescreen.set.active") : nullptr;
    if (option != nullptr) id = option->getStringValue();
  }
  loadSections(id);
}

std::vector<SectionPage *> SectionManager::getSectionPages() {
  CeMutexLocker hold(*mutex);
  return pages;
}

std::vector<Authentication *> SectionManager::getAuthentications() {
  CeMutexLocker hold(*mutex);
  return authentications;
}

int SectionManager::getStatus() {
  CeMutexLocker hold(*mutex);
  return status;
}

bool SectionManager::isLoading() {
  CeMutexLocker hold(*mutex);
  return loading;
}

void SectionManager::notifySectionsLoaded(bool success) {
  // The pointer is copied under the lock and called without it, so the listener can use the
  // manager's locking getters.
  SectionManagerListener *told;
  {
    CeMutexLocker hold(*mutex);
    told = listener;
  }
  if (told != nullptr) told->sectionsLoaded(success);
}

// V3Parser calls this while pages are being read, so the blocks must be published before that. The
// first block wins when ids repeat.
Authentication *SectionManager::findAuthentication(const std::string &id) {
  CeMutexLocker hold(*mutex);
  for (Authentication *block : authentications)
    if (block->getId() == id) return block;
  return nullptr;
}

void SectionManager::adoptPage(SectionPage *page) {
  CeMutexLocker hold(*mutex);
  ownedPages.push_back(page);
}

void SectionManager::adoptSection(Section *section) {
  CeMutexLocker hold(*mutex);
  ownedSections.push_back(section);
}

void SectionManager::adoptItem(Content *item) {
  CeMutexLocker hold(*mutex);
  ownedItems.push_back(item);
}

std::string SectionManager::getBaseAddress() {
  CeMutexLocker hold(*mutex);
  return baseAddress;
}

void SectionManager::loadFailed() {
  {
    // The slot is released before the listener is told, so a listener may start the next load from
    // its callback. Earlier pages stay in place.
    CeMutexLocker hold(*mutex);
    status = STATUS_FAILED;
    loading = false;
  }
  notifySectionsLoaded(false);
}

// On the loader's thread.
void SectionManager::answered(const std::string &address, const std::string &body, SectionParser **parser) {
  // The base is the address up to its last slash: "a/b/homescreen.xml" gives "a/b", and an address
  // without a slash gives an empty base.
  std::string base = address.substr(0, address.rfind('/') == std::string::npos ? 0 : address.rfind('/'));
  const std::vector<Authentication *> blocks = HomescreenReader::readAuthentications(body, base);
  {
    CeMutexLocker hold(*mutex);
    ownedAuthentications.insert(ownedAuthentications.end(), blocks.begin(), blocks.end());
    authentications = blocks;
  }
  // No lock is held here, because the reader calls back into findAuthentication and the adopt
  // methods, which take it themselves. The document may also move base.
  const std::vector<SectionPage *> read = HomescreenReader::readPages(body, this, &base, parser);
  {
    CeMutexLocker hold(*mutex);
    baseAddress = base;
    // An answer without pages empties the list, unlike loadFailed, which keeps the earlier one.
    pages = read;
    loading = false;
    if (read.empty()) status = STATUS_FAILED;
  }
  if (read.empty()) {
    notifySectionsLoaded(false);
    return;
  }
  // Status becomes loaded only after these three calls, so a listener told of success finds them
  // done.
  Vimbal::getInstance()->cancelAll();
  CeResourceLoader::removeUnlistedFiles();
  CeResourceLoader::purgeCache();
  {
    CeMutexLocker hold(*mutex);
    status = STATUS_LOADED;
  }
  notifySectionsLoaded(true);
}
