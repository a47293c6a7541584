/*
 * Holds section, page and authentication data as text and works out numeric kinds on demand. The
 * getters pass the stored text to classify() with a pattern table, and text that matches no entry
 * yields 0.
 */
#include "vimbal/section.h"

namespace {

struct Pattern {
  const char *text;
  int value;
};

// The first pattern found anywhere in the text decides.
int classify(const std::string &text, const Pattern *patterns, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (text.find(patterns[i].text) != std::string::npos) return patterns[i].value;
  return 0;
}

const Pattern kSectionTypes[] = {
    {"promo_v1", 1},   {"promo_v2", 2},   {"promo_v3", 3},   {"promo_v4", 4},    {"promo_v5", 5},
    {"generic_v1", 6}, {"generic_v2", 7}, {"generic_v3", 8}, {"generic_v4", 9},  {"generic_v5", 10},
    {"generic_v6", 11}, {"live_v1", 12},  {"live_v2", 13},   {"catalog_v1", 14}, {"ad_v1", 15},
};

// These entries need the "content:" prefix, so a bare "movie" gives 0 here but 8 from
// kContentTypes.
const Pattern kVersion3ContentTypes[] = {
    {"content:playlist", 3}, {"content:movie", 8},       {"content:livestream", 7},    {"content:show", 9},
    {"content:search", 10},  {"content:application", 11}, {"content:advertisement", 12},
};

const Pattern kContentTypes[] = {
    {"playlist", 3}, {"movie", 8}, {"livestream", 7}, {"show", 9}, {"search", 10},
};

// The number comes from the entry, not its position: "page:live" is second but gives 3.
const Pattern kPageTypes[] = {{"page:generic", 1}, {"page:live", 3}, {"page:catalog", 2}};

// Deduces the table length, so a table can grow without touching its callers. The three-argument
// call inside picks the plain overload.
template <size_t N>
int classify(const std::string &text, const Pattern (&patterns)[N]) {
  return classify(text, patterns, N);
}

}  // namespace

Authentication::Authentication(std::string id, std::string protocol, std::string loginUrl, std::string successUrl,
                               std::string failureUrl, std::string ticketUrl)
    : id(std::move(id)),
      protocol(std::move(protocol)),
      loginUrl(std::move(loginUrl)),
      successUrl(std::move(successUrl)),
      failureUrl(std::move(failureUrl)),
      ticketUrl(std::move(ticketUrl)) {}

// Inside each std::move() the name means the parameter, which hides the member; code added to the
// body would see the moved-from parameter.
Section::Section(std::string version, std::string id, std::string name, std::string type, std::string contentType)
    : version(std::move(version)),
      name(std::move(name)),
      id(std::move(id)),
      contentType(std::move(contentType)),
      type(std::move(type)),
      maxRows(1) {}

Section::~Section() = default;

int Section::getType() const { return classify(type, kSectionTypes); }

AvContent::AvType Section::getContentType() const {
  // Only the exact text "3.0" selects the prefixed table. Other versions match by bare word, so
  // "content:movie" still gives 8, but "content:application" gives 0. The table values must agree
  // with AvContent::AvType because the result is cast straight to it.
  const int value = version == "3.0" ? classify(contentType, kVersion3ContentTypes) : classify(contentType, kContentTypes);
  return static_cast<AvContent::AvType>(value);
}

SectionPage::SectionPage(std::string type, std::string version, std::string name)
    : name(std::move(name)), version(std::move(version)), type(std::move(type)) {}

SectionPage::~SectionPage() = default;

int SectionPage::getType() const { return classify(type, kPageTypes); }
