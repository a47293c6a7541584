// Movie, Show, Recommender, ParentalRating and the message records.
#include "vimbal/message.h"
#include "vimbal/movie.h"
#include "vimbal/parental_rating.h"
#include "vimbal/plugin.h"
#include "vimbal/recommender.h"
#include "vimbal/resource_loader.h"
#include "vimbal/show.h"

ParentalRating::ParentalRating(ParentalRatingSystem ratingSystem, int rating)
    : value(rating), system(ratingSystem) {}
ParentalRating::~ParentalRating() = default;

Movie::Movie(unsigned int itemId, Plugin *owner, AvContent::AvType type) : AvContent(itemId, owner, type) {}
Movie::~Movie() = default;

// The AvContent base is built without a type here, so the body sets AV_TYPE_SHOW; a Movie instead
// hands the type it was given straight to the base.
Show::Show(unsigned int itemId, Plugin *owner) : AvContent(itemId, owner) { setAvType(AV_TYPE_SHOW); }
Show::~Show() = default;

bool Show::loadData() {
  Plugin *owner = getPlugin();
  return owner != nullptr && owner->loadData(this);
}

void Show::addSeason(Playlist *season) { seasons.push_back(season); }
// Gives out a copy of the list, so a caller may reorder or clear it without changing the show; the
// Playlist objects themselves stay shared.
std::vector<Playlist *> Show::getSeasons() { return seasons; }

Recommender::Recommender(unsigned int itemId, Plugin *owner) : Content(itemId, owner), picture(nullptr) {}
Recommender::~Recommender() = default;

bool Recommender::hasResource(int kind) { return kind == RESOURCE_THUMBNAIL; }

// Each thumbnail request goes to the loader again and picture keeps the latest answer, whereas
// hasResource judges by kind alone and loads nothing.
Resource *Recommender::getResource(int kind) {
  if (kind != RESOURCE_THUMBNAIL) return nullptr;
  picture = CeResourceLoader::getResource(pictureUrl, RESOURCE_THUMBNAIL);
  return picture;
}

Message::Message() = default;
Message::Message(std::string text) : message(text) {}

MessagePostStatus::MessagePostStatus() : content(nullptr) {}
MessagePostStatus::MessagePostStatus(std::string text) : Message(text), content(nullptr) {}
