/*
 * Drives Search objects against a plug-in that counts its calls and a listener that records the
 * answers. execute() hands the query to the plug-in, and the search stays busy until
 * notifySearch() or cancel() ends the run; notifySearch() also passes the outcome to the listener.
 * The plug-in may answer later or from inside search(), and both orders must leave the search
 * idle. Other tests cover how type texts are read, how results are sorted by kind and how ids are
 * counted.
 */
#include "catalogue_fixtures.h"

#include "vimbal/movie.h"
#include "vimbal/playlist.h"
#include "vimbal/search.h"
#include "vimbal/show.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts searches; may answer at once, from inside search().
class SearchPlugin : public FixturePlugin {
 public:
  void search(Search *query) override {
    ++searches;
    // This reaches the listener while execute() is still on the stack, before it has returned to
    // the caller.
    if (answerAtOnce) query->notifySearch(true);
  }
  void cancel(Search *) override { ++cancels; }
  int searches = 0;
  int cancels = 0;
  bool answerAtOnce = false;
};

class FinishedListener : public SearchListener {
 public:
  void searchFinished(Search *, bool success) override {
    ++calls;
    lastSuccess = success;
  }
  int calls = 0;
  bool lastSuccess = false;
};

TEST(Searches, ResultAndSearchTypesFromTheirTexts) {
  struct Case {
    const char *text;
    AvContent::AvType expected;
  } results[] = {
      {"content:movie playlist", AvContent::AV_TYPE_MOVIE}, {"slideshows", AvContent::AV_TYPE_SHOW},
      {"", AvContent::AV_TYPE_NONE},                        {"content:livestream", AvContent::AV_TYPE_LIVE_STREAM},
      {"movie playlist", AvContent::AV_TYPE_PLAYLIST},      {"other", AvContent::AV_TYPE_NONE},
  };
  for (const Case &c : results) EXPECT_EQ(Search(nullptr, "", c.text, "t").getResultType(), c.expected) << c.text;
  struct TypeCase {
    const char *text;
    // "link fill" yields fill, so fill is preferred over link even when it stands later in the
    // text.
    Search::SearchType expected;
  } types[] = {{"link fill", Search::SEARCH_TYPE_FILL},
               {"link", Search::SEARCH_TYPE_LINK},
               {"", Search::SEARCH_TYPE_NONE}};
  for (const TypeCase &c : types) EXPECT_EQ(Search(nullptr, c.text, "", "t").getSearchType(), c.expected) << c.text;
}

TEST(Searches, OneRunAtATimeUntilTheListenerHearsTheEnd) {
  SearchPlugin plugin;
  FinishedListener listener;
  Search search(&plugin, "fill", "content:playlist", "Query");
  EXPECT_EQ(search.getTitle(), "Query");
  EXPECT_EQ(search.getType(), Content::CONTENT_TYPE_SEARCH);
  EXPECT_TRUE(search.execute(&listener));
  EXPECT_TRUE(search.isSearching());
  EXPECT_EQ(plugin.searches, 1);
  EXPECT_FALSE(search.execute(&listener));
  EXPECT_EQ(plugin.searches, 1) << "the plug-in is not asked again";
  search.notifySearch(true);
  EXPECT_FALSE(search.isSearching());
  EXPECT_EQ(listener.calls, 1);
  EXPECT_TRUE(listener.lastSuccess);

  // A finished run doesn't use the search up: the same object can be executed again, and this time
  // cancel() ends the run and is passed on to the plug-in.
  EXPECT_TRUE(search.execute(&listener));
  search.cancel();
  EXPECT_EQ(plugin.cancels, 1);
  EXPECT_FALSE(search.isSearching());
}

TEST(Searches, APluginThatAnswersAtOnceLeavesTheSearchIdle) {
  SearchPlugin plugin;
  plugin.answerAtOnce = true;
  FinishedListener listener;
  Search search(&plugin, "fill", "playlist", "Query");
  EXPECT_TRUE(search.execute(&listener));
  // If execute() marked the search busy only after the plug-in returned, the answer would already
  // have been given and the search would stay busy for good.
  EXPECT_FALSE(search.isSearching());
  EXPECT_EQ(listener.calls, 1);
  EXPECT_TRUE(search.execute(&listener)) << "the next run may start";
}

TEST(Searches, ResultsOfTheRequestedKindInOrderOfAddition) {
  Search search(nullptr, "fill", "content:playlist", "Query");
  Playlist first(1, nullptr, 0), second(2, nullptr, 0);
  Movie movie(3, nullptr, AvContent::AV_TYPE_MOVIE);
  Show show(4, nullptr);
  search.addResult(&first);
  search.addResult(&movie);
  search.addResult(&second);
  search.addResult(&show);
  // The requested kind is playlist, so getResult() leaves out the movie and the show, though they
  // remain available through their own getters.
  const std::vector<AvContent *> expected{&first, &second};
  EXPECT_EQ(search.getResult(), expected);
  EXPECT_EQ(search.getResult(), expected) << "rebuilt, not appended";
  EXPECT_EQ(search.getMovieResult().size(), 1u);
  EXPECT_EQ(search.getShowResult().size(), 1u);
  search.setKeywords("news");
  search.setUrl("http://127.0.0.1/q");
  EXPECT_EQ(search.getKeywords(), "news");
  EXPECT_EQ(search.getUrl(), "http://127.0.0.1/q");
  search.clear();
  EXPECT_TRUE(search.getResult().empty());
  EXPECT_TRUE(search.getPlaylistResult().empty());
}

TEST(Searches, IdsCountApartFromObjectNumbers) {
  Search first(nullptr, "", "", "a");
  // A plain Content takes an object number but no search id. The two searches are therefore one
  // apart by id and two apart by object number.
  Content between(99, nullptr);
  Search second(nullptr, "", "", "b");
  EXPECT_EQ(second.getId(), first.getId() + 1);
  EXPECT_EQ(second.getObjectId(), first.getObjectId() + 2);
  // Alone in its process (as ctest runs it), the first search is number 0.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
    EXPECT_EQ(first.getId(), 0u);
  }
}

}  // namespace
