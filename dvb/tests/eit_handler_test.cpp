// EIT sections into events and per-language texts, with the sub-table
// version cache.
#include <memory>
#include <string>

#include <zemta/pemu_db.h>

#include "dvb_test_support.h"

using namespace dvbtest;

namespace {

// Feeds event sections on PID 0x12 to the dispatcher and reads back the events and events_text
// rows. The fixture first feeds a PAT and an SDT, because a section for an unknown service is
// refused. Each test then builds sections from events and their descriptors and compares the rows,
// finding texts by the row id of their event. The dispatcher's result tells what happened: the
// program's row id when events were stored, -1 when the section was refused or already known.
// Tests that send changed content therefore raise the version.
constexpr uint16_t kTs = 1;
constexpr uint16_t kOn = 0x233A;
constexpr uint32_t kBase = 1797235200;  // 2026-12-14 08:00:00 UTC

class EitHandler : public ProviderDb {
 protected:
  void SetUp() override {
    ProviderDb::SetUp();
    feed(pat(kTs, 1, {{10, 0x100}, {11, 0x110}}));
    feed(sdt(kTs, kOn, 1, {{10, false, service_descriptor("P", "A")}, {11, false, service_descriptor("P", "B")}}));
    // The row id of service 10, not its broadcast number; it is what feeding an accepted section
    // returns.
    service_ = as_int(rows("SELECT * FROM program WHERE program.program_number = '10';")[0]["id"]);
  }

  // Hands over a heap block of exactly the section's size, so that a memory checker notices a read
  // one byte past the end. The block is freed on return, so nothing may keep a pointer into it.
  int32_t feed_exact(const Bytes &section) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[section.size()]);
    std::copy(section.begin(), section.end(), copy.get());
    return dvb_psi(copy.get(), db_, &state_, static_cast<uint32_t>(section.size()), DVB_NETWORK_TERRESTRIAL, 0x12,
                   nullptr);
  }

  // Every event and text row, for comparing whole database states.
  std::string content() {
    // Row ids are part of the text, so a row removed and stored again under a new id counts as a
    // change even if its other columns are equal.
    std::string text;
    for (const char *table : {"events", "events_text"})
      for (auto &row : rows(std::string("SELECT * FROM ") + table + ";")) {
        for (auto &column : row) text += column.first + "=" + column.second + ";";
        text += "\n";
      }
    return text;
  }

  std::vector<Row> texts_of(const std::string &event_row_id) {
    return rows("SELECT * FROM events_text WHERE events_text.fk_events_id = '" + event_row_id + "';");
  }

  // Two rows of one language collapse into the later one here, so a test that has to rule out
  // duplicates must count the rows as well.
  std::map<std::string, Row> texts_by_language(const std::string &event_row_id) {
    std::map<std::string, Row> found;
    for (auto &row : texts_of(event_row_id)) found[row["language_code"]] = row;
    return found;
  }

  int32_t service_ = -1;
};

EitEvent event(uint16_t id, uint32_t start, uint32_t duration, const Bytes &descriptors) {
  return EitEvent{id, start, duration, descriptors};
}

TEST_F(EitHandler, PresentFollowingGivesEventRowsWithTimesAndTexts) {
  Bytes section = eit(0x4E, 10, kTs, kOn, 3,
                      {event(100, kBase + 600, 5400, short_event("eng", bytes("News"), bytes("Daily news")) +
                                                          parental_rating("FIN", 9)),
                       event(101, kBase + 6000, 1830, short_event("eng", bytes("Film"), {}))});
  EXPECT_EQ(service_, feed(section, 0x12));
  auto events = rows("SELECT * FROM events;");
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(std::to_string(service_), events[0]["fk_program_id"]);
  EXPECT_EQ("100", events[0]["event_id"]);
  EXPECT_EQ(std::to_string(kBase + 600), events[0]["start_time"]);
  EXPECT_EQ(std::to_string(kBase + 600 + 5400), events[0]["end_time"]);
  EXPECT_EQ("9", events[0]["parental_rating"]);
  EXPECT_EQ("4", events[0]["running_status"]);
  // The table id sits above the version: 0x4E << 24 is 1308622848, and version 3 makes it
  // 1308622851. The same version in another table thus gives a different value.
  EXPECT_EQ(std::to_string((0x4E << 24) + 3), events[0]["eit_version"]);
  EXPECT_EQ("78", events[0]["table_id"]);
  // 1830 seconds are 30 minutes and 30 seconds, so the end time is right only if the seconds of
  // the duration are read too.
  EXPECT_EQ(std::to_string(kBase + 6000 + 1830), events[1]["end_time"]);
  auto texts = texts_of(events[0]["id"]);
  ASSERT_EQ(1u, texts.size());
  EXPECT_EQ("eng", texts[0]["language_code"]);
  EXPECT_EQ("News", texts[0]["name"]);
  EXPECT_EQ("Daily news", texts[0]["description"]);
}

TEST_F(EitHandler, TheSameSectionTwiceLeavesTheDatabaseUnchanged) {
  Bytes section = eit(0x50, 10, kTs, kOn, 1,
                      {event(1, kBase, 1800, short_event("eng", bytes("A"), bytes("a")) +
                                                 short_event("swe", bytes("Ett"), bytes("ett")))});
  EXPECT_EQ(service_, feed(section, 0x12));
  std::string first = content();
  // An already stored section gives -1, the same value as a refused one, so the comparison of the
  // contents is what shows that no row was touched.
  EXPECT_EQ(-1, feed(section, 0x12));
  EXPECT_EQ(first, content());
  // After the cache is rebuilt from the database it still knows the section.
  pemu_mpeg2_eit_versions_rebuild(db_);
  // The stored section makes one cache entry; its two language rows don't add to that.
  EXPECT_EQ(1u, pemu_mpeg2_eit_versions_count());
  EXPECT_EQ(-1, feed(section, 0x12));
  EXPECT_EQ(first, content());
}

TEST_F(EitHandler, VersionBumpUpdatesEveryLanguageWithoutDuplicates) {
  feed(eit(0x4E, 10, kTs, kOn, 1,
           {event(1, kBase, 1800, short_event("eng", bytes("A"), bytes("a")) +
                                      short_event("swe", bytes("Ett"), bytes("ett")))}),
       0x12);
  // Same event id and start, new version: the row is updated in place and its end moves from kBase
  // + 1800 to kBase + 3600.
  EXPECT_EQ(service_, feed(eit(0x4E, 10, kTs, kOn, 2,
                               {event(1, kBase, 3600, short_event("eng", bytes("A2"), bytes("a2")) +
                                                          short_event("swe", bytes("Ett2"), bytes("ett2")))}),
                           0x12));
  auto events = rows("SELECT * FROM events;");
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(std::to_string(kBase + 3600), events[0]["end_time"]);
  EXPECT_EQ(std::to_string((0x4E << 24) + 2), events[0]["eit_version"]);
  auto texts = texts_by_language(events[0]["id"]);
  // Counted over the whole table, since the map above would hide a second row of the same
  // language.
  EXPECT_EQ(2u, count("events_text"));
  EXPECT_EQ("A2", texts["eng"]["name"]);
  EXPECT_EQ("ett2", texts["swe"]["description"]);
}

TEST_F(EitHandler, EventWithANewIdAtAStoredStartTimeIsUpdated) {
  feed(eit(0x4E, 10, kTs, kOn, 1, {event(1, kBase, 1800, short_event("eng", bytes("A"), {}))}), 0x12);
  // The start time identifies the slot: the row of event 1 takes over id 7 and the new text,
  // instead of a second event appearing at the same time.
  feed(eit(0x4E, 10, kTs, kOn, 2, {event(7, kBase, 1800, short_event("eng", bytes("B"), {}))}), 0x12);
  auto events = rows("SELECT * FROM events;");
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ("7", events[0]["event_id"]);
  EXPECT_EQ("B", texts_of(events[0]["id"])[0]["name"]);
}

TEST_F(EitHandler, ExtendedTextIsAssembledAfterTheShortTextOfItsOwnLanguage) {
  // An "eng" part stands between the "fin" parts, so they must be gathered by language and not by
  // position. Parts join without a separator, while a line break divides the short text from the
  // long one. 0x05 selects ISO 8859-9, in which 0xE4 is ä, or 0xC3 0xA4 in UTF-8.
  Bytes descriptors = short_event("eng", bytes("Film"), bytes("short")) +
                      short_event("fin", bytes("Elokuva"), bytes("lyhyt")) +
                      extended_event(0, 2, "fin", bytes("\x05" "Pitk\xE4 ")) +
                      extended_event(0, 0, "eng", bytes("Long text")) +
                      extended_event(1, 2, "fin", bytes("\x05kuvaus, ")) +
                      extended_event(2, 2, "fin", bytes("osa 3"));
  feed(eit(0x50, 10, kTs, kOn, 1, {event(1, kBase, 1800, descriptors)}), 0x12);
  auto events = rows("SELECT * FROM events;");
  ASSERT_EQ(1u, events.size());
  auto texts = texts_by_language(events[0]["id"]);
  ASSERT_EQ(2u, texts.size());
  EXPECT_EQ("Film", texts["eng"]["name"]);
  EXPECT_EQ("short\nLong text", texts["eng"]["description"]);
  EXPECT_EQ("Elokuva", texts["fin"]["name"]);
  EXPECT_EQ("lyhyt\nPitk\xC3\xA4 kuvaus, osa 3", texts["fin"]["description"]);
}

// The short text, then the extended text wherever it starts, then the items
// (director, cast): also when the first descriptor carries only items.
TEST_F(EitHandler, ShortTextThenExtendedTextThenItemsWhicheverDescriptorTheTextStartsIn) {
  // One item written out by hand: a length byte before each of its two texts, 8 for "Director" and
  // 4 for "Anna". It is shown as "Director: Anna".
  const Bytes items = {0x08, 'D', 'i', 'r', 'e', 'c', 't', 'o', 'r', 0x04, 'A', 'n', 'n', 'a'};
  // The item arrives in the first descriptor in the first two cases and still has to come last. In
  // the third case the empty first part must not leave a blank line.
  struct Case {
    const char *shape;
    Bytes extended;
    const char *description;
  } cases[] = {
      {"text from the first descriptor",
       extended_event(0, 1, "deu", bytes("Ein Film "), items) + extended_event(1, 1, "deu", bytes("\x05" "mit Bergen")),
       "Eine Wanderung\nEin Film mit Bergen\nDirector: Anna"},
      {"first descriptor only items",
       extended_event(0, 2, "deu", {}, items) + extended_event(1, 2, "deu", bytes("Ein Film ")) +
           extended_event(2, 2, "deu", bytes("\x05" "mit Bergen")),
       "Eine Wanderung\nEin Film mit Bergen\nDirector: Anna"},
      {"first descriptor without text or items",
       extended_event(0, 1, "deu", {}) + extended_event(1, 1, "deu", bytes("Ein Film mit Bergen")),
       "Eine Wanderung\nEin Film mit Bergen"},
  };
  // This number serves as event id, version and hour offset at once, so no case is taken for a
  // repeat of the one before or lands on its start time. The first case starts at kBase + 3600,
  // the second at kBase + 7200.
  uint16_t event_id = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shape);
    Bytes descriptors = short_event("deu", bytes("Berge"), bytes("Eine Wanderung")) + c.extended;
    feed(eit(0x50, 10, kTs, kOn, event_id, {event(event_id, kBase + event_id * 3600, 1800, descriptors)}), 0x12);
    auto events = rows("SELECT * FROM events WHERE events.event_id = '" + std::to_string(event_id) + "';");
    ASSERT_EQ(1u, events.size());
    auto texts = texts_by_language(events[0]["id"]);
    EXPECT_EQ("Berge", texts["deu"]["name"]);
    EXPECT_EQ(c.description, texts["deu"]["description"]);
    ++event_id;
  }
}

// Encodes one item of an extended event descriptor. Each text follows its one-byte length, so
// neither may be longer than 255 bytes. An empty description marks the text as a continuation of
// the item before. "Regie" and "Anna" give 1 + 5 + 1 + 4 = 11 bytes.
Bytes item(const Bytes &description, const Bytes &text) {
  Bytes b;
  put8(b, description.size());
  append(b, description);
  put8(b, text.size());
  append(b, text);
  return b;
}

// Each descriptor's text and each item's texts select their own character
// table; the pieces are converted apart and joined.
TEST_F(EitHandler, EveryPieceIsReadInItsOwnCharacterTable) {
  // Pieces that share a table are joined before decoding: 0xC3 ends one piece, 0xA9 follows the
  // selector of the next, and together they are é. Pieces in different tables can't be joined that
  // way: 0xB4 is Д only under selector 0x01. A continued item adds its text to the one before,
  // giving "Anna, Bert", and "Music", which has no text, isn't shown.
  struct Case {
    const char *shape;
    // An empty short text leaves no leading line break. A short text with which the long one
    // begins is dropped, so "Ein Film" doesn't stand in front of "Ein Film mit Bergen".
    const char *short_text;
    Bytes extended;
    const char *description;
  } cases[] = {
      {"pieces in other tables", "",
       extended_event(0, 1, "tur", bytes("\x15" "Gr\xC3\xB6\xC3\x9F" "e ")) +
           extended_event(1, 1, "tur", bytes("\x01\xB4" "a")),
       "Gr\xC3\xB6\xC3\x9F" "e \xD0\x94" "a"},
      {"a character split between pieces of one table", "",
       extended_event(0, 1, "tur", bytes("\x15" "Caf\xC3")) + extended_event(1, 1, "tur", bytes("\x15\xA9 au lait")),
       "Caf\xC3\xA9 au lait"},
      {"items in tables of their own", "Haber",
       extended_event(0, 0, "tur", bytes("\x05" "Ak\xFE" "am"),
                      item(bytes("\x05" "Y\xF6netmen"), bytes("\x15" "Ay\xC5\x9F" "e")) +
                          item(bytes("Cast"), bytes("\x01\xB4"))),
       "Haber\nAk\xC5\x9F" "am\nY\xC3\xB6netmen: Ay\xC5\x9F" "e\nCast: \xD0\x94"},
      {"an item going on in the next descriptor", "",
       extended_event(0, 1, "tur", {}, item(bytes("Cast"), bytes("Anna, "))) +
           extended_event(1, 1, "tur", {}, item({}, bytes("Bert")) + item(bytes("Music"), {})),
       "Cast: Anna, Bert"},
      {"the short text repeated by the long one", "Ein Film",
       extended_event(0, 0, "tur", bytes("Ein Film mit Bergen")), "Ein Film mit Bergen"},
  };
  uint16_t event_id = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shape);
    Bytes descriptors = short_event("tur", bytes("Name"), bytes(c.short_text)) + c.extended;
    feed(eit(0x50, 10, kTs, kOn, event_id, {event(event_id, kBase + event_id * 3600, 1800, descriptors)}), 0x12);
    auto events = rows("SELECT * FROM events WHERE events.event_id = '" + std::to_string(event_id) + "';");
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(c.description, texts_by_language(events[0]["id"])["tur"]["description"]);
    ++event_id;
  }
}

// A language without extended descriptors of its own shows the extended
// text and items the event has in another; extended descriptors of a
// language without a name are not lost either.
TEST_F(EitHandler, EachLanguageGetsTheWholeTextTheEventHas) {
  const Bytes items = item(bytes("Regie"), bytes("Anna"));
  // In event 1 "eng" borrows the long text and the item of "deu". In event 2 the long text is
  // marked "ger", a code without a name of its own, and goes to "deu". In event 3 both languages
  // have long texts, and neither may receive the other's.
  feed(eit(0x50, 10, kTs, kOn, 1,
           {event(1, kBase, 1800,
                  short_event("eng", bytes("Film"), bytes("A film")) +
                      short_event("deu", bytes("Der Film"), bytes("Ein Film")) +
                      extended_event(0, 0, "deu", bytes("\x05" "Lang erz\xE4hlt"), items)),
            event(2, kBase + 3600, 1800,
                  short_event("deu", bytes("Berge"), bytes("Kurz")) + extended_event(0, 0, "ger", bytes("Lang"))),
            event(3, kBase + 7200, 1800,
                  short_event("eng", bytes("Own"), bytes("a")) + short_event("deu", bytes("Eigen"), bytes("b")) +
                      extended_event(0, 0, "eng", bytes("long")) + extended_event(0, 0, "deu", bytes("lang")))}),
       0x12);
  struct Expected {
    const char *event_id;
    std::map<std::string, std::string> descriptions;
  } expected[] = {
      {"1", {{"eng", "A film\nLang erz\xC3\xA4hlt\nRegie: Anna"}, {"deu", "Ein Film\nLang erz\xC3\xA4hlt\nRegie: Anna"}}},
      {"2", {{"deu", "Kurz\nLang"}}},
      {"3", {{"eng", "a\nlong"}, {"deu", "b\nlang"}}},
  };
  for (const Expected &e : expected) {
    SCOPED_TRACE(e.event_id);
    auto events = rows(std::string("SELECT * FROM events WHERE events.event_id = '") + e.event_id + "';");
    ASSERT_EQ(1u, events.size());
    std::map<std::string, std::string> descriptions;
    for (auto &text : texts_by_language(events[0]["id"])) descriptions[text.first] = text.second["description"];
    // Comparing whole maps also catches a surplus language, such as a "ger" row for event 2.
    EXPECT_EQ(e.descriptions, descriptions);
  }
}

TEST_F(EitHandler, UnknownServiceStoresNothing) {
  EXPECT_EQ(-1, feed(eit(0x4E, 99, kTs, kOn, 1, {event(1, kBase, 60, short_event("eng", bytes("X"), {}))}), 0x12));
  EXPECT_EQ(0u, count("events"));
  // Once the service is known the same section is read.
  feed(pat(kTs, 2, {{10, 0x100}, {11, 0x110}, {99, 0x190}}));
  // The version is still 1, so the refusal above must not have entered the section in the version
  // cache, or it would be skipped here. The new program's row id isn't known to the test, hence
  // the comparison with -1.
  EXPECT_NE(-1, feed(eit(0x4E, 99, kTs, kOn, 1, {event(1, kBase, 60, short_event("eng", bytes("X"), {}))}), 0x12));
  EXPECT_EQ(1u, count("events"));
}

TEST_F(EitHandler, EventWithoutShortEventDescriptorStoresNothing) {
  // Without a short event descriptor there is no name to show, so not even the events row is made,
  // although times and rating are present.
  EXPECT_EQ(-1, feed(eit(0x4E, 10, kTs, kOn, 1, {event(1, kBase, 60, parental_rating("FIN", 3))}), 0x12));
  EXPECT_EQ(0u, count("events"));
}

TEST_F(EitHandler, TextsKeepTheirCharactersAndQuotes) {
  // The name holds the byte 0x86 inside Ć and a quote at its end. The quotes must come back
  // single: they neither end an SQL string nor stay doubled in the stored text.
  feed(eit(0x4E, 10, kTs, kOn, 1,
           {event(1, kBase, 60, short_event("eng", bytes("\x15\xC4\x86" "evapi'"), bytes("It's 'quoted'; DROP")))}),
       0x12);
  auto texts = rows("SELECT * FROM events_text;");
  ASSERT_EQ(1u, texts.size());
  EXPECT_EQ("\xC4\x86" "evapi'", texts[0]["name"]);
  EXPECT_EQ("It's 'quoted'; DROP", texts[0]["description"]);
}

TEST_F(EitHandler, LongestTextThatGrowsInUtf8IsCutNotLost) {
  // The 16 parts carry 16 * 240 = 3840 characters, which grow to 11520 bytes in UTF-8. The short
  // text is empty, so the description holds nothing but these three-byte characters.
  Bytes descriptors = short_event("tha", bytes("\x07\xA1"), {});
  Bytes chunk(240, 0xA1);  // ก, three bytes each in UTF-8
  for (int n = 0; n < 16; ++n) {
    Bytes text{0x07};
    append(text, chunk);
    descriptors = descriptors + extended_event(static_cast<uint8_t>(n), 15, "tha", text);
  }
  Bytes section = eit(0x50, 10, kTs, kOn, 1, {event(1, kBase, 60, descriptors)});
  ASSERT_LE(section.size(), 4096u);
  EXPECT_EQ(service_, feed(section, 0x12));
  auto texts = rows("SELECT * FROM events_text;");
  ASSERT_EQ(1u, texts.size());
  EXPECT_LE(texts[0]["description"].size(), static_cast<size_t>(PEMU_DB_MAX_TEXT));
  EXPECT_GT(texts[0]["description"].size(), 8000u);
  // A remainder would mean that the cut fell inside a character.
  EXPECT_EQ(0u, texts[0]["description"].size() % 3);
}

TEST_F(EitHandler, MaximalSectionOf4096BytesIsParsed) {
  // The sizes add up to exactly 4096. An event takes 12 header bytes and 7 descriptor bytes
  // besides its name, so 18 * 219 = 3942 and the last one 136. With 14 bytes of section header and
  // 4 of CRC that makes 4096. Changing a name length means working out the last 117 again.
  std::vector<EitEvent> events;
  for (uint16_t n = 0; n < 18; ++n)
    events.push_back(event(n, kBase + n * 3600u, 3600, short_event("eng", Bytes(200, 'a' + n % 26), {})));
  events.push_back(event(18, kBase + 18 * 3600u, 3600, short_event("eng", Bytes(117, 'z'), {})));
  Bytes section = eit(0x50, 10, kTs, kOn, 1, events);
  ASSERT_EQ(4096u, section.size());
  EXPECT_EQ(service_, feed_exact(section));
  EXPECT_EQ(19u, count("events"));
  // The last event lies right before the CRC, so it is the one lost or shortened if the parser
  // stops too early.
  auto last = rows("SELECT * FROM events WHERE events.event_id = '18';");
  ASSERT_EQ(1u, last.size());
  EXPECT_EQ(std::string(117, 'z'), texts_of(last[0]["id"])[0]["name"]);
}

TEST_F(EitHandler, LengthFieldsNeverCarryReadsPastTheSection) {
  Bytes good = eit(0x4E, 10, kTs, kOn, 1,
                   {event(1, kBase, 60, short_event("eng", bytes("Name"), bytes("Text")) +
                                            extended_event(0, 0, "eng", bytes("More")))});
  // The offsets follow from the layout of the good section: 14 header bytes, then 12 of event
  // header whose last two hold the loop length, then descriptors from 26. The name length is at
  // 31, and the four letters of "Name" put the text length at 36. Changing a text in the good
  // section moves the offsets behind it.
  struct Case {
    const char *what;
    size_t offset;
    uint8_t value;
  } cases[] = {
      {"event descriptor loop", 24, 0xFF},
      {"short event name length", 31, 0xFF},
      {"short event text length", 36, 0xFF},
      {"extended event items length", 47, 0xFF},
      {"extended event text length", 48, 0xFF},
      {"descriptor length", 27, 0xFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes section = good;
    section[c.offset] = c.value;
    // The version fills bits 1 to 5, and the mask 0xC1 keeps the bits around it. The offsets give
    // versions 24, 31, 4, 15, 16 and 27, all different, so no case is skipped as already known.
    section[5] = static_cast<uint8_t>((section[5] & 0xC1) | ((c.offset & 0x1F) << 1));  // a fresh version each time
    feed_exact(section);
  }
  // A section cut right after the event header's loop length.
  Bytes cut(good.begin(), good.begin() + 26);
  // The length field is set to the shortened size, 26 - 3 = 23, while the event's loop length
  // still announces descriptors that are gone. Version 1 hasn't been fed yet, because the cases
  // above changed it in their copies.
  cut[1] = 0xB0;
  cut[2] = static_cast<uint8_t>(cut.size() - 3);
  feed_exact(cut);
}

}  // namespace
