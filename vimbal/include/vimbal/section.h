// The home-screen document in memory: pages of titled sections of items,
// and the authentication blocks items may point to.
#ifndef VIMBAL_SECTION_H
#define VIMBAL_SECTION_H

#include "vimbal/av_content.h"
#include "vimbal/vimbal_export.h"

#include <string>
#include <vector>

// Models a home screen as pages that point to sections, which in turn point to items of eight
// kinds. A reader constructs each object with its texts and then attaches children through the add
// methods, which append raw pointers. The list getters return copies, so a caller sees the
// children attached up to that moment. Nothing here takes a lock, so filling and reading from
// different threads needs ordering by the caller.
class Advertisement;
class Application;
class LiveStream;
class Movie;
class Playlist;
class Search;
class Show;
class Tag;

// Its six texts are fixed at construction, as there are no setters. All six constructor arguments
// are strings, so swapping two of them still compiles.
class VIMBAL_API Authentication {
 public:
  Authentication(std::string id, std::string protocol, std::string loginUrl, std::string successUrl,
                 std::string failureUrl, std::string ticketUrl);
  std::string getId() const { return id; }
  std::string getProtocol() const { return protocol; }
  std::string getLoginUrl() const { return loginUrl; }
  std::string getSuccessUrl() const { return successUrl; }
  std::string getFailureUrl() const { return failureUrl; }
  std::string getTicketUrl() const { return ticketUrl; }

 private:
  std::string id;
  std::string protocol;
  std::string loginUrl;
  std::string successUrl;
  std::string failureUrl;
  std::string ticketUrl;
};

// Refers to its items; never releases them.
class VIMBAL_API Section {
 public:
  // The values run on across the families: 1 to 5 are promos, 6 to 11 generic, 12 and 13 live, 14
  // catalogue and 15 advertisement. A new style inserted in the middle would shift the numbers
  // after it unless they stay written out.
  enum SectionType {
    SECTION_NONE = 0,
    PROMO_V1 = 1,
    PROMO_V2 = 2,
    PROMO_V3 = 3,
    PROMO_V4 = 4,
    PROMO_V5 = 5,
    GENERIC_V1 = 6,
    GENERIC_V2 = 7,
    GENERIC_V3 = 8,
    GENERIC_V4 = 9,
    GENERIC_V5 = 10,
    GENERIC_V6 = 11,
    LIVE_V1 = 12,
    LIVE_V2 = 13,
    CATALOG_V1 = 14,
    AD_V1 = 15
  };

  // The argument order differs from the order of the fields below, where name precedes id and
  // contentType precedes type; match arguments to this signature, not to the fields.
  Section(std::string version, std::string id, std::string name, std::string type, std::string contentType);
  ~Section();

  std::string getId() const { return id; }
  std::string getName() const { return name; }
  std::string getVersion() const { return version; }
  std::string getDescription() const { return description; }
  void setDescription(std::string text) { description = std::move(text); }
  std::string getContentTypeStr() const { return contentType; }
  AvContent::AvType getContentType() const;
  // Answers with a plain int although the type is stored as text, so comparing it with SectionType
  // values is up to the caller.
  int getType() const;
  int getMaxRows() const { return maxRows; }
  // Stored as given, with no range check: 0 or a negative count comes back unchanged from
  // getMaxRows.
  void setMaxRows(int rows) { maxRows = rows; }

  // The add methods check neither for null nor for duplicates, so an item added twice is listed
  // twice. Each kind has its own list, so order across kinds is lost: movie A, a playlist, then
  // movie B leaves movies A, B and one playlist, with no trace that the playlist stood between
  // them.
  void addPlaylist(Playlist *item) { playlists.push_back(item); }
  std::vector<Playlist *> getPlaylists() const { return playlists; }
  void addLiveStream(LiveStream *item) { liveStreams.push_back(item); }
  std::vector<LiveStream *> getLiveStreams() const { return liveStreams; }
  void addTag(Tag *item) { tags.push_back(item); }
  std::vector<Tag *> getTags() const { return tags; }
  void addSearch(Search *item) { searches.push_back(item); }
  std::vector<Search *> getSearches() const { return searches; }
  void addMovie(Movie *item) { movies.push_back(item); }
  std::vector<Movie *> getMovies() const { return movies; }
  void addShow(Show *item) { shows.push_back(item); }
  std::vector<Show *> getShows() const { return shows; }
  void addApplication(Application *item) { applications.push_back(item); }
  std::vector<Application *> getApplications() const { return applications; }
  void addAdvertisement(Advertisement *item) { advertisements.push_back(item); }
  std::vector<Advertisement *> getAdvertisements() const { return advertisements; }

 private:
  std::string version;
  std::string name;
  std::string id;
  std::string contentType;
  std::string type;
  std::string description;
  int maxRows;
  std::vector<Playlist *> playlists;
  std::vector<LiveStream *> liveStreams;
  std::vector<Tag *> tags;
  std::vector<Search *> searches;
  std::vector<Movie *> movies;
  std::vector<Show *> shows;
  std::vector<Application *> applications;
  std::vector<Advertisement *> advertisements;
};

// Refers to its sections; never releases them.
class VIMBAL_API SectionPage {
 public:
  enum PageType { PAGE_NONE = 0, PAGE_GENERIC = 1, PAGE_CATALOG = 2, PAGE_LIVE = 3 };

  // Takes the type first and the name last, unlike Section, whose first argument is the version.
  SectionPage(std::string type, std::string version, std::string name);
  ~SectionPage();
  std::string getName() const { return name; }
  std::string getVersion() const { return version; }
  int getType() const;
  std::string getTypeStr() const { return type; }
  // The vector is a copy but its pointers are shared: a section changed through it changes for the
  // page too, while one added to the copy does not reach the page.
  std::vector<Section *> getSections() const { return sections; }
  void addSection(Section *section) { sections.push_back(section); }

 private:
  std::string name;
  std::vector<Section *> sections;
  std::string version;
  std::string type;
};

#endif
