/*
 * Checks how a logo file is found for a service name and network id below a root folder, and how
 * misses are marked and reported. Names are lower-cased and reduced to file-safe characters, then
 * compared with the files in the network's folder and its sub-folders. Found files and misses are
 * remembered in a cache that all database objects in the process share, so the fixture clears it
 * around each test. The report of missing logos is read only after the database object is
 * destroyed.
 */
#include "vimbal/logo_database.h"

#include "vimbal/program.h"
#include "vimbal/service.h"
#include "vimbal/vimbal.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// The database sits behind a pointer so that a test can destroy it early with reset() and then
// read the report. It is declared after the folder and is therefore destroyed before it, while its
// root still exists.
class LogoDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogoDatabase::clearCache();
    db = std::make_unique<LogoDatabase>();
    db->setPath(folder.path());
  }
  void TearDown() override { LogoDatabase::clearCache(); }

  ScratchFolder folder;
  std::unique_ptr<LogoDatabase> db;
};

}  // namespace

TEST(LogoDatabaseNames, Legalise) {
  // Each byte outside the kept set becomes one underscore, so a two-byte UTF-8 letter gives two:
  // "Kätevä" turns into "k__tev__".
  const struct { const char *in, *out; } cases[] = {
      {"Film One", "film_one"}, {"Kids II+", "kids_ii_"}, {"Yle TV1", "yle_tv1"},
      {"Kätevä", "k__tev__"}, {"../etc", "___etc"}, {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(LogoDatabase::legalise(c.in), c.out) << c.in;
}

TEST_F(LogoDatabaseTest, FindsByContainedNameKeepingTheRealFileName) {
  folder.write("9018/Film_One_HD.png", "png");
  // The match is on the lower-cased name; the answer is the file that exists.
  const std::string found = db->getFilename("Film One", 9018);
  EXPECT_EQ(found, folder.path("9018/Film_One_HD.png"));
  EXPECT_TRUE(fs::exists(found));
  // The network id names the folder to search. There is no folder 9019, so the file under 9018 is
  // not offered.
  EXPECT_EQ(db->getFilename("Film One", 9019), "");
}

TEST_F(LogoDatabaseTest, MarkersAreNeverAnswers) {
  // The marker's name contains both the service name and ".png", yet its ending keeps it from
  // being taken for a logo.
  folder.write("9018/film_one.png.missing", "");
  EXPECT_EQ(db->getFilename("Film One", 9018), "");
  folder.write("9018/film_one.png", "png");
  EXPECT_EQ(db->getFilename("Film One", 9018), folder.path("9018/film_one.png"));
}

TEST_F(LogoDatabaseTest, NetworkZeroSearchesTheWholeTree) {
  folder.write("4100/sub/deeper/news_24.png", "png");
  // Network 0 stands for no particular network: the search starts at the root and goes down
  // through all levels, here three folders deep.
  EXPECT_EQ(db->getFilename("News 24", 0), folder.path("4100/sub/deeper/news_24.png"));
}

TEST_F(LogoDatabaseTest, FoundLogosAreCachedForTheProcess) {
  folder.write("9018/film_one.png", "png");
  ASSERT_FALSE(db->getFilename("Film One", 9018).empty());
  fs::remove(folder.path("9018/film_one.png"));
  // A second object with the same root gets the remembered path although the file is gone, which
  // shows that the cache belongs to the process and that a hit is not checked against the disk.
  LogoDatabase other;
  other.setPath(folder.path());
  EXPECT_EQ(other.getFilename("Film One", 9018), folder.path("9018/film_one.png"));
  // A lookup that found nothing is not cached.
  EXPECT_EQ(db->getFilename("Late", 9018), "");
  // The new file changes folder 9018 itself, which is what lets the name be looked up again.
  folder.write("9018/late.png", "png");
  EXPECT_EQ(db->getFilename("Late", 9018), folder.path("9018/late.png"));
}

TEST_F(LogoDatabaseTest, ExactNameFirstThenWholeWordPrefixNeverInside) {
  for (const char *file : {"4100/standard_hd.png", "4100/svt2.png", "4100/svt_hd.png", "4100/ard_hd.png",
                           "4100/ard.png", "4100/yle_tv1.png", "4100/yle_tv1_hd.png", "4100/tv1_extra.png"})
    folder.write(file, "png");
  // "ARD" takes ard.png before ard_hd.png, and standard_hd.png does not count because the match
  // must begin at the start of the file name. "SVT" takes svt_hd.png, not svt2.png, as the prefix
  // has to end at a word boundary. "TV1" skips yle_tv1.png for the same reason as "ARD" skips
  // standard_hd.png, and "HD" only ever stands at the end, so it finds nothing.
  const struct {
    const char *name, *file;
  } cases[] = {
      {"ARD", "4100/ard.png"},           {"SVT", "4100/svt_hd.png"}, {"Yle TV1", "4100/yle_tv1.png"},
      {"TV1", "4100/tv1_extra.png"},     {"Standard", "4100/standard_hd.png"},
      {"HD", ""},                        {"SVT2", "4100/svt2.png"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(db->getFilename(c.name, 4100), *c.file ? folder.path(c.file) : std::string()) << c.name;
}

TEST_F(LogoDatabaseTest, MissesAreRememberedUntilTheFolderChanges) {
  folder.write("4100/other.png", "png");
  // The sub-folder has to exist before the first lookup. Creating it later would change folder
  // 4100 itself and so end the remembered miss.
  folder.write("4100/sub/other.png", "png");
  EXPECT_EQ(db->getFilename("Late", 4100), "");
  // A file that appears in a sub-folder leaves the folder as it was: the
  // miss stands until the cache is cleared.
  folder.write("4100/sub/late.png", "png");
  EXPECT_EQ(db->getFilename("Late", 4100), "");
  LogoDatabase::clearCache();
  EXPECT_EQ(db->getFilename("Late", 4100), folder.path("4100/sub/late.png"));
}

TEST_F(LogoDatabaseTest, EachRootHasItsOwnAnswers) {
  // Both roots hold the same relative path. Were the cache keyed by network and name alone, the
  // second lookup would return the first root's file.
  ScratchFolder second;
  folder.write("9018/film_one.png", "png");
  second.write("9018/film_one.png", "png");
  LogoDatabase other;
  other.setPath(second.path());
  EXPECT_EQ(db->getFilename("Film One", 9018), folder.path("9018/film_one.png"));
  EXPECT_EQ(other.getFilename("Film One", 9018), second.path("9018/film_one.png"));
}

TEST_F(LogoDatabaseTest, AnEngineCloseForgetsFoundLogos) {
  folder.write("9018/film_one.png", "png");
  ASSERT_EQ(db->getFilename("Film One", 9018), folder.path("9018/film_one.png"));
  fs::remove(folder.path("9018/film_one.png"));
  // The engine must exist before it can be freed. Freeing it clears the shared cache, and with the
  // file already removed, a remembered answer would show up as a wrong result.
  Vimbal::getInstance();
  Vimbal::freeInstance();
  EXPECT_EQ(db->getFilename("Film One", 9018), "") << "the next engine looks again";
}

TEST_F(LogoDatabaseTest, EmptyPathOrNameFindsNothing) {
  folder.write("any.png", "png");
  // An empty name would be contained in every file name.
  EXPECT_EQ(db->getFilename("", 0), "");
  // Records what the machine already has, so the check below is about change and does not fail
  // where such files exist.
  const bool rootReportExisted = fs::exists("/missing_logos.txt");
  const bool rootMarkerExisted = fs::exists("/1/any.png.missing");
  {
    LogoDatabase rootless;
    EXPECT_EQ(rootless.getFilename("any", 0), "");
    EXPECT_EQ(rootless.getServiceFilename("Any", 1), "");
  }
  // Without a root nothing lands at the top of the file system.
  EXPECT_EQ(fs::exists("/missing_logos.txt"), rootReportExisted);
  EXPECT_EQ(fs::exists("/1/any.png.missing"), rootMarkerExisted);
}

TEST_F(LogoDatabaseTest, FolderLinksAreNotFollowed) {
  folder.write("4100/a/other.png", "png");
  // The link points back to its own ancestor. A search that followed it would go round through
  // a/loop/a/loop, so a lookup for an absent name also proves that the walk ends.
  fs::create_directory_symlink(folder.path("4100"), folder.path("4100/a/loop"));
  EXPECT_EQ(db->getFilename("Absent", 0), "");
  EXPECT_EQ(db->getFilename("Other", 0), folder.path("4100/a/other.png"));
}

TEST_F(LogoDatabaseTest, MissingServiceLogosAreMarkedAndReportedOnce) {
  folder.write("9018/film_one.png", "png");
  EXPECT_EQ(db->getServiceFilename("Film One", 9018), folder.path("9018/film_one.png"));
  EXPECT_EQ(db->getServiceFilename("Kids II+", 9018), "");
  // The same miss a second time must not add a second report line.
  EXPECT_EQ(db->getServiceFilename("Kids II+", 9018), "");
  EXPECT_EQ(db->getServiceFilename("Radio A", 4100), "");
  EXPECT_TRUE(fs::exists(folder.path("9018/kids_ii_.png.missing")));
  EXPECT_TRUE(fs::exists(folder.path("4100/radio_a.png.missing")));
  // Destroys the database so that the report is complete when it is read. Its lines give the
  // expected path relative to the root and the unchanged service name, in the order of the first
  // misses.
  db.reset();
  EXPECT_EQ(ScratchFolder::read(folder.path("missing_logos.txt")),
            "9018/kids_ii_.png // for service: Kids II+\n"
            "4100/radio_a.png // for service: Radio A\n");
}

TEST_F(LogoDatabaseTest, ReportingOffLeavesEarlierReportAndMakesNoMarkers) {
  folder.write("missing_logos.txt", "earlier\n");
  db->setReportingActive(false);
  EXPECT_EQ(db->getServiceFilename("Kids", 9018), "");
  EXPECT_FALSE(fs::exists(folder.path("9018/kids.png.missing")));
  db.reset();
  // The whole content is compared, so the earlier report was neither emptied nor added to.
  EXPECT_EQ(ScratchFolder::read(folder.path("missing_logos.txt")), "earlier\n");
}

namespace {

// The smallest service a lookup needs. All instances share the id 1, which does no harm because
// logos are found by name and network.
class NetworkService : public Service {
 public:
  NetworkService(const std::string &name, int nid) : Service(1, nullptr), nid(nid) { setName(name); }
  int getServiceId() override { return 1; }
  int getOriginalNetwork() override { return nid; }
  std::string getTunerMode() override { return "dvb-t"; }

 private:
  int nid;
};

}  // namespace

TEST_F(LogoDatabaseTest, ItemsAnswerWithTheirOwnLogoOrTheirServiceFile) {
  folder.write("9018/film_one.png", "png");
  NetworkService film("Film One", 9018), kids("Kids II+", 9018), linked("Linked", 9018);
  linked.setLogoUri("http://logos.example/linked.png");
  Program programme(2, nullptr);
  programme.setName("Film One");
  EXPECT_EQ(db->getFilename(&film), folder.path("9018/film_one.png"));
  EXPECT_EQ(db->getFilename(&linked), "http://logos.example/linked.png") << "whether or not a file exists";
  EXPECT_EQ(db->getFilename(&programme), "") << "only services have logo files";
  // The cast selects the overload that takes an item, which must accept null.
  EXPECT_EQ(db->getFilename(static_cast<AvContent *>(nullptr)), "");
  // An item lookup for a service takes the same path as getServiceFilename: it leaves a marker
  // and, though asked twice, a single report line.
  EXPECT_EQ(db->getFilename(&kids), "");
  EXPECT_EQ(db->getFilename(&kids), "");
  EXPECT_TRUE(fs::exists(folder.path("9018/kids_ii_.png.missing")));
  db.reset();
  EXPECT_EQ(ScratchFolder::read(folder.path("missing_logos.txt")), "9018/kids_ii_.png // for service: Kids II+\n");
}
