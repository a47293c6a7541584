// Decoding teletext from transport-stream packets into the page store, and
// navigation over it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "teleframe/pemu_teletext.h"
#include "teletext_encoder.h"
#include "tsgen/tsgen.h"
#include "zemta/pemu_runtime.h"

using namespace teletext_test;

namespace {

// Builds teletext packets with the test encoder or the stream generator, feeds them to the decoder
// and reads the result back through page lookup, the clock and navigation. The fixtures give each
// test its own decoder: tests queue headers, rows and raw units in a stream, feed it, then compare
// stored rows with text padded to 40 columns, so expected texts must not be longer. A page can be
// looked up only after a later header has closed it, which is why tests end with an extra header.
// The PES tests cut, damage or reorder the transport packets themselves.
std::string padded(const std::string &text) { return text + std::string(40 - text.size(), ' '); }

// GoogleTest makes a new fixture object for each test, so a test starts with an empty store and a
// new stream and cannot lean on pages sent by another.
class TeletextDecoder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, pemu_mpeg2_teletext_init(&decoder_, 1)); }
  void TearDown() override { EXPECT_EQ(0, pemu_mpeg2_teletext_destroy(decoder_)); }

  // An ASSERT needs a function that returns void. When it fails it leaves only feed, and the
  // calling test goes on.
  void feed(const Bytes &ts) {
    ASSERT_EQ(0, pemu_mpeg2_teletext_handle_ts_packet(decoder_, ts.data(),
                                                      static_cast<uint32_t>(ts.size())));
  }
  void feed(Stream &stream) { feed(stream.take_ts()); }

  // A page with text in rows 1 and 2, ended by the next header of its
  // magazine (page number + 50, which is stored later or never).
  void send_page(uint32_t page, uint32_t subpage, const std::string &row1,
                 const std::string &row2 = "") {
    // The hundreds digit is the magazine: page 845 sends its rows in magazine 8. Rows carry the
    // magazine and not the page, so they belong to the page whose header came last there.
    stream_.header(page, subpage, std::to_string(page) + " TEST").row(page / 100, 1, row1);
    if (!row2.empty()) stream_.row(page / 100, 2, row2);
    // For page 123 this is 123 / 100 * 100 + 50 = 150. A page that itself ends in 50 would be
    // followed by its own number, so tests use other numbers here.
    stream_.header(page / 100 * 100 + 50, 0, "END");
    feed(stream_);
  }

  // Only the exact subpage counts. Any non-zero result reads as not stored, and local takes the
  // page when the caller has no use for it.
  bool stored(uint32_t page, uint32_t subpage, pemu_teletext_page_info *info = nullptr) {
    pemu_teletext_page_info local;
    return pemu_mpeg2_teletext_find_page(decoder_, page, subpage, PEMU_TELETEXT_LOOKUP_EXACT,
                                         info ? info : &local) == 0;
  }
  // Row 0 is the header. The text for a missing page is shorter than 40 characters, so it can't
  // equal a padded row, and a missing page is told apart from a blank row.
  std::string row(uint32_t page, uint32_t subpage, int number) {
    pemu_teletext_page_info info;
    if (!stored(page, subpage, &info)) return "<absent>";
    return info.rows[number];
  }

  // Lives from SetUp to TearDown. Pictures got from it have to be released by the test that asked
  // for them.
  pemu_mpeg2_teletext *decoder_ = nullptr;
  Stream stream_;
};

TEST_F(TeletextDecoder, StoresAPageWhenTheNextHeaderOfItsMagazineArrives) {
  stream_.header(100, 0, "100 ZEMTA TEXT Mo 14.12.26 12:34").row(1, 1, "Hello teletext");
  feed(stream_);
  EXPECT_FALSE(stored(100, 0)) << "a page is complete only when the next header comes";

  // Page 101 is in the same magazine, so its header completes page 100 and opens a page that stays
  // unfinished.
  stream_.header(101, 0, "101 X");
  feed(stream_);
  pemu_teletext_page_info info;
  ASSERT_TRUE(stored(100, 0, &info));
  EXPECT_EQ(1u, info.magazine);
  EXPECT_EQ(padded("Hello teletext"), info.rows[1]);
  // The stored header row differs from the text sent. The page number stands in columns 1 to 3,
  // the title starts at column 9, and columns 32 to 39, where 12:34 was sent, are blank.
  EXPECT_EQ(padded(" 100     ZEMTA TEXT Mo 14.12.26 "), info.rows[0]);
  EXPECT_TRUE(info.row_received[0]);
  EXPECT_TRUE(info.row_received[1]);
  EXPECT_FALSE(info.row_received[2]);
  EXPECT_EQ(padded(""), info.rows[2]) << "rows not received are blank";
}

TEST_F(TeletextDecoder, MagazinesAreReceivedInterleaved) {
  // Both headers come before both rows. A decoder with one open page for all magazines would lose
  // "one" or put it on page 200.
  stream_.header(100, 0, "100").header(200, 0, "200").row(1, 1, "one").row(2, 1, "two");
  stream_.header(150, 0, "x").header(250, 0, "x");
  feed(stream_);
  EXPECT_EQ(padded("one"), row(100, 0, 1));
  EXPECT_EQ(padded("two"), row(200, 0, 1));
}

TEST_F(TeletextDecoder, PageEightHundredComesFromMagazineZero) {
  send_page(845, 0, "magazine eight");
  pemu_teletext_page_info info;
  ASSERT_TRUE(stored(845, 0, &info));
  EXPECT_EQ(8u, info.magazine);
}

TEST_F(TeletextDecoder, TimeFillingHeaderMakesFollowingRowsIgnored) {
  stream_.header(100, 0, "100").row(1, 1, "before filling");
  // The digits are given units first, then tens, so this is the header of page number FF in
  // magazine 1. It closes page 100 and opens nothing, so row 2 has no page to go to.
  stream_.unit(data_unit(1, 0, header_data_raw(0xF, 0xF, 0, 0, "")));
  stream_.row(1, 2, "during filling");
  stream_.header(101, 0, "101").row(1, 3, "after filling");
  stream_.header(150, 0, "end");
  feed(stream_);
  EXPECT_EQ(padded("before filling"), row(100, 0, 1));
  EXPECT_EQ(padded(""), row(100, 0, 2));
  // The row must not be saved up for the next page either.
  EXPECT_EQ(padded(""), row(101, 0, 2));
  EXPECT_EQ(padded("after filling"), row(101, 0, 3));
}

TEST_F(TeletextDecoder, TimeFillingOfOneMagazineLeavesTheOthersReceiving) {
  stream_.header(100, 0, "100").header(200, 0, "200");
  stream_.unit(data_unit(2, 0, header_data_raw(0xF, 0xF, 0, 0, "")));
  stream_.row(1, 1, "magazine one goes on").row(2, 1, "magazine two filling");
  stream_.header(150, 0, "end").header(250, 0, "end");
  feed(stream_);
  EXPECT_EQ(padded("magazine one goes on"), row(100, 0, 1));
  // Page 200 has to be stored, closed by the filling header, but without the row that followed. If
  // it were missing, row would give "<absent>" and not blanks.
  EXPECT_EQ(padded(""), row(200, 0, 1));
}

TEST_F(TeletextDecoder, SecondCopyOfAPageReplacesTheFirst) {
  send_page(100, 0, "first copy");
  send_page(100, 0, "second copy");
  EXPECT_EQ(padded("second copy"), row(100, 0, 1));
  // The second header 100 closes the first page 150, which is stored then. The second 150 is still
  // open and doesn't count.
  EXPECT_EQ(2u, pemu_mpeg2_teletext_page_count(decoder_)) << "100 and 150, one copy each";
}

TEST_F(TeletextDecoder, UnitWithAnotherFramingCodeIsSkipped) {
  stream_.header(100, 0, "100").row(1, 1, "kept");
  // It has the same address as the row before it, so it would overwrite "kept" if it were decoded.
  // Only the framing code 0xE5 in place of 0xE4 sets it apart.
  stream_.unit(data_unit(1, 1, row_data("clobbered"), 0x02, 0xE5));
  stream_.header(150, 0, "end");
  feed(stream_);
  EXPECT_EQ(padded("kept"), row(100, 0, 1));
}

TEST_F(TeletextDecoder, SubtitleUnitsAreDecodedAndOtherUnitsSkipped) {
  stream_.header(888, 0, "888", PEMU_TELETEXT_SUBTITLE);
  // Unit id 0x03 marks subtitles and is decoded like 0x02. The next unit differs in its id 0xC0,
  // and its row must stay blank.
  Bytes subtitle_row = data_unit(8, 22, row_data("subtitle"), 0x03);
  Bytes unknown_unit = data_unit(8, 23, row_data("unknown"), 0xC0);
  stream_.unit(subtitle_row).unit(unknown_unit).header(850, 0, "end");
  feed(stream_);
  pemu_teletext_page_info info;
  ASSERT_TRUE(stored(888, 0, &info));
  EXPECT_EQ(padded("subtitle"), info.rows[22]);
  EXPECT_EQ(padded(""), info.rows[23]);
  EXPECT_TRUE(info.control_bits & PEMU_TELETEXT_SUBTITLE);
}

TEST_F(TeletextDecoder, ParityErrorEndsTheRowKeepingWhatCameBefore) {
  Bytes data = row_data("good bad");
  // Index 5 is the "b". The "a" and "d" after it still have good parity, yet they are dropped too,
  // and the rest of the row is blank.
  data[5] ^= 0x01;  // 'b' loses its parity
  stream_.header(100, 0, "100").unit(data_unit(1, 1, data)).header(150, 0, "end");
  feed(stream_);
  EXPECT_EQ(padded("good"), row(100, 0, 1));
}

TEST_F(TeletextDecoder, SingleBitErrorsInAddressesAreCorrected) {
  Bytes unit = data_unit(1, 1, row_data("corrected"));
  // A unit starts with id, length, one more byte and the framing code, so offset 4 is the first
  // address byte. It is Hamming 8/4 coded and survives one flipped bit.
  unit[4] ^= 0x10;  // one bit of the magazine/packet byte
  stream_.header(100, 0, "100").unit(unit).header(150, 0, "end");
  feed(stream_);
  EXPECT_EQ(padded("corrected"), row(100, 0, 1));
}

TEST_F(TeletextDecoder, HeaderGivesSubpageControlBitsAndNationalOption) {
  uint32_t control = PEMU_TELETEXT_NEWS_FLASH | PEMU_TELETEXT_MAGAZINE_SERIAL | national_control(1);
  stream_.header(123, 37, "123", control).header(150, 0, "end");
  feed(stream_);
  pemu_teletext_page_info info;
  ASSERT_TRUE(stored(123, 37, &info));
  EXPECT_EQ(37u, info.subpage_number);
  EXPECT_EQ(1u, info.national_option);
  // The mask leaves out the national option, which sits in the same word and is read by its own
  // shift in the next check.
  EXPECT_EQ(PEMU_TELETEXT_NEWS_FLASH | PEMU_TELETEXT_MAGAZINE_SERIAL, info.control_bits & 0x0FF0u);
  EXPECT_EQ(1u, (info.control_bits >> PEMU_TELETEXT_NATIONAL_OPTION_SHIFT) & 7);
}

TEST_F(TeletextDecoder, Packet28SetsTheCharacterSetFamilyOfThePage) {
  // Packet 28 is sent between the two headers, so it applies to page 100, which is still open when
  // it comes.
  stream_.header(100, 0, "100", national_control(4)).unit(data_unit(1, 28, packet28_data(4, 4)));
  stream_.header(150, 0, "end");
  feed(stream_);
  pemu_teletext_page_info info;
  ASSERT_TRUE(stored(100, 0, &info));
  EXPECT_EQ(4u, info.family);
  EXPECT_EQ(4u, info.national_option);
}

TEST_F(TeletextDecoder, PagesWithHexDigitsDoNotTakeThePlaceOfDecimalPages) {
  // Page 1A0 would read as 100 + 10 x 10 = 200 if its digits were added up.
  stream_.unit(data_unit(1, 0, header_data_raw(0x0, 0xA, 0, 0, "table")))
      .row(1, 1, "table data")
      .header(150, 0, "end");
  feed(stream_);
  send_page(200, 0, "real page 200");
  pemu_teletext_page_info info;
  ASSERT_TRUE(stored(200, 0, &info));
  EXPECT_EQ(2u, info.magazine);
  EXPECT_EQ(padded("real page 200"), info.rows[1]);
  // Only page 200 counts: the headers of 150 and 250 are still open at the end, and 1A0 was closed
  // without being stored.
  EXPECT_EQ(1u, pemu_mpeg2_teletext_page_count(decoder_)) << "page 1A0 is not stored";
}

// ---- Clock of packet 8/30 ------------------------------------------------------

struct ClockCase {
  // The offset is signed and counts half hours, so -5 means two and a half hours behind UTC. The
  // local fields are the expected result.
  int hours, minutes, seconds, offset_half_hours;
  uint32_t local_hours, local_minutes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ClockCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ClockCase &c, std::ostream *out) {
  *out << "UTC " << c.hours << ":" << c.minutes << ":" << c.seconds << " offset "
       << c.offset_half_hours << " half hours";
}

// Taking the decoder fixture as a base gives each clock case a decoder of its own, so no time is
// left over from the case before.
class TeletextClock : public TeletextDecoder, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(TeletextClock, LocalTimeIsUtcPlusTheOffset) {
  const ClockCase &c = GetParam();
  stream_.unit(
      data_unit(8, 30, packet830_data(c.hours, c.minutes, c.seconds, c.offset_half_hours)));
  feed(stream_);
  // 99 is outside the range of a clock, so an output that was not written fails the checks.
  uint32_t hours = 99, minutes = 99, seconds = 99;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_clock(decoder_, &hours, &minutes, &seconds));
  EXPECT_EQ(c.local_hours, hours);
  EXPECT_EQ(c.local_minutes, minutes);
  // The offset moves in steps of 30 minutes and leaves the seconds alone. In minutes, 00:30 with
  // offset -4 is 30 - 120 = -90, and a day of 1440 added gives 1350, or 22:30.
  EXPECT_EQ(static_cast<uint32_t>(c.seconds), seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, TeletextClock,
    ::testing::Values(ClockCase{0, 30, 15, -4, 22, 30},  // two hours back across midnight
                      ClockCase{12, 0, 0, 2, 13, 0},     // one hour ahead
                      ClockCase{23, 45, 59, 1, 0, 15},   // half an hour carries into the day
                      ClockCase{1, 0, 0, -5, 22, 30},    // minus two and a half hours
                      ClockCase{10, 20, 30, 0, 10, 20}),
    [](const ::testing::TestParamInfo<ClockCase> &info) {
      // Test names may hold only letters, digits and underscores, so the sign is spelled out: the
      // first case becomes utc_0_30_offset_minus_4_half_hours. Seconds are not part of the name,
      // so two cases that differ only there would clash.
      const ClockCase &c = info.param;
      return "utc_" + std::to_string(c.hours) + "_" + std::to_string(c.minutes) + "_offset_" +
             (c.offset_half_hours < 0 ? "minus_" : "plus_") +
             std::to_string(c.offset_half_hours < 0 ? -c.offset_half_hours : c.offset_half_hours) +
             "_half_hours";
    });

TEST_F(TeletextDecoder, Packet830OutsideMagazineEightIsNotTheClock) {
  stream_.unit(data_unit(1, 30, packet830_data(12, 0, 0, 0)));
  feed(stream_);
  uint32_t hours, minutes, seconds;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_clock(decoder_, &hours, &minutes, &seconds));
  // The packet says 12 hours, so 0 shows that the clock has not been set by it.
  EXPECT_EQ(0u, hours);
}

// ---- Navigation -----------------------------------------------------------------

TEST_F(TeletextDecoder, SubpageNavigationWrapsAroundTheStoredSubpages) {
  send_page(100, 1, "sub one");
  send_page(100, 3, "sub three");
  uint32_t page = 0, subpage = 0;
  pemu_teletext_picture *picture = nullptr;
  // This call makes 100/1 the place the next steps start from. The picture itself is not needed
  // and is released at once.
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 1, &picture));
  pemu_mpeg2_teletext_picture_release(picture);

  // Navigation accepts a null picture when only the numbers are wanted. Subpage 2 was not sent, so
  // the step from 1 goes to 3.
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_next_subpage(decoder_, nullptr, &page, &subpage));
  EXPECT_EQ(100u, page);
  EXPECT_EQ(3u, subpage);
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_next_subpage(decoder_, nullptr, &page, &subpage));
  EXPECT_EQ(1u, subpage) << "from 3 it wraps to 1";
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_previous_subpage(decoder_, nullptr, &page, &subpage));
  EXPECT_EQ(3u, subpage) << "before 1 comes the largest";
}

TEST_F(TeletextDecoder, NextSubpageOfASingleSubpageStaysOnIt) {
  send_page(100, 0, "only one");
  // Starting at 99 shows that 0 is really written and not just left over. No page was chosen
  // before, so the step starts from page 100.
  uint32_t page = 0, subpage = 99;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_next_subpage(decoder_, nullptr, &page, &subpage));
  EXPECT_EQ(100u, page);
  EXPECT_EQ(0u, subpage);
}

TEST_F(TeletextDecoder, PageNavigationSkipsMissingPagesAndWraps) {
  send_page(899, 0, "last");
  send_page(100, 0, "first");
  // This header also closes 150, the end header of page 100, so 150 is stored too. The steps below
  // go 899, 100, 120, 100, 899 and don't reach it.
  send_page(120, 0, "middle");
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 899, 0, &picture));
  pemu_mpeg2_teletext_picture_release(picture);

  uint32_t page = 0, subpage = 0;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_next_page(decoder_, nullptr, &page, &subpage));
  EXPECT_EQ(100u, page) << "899 wraps to 100";
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_next_page(decoder_, nullptr, &page, &subpage));
  EXPECT_EQ(120u, page);
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_previous_page(decoder_, nullptr, &page, &subpage));
  EXPECT_EQ(100u, page);
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_previous_page(decoder_, nullptr, &page, &subpage));
  EXPECT_EQ(899u, page) << "before 100 comes 899";
}

TEST_F(TeletextDecoder, NavigationOnAnEmptyStoreStaysPut) {
  uint32_t page = 0, subpage = 0;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_next_page(decoder_, nullptr, &page, &subpage));
  // With nothing stored the position is page 100, reported as a success and not as an error.
  EXPECT_EQ(100u, page);
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_previous_page(decoder_, &picture, &page, &subpage));
  // Even an empty store yields a picture. Its single reference belongs to the caller, who has to
  // release it.
  ASSERT_NE(nullptr, picture);
  EXPECT_EQ(1, picture->reference_count);
  pemu_mpeg2_teletext_picture_release(picture);
}

TEST_F(TeletextDecoder, ServiceCacheBringsBackTheStoreOfAService) {
  ASSERT_EQ(0, pemu_mpeg2_teletext_set_current_service(decoder_, 1));
  send_page(100, 0, "service one");
  ASSERT_EQ(0, pemu_mpeg2_teletext_set_current_service(decoder_, 2));
  // Changing the service puts the pages of service 1 aside, so the same page number can be stored
  // for service 2 without replacing them.
  EXPECT_EQ(0u, pemu_mpeg2_teletext_page_count(decoder_));
  send_page(100, 0, "service two");
  ASSERT_EQ(0, pemu_mpeg2_teletext_set_current_service(decoder_, 1));
  EXPECT_EQ(padded("service one"), row(100, 0, 1));
  ASSERT_EQ(0, pemu_mpeg2_teletext_set_current_service(decoder_, 1));
  EXPECT_EQ(padded("service one"), row(100, 0, 1)) << "choosing the same service keeps its pages";
  // Five more services are chosen in a row, and each change has to succeed. TearDown then destroys
  // a decoder that has been through seven services.
  for (uint32_t service = 3; service < 8; ++service)
    ASSERT_EQ(0, pemu_mpeg2_teletext_set_current_service(decoder_, service));
}

struct LookupCase {
  uint32_t mode;
  uint32_t wanted;
  // Signed, so that -1 can't be mistaken for a subpage.
  int found;  // subpage, or -1 for none
};

TEST_F(TeletextDecoder, LookUpRulesPickTheSubpage) {
  send_page(100, 2, "two");
  send_page(100, 5, "five");
  send_page(100, 9, "nine");
  // Stored are 2, 5 and 9. A missing 7 falls back to 2, the first one. NEXT from 3 finds 5, and
  // from 10 it wraps to 2; PREVIOUS from 8 finds 5, and from 1 it wraps to 9.
  const LookupCase cases[] = {
      {PEMU_TELETEXT_LOOKUP_EXACT, 5, 5},          {PEMU_TELETEXT_LOOKUP_EXACT, 4, -1},
      {PEMU_TELETEXT_LOOKUP_EXACT_OR_FIRST, 9, 9}, {PEMU_TELETEXT_LOOKUP_EXACT_OR_FIRST, 7, 2},
      {PEMU_TELETEXT_LOOKUP_NEXT, 3, 5},           {PEMU_TELETEXT_LOOKUP_NEXT, 10, 2},
      {PEMU_TELETEXT_LOOKUP_PREVIOUS, 8, 5},       {PEMU_TELETEXT_LOOKUP_PREVIOUS, 1, 9},
  };
  for (const LookupCase &c : cases) {
    pemu_teletext_page_info info;
    int result = pemu_mpeg2_teletext_find_page(decoder_, 100, c.wanted, c.mode, &info);
    if (c.found < 0) {
      // 5 is the result for a page that is not found. info is not looked at in that case.
      EXPECT_EQ(5, result) << "mode " << c.mode << " wanted " << c.wanted;
    } else {
      ASSERT_EQ(0, result) << "mode " << c.mode << " wanted " << c.wanted;
      EXPECT_EQ(static_cast<uint32_t>(c.found), info.subpage_number)
          << "mode " << c.mode << " wanted " << c.wanted;
    }
  }
}

TEST_F(TeletextDecoder, FirstSubpageIsTheOneStoredLongestAgo) {
  send_page(100, 1, "one");
  send_page(100, 2, "two");
  send_page(100, 1, "one again");  // now 2 is the oldest copy
  pemu_teletext_page_info info;
  // Subpage 7 is not stored, so the rule falls back to the first. Going by the lowest number would
  // give 1; the answer 2 shows that storing a copy again makes it the youngest.
  ASSERT_EQ(0, pemu_mpeg2_teletext_find_page(decoder_, 100, 7, PEMU_TELETEXT_LOOKUP_EXACT_OR_FIRST,
                                             &info));
  EXPECT_EQ(2u, info.subpage_number);
}

TEST_F(TeletextDecoder, StoreIsBoundedAndDropsThePageStoredLongestAgo) {
  // Subpages 0 to 79 of pages 100 to 149 and 200 to 249: more than the
  // store holds.
  for (uint32_t subpage = 0; subpage < 80; ++subpage) {
    // 80 rounds of 100 headers make 8000 pages. A header is enough to get a page stored, since the
    // next one of its magazine closes it.
    for (uint32_t page = 100; page < 150; ++page) {
      stream_.header(page, subpage, "x").header(page + 100, subpage, "x");
    }
    feed(stream_);
  }
  EXPECT_LE(pemu_mpeg2_teletext_page_count(decoder_), 4096u);
  // The lower bound shows that room is made in small steps and not by emptying the store.
  EXPECT_GT(pemu_mpeg2_teletext_page_count(decoder_), 4000u);
  EXPECT_FALSE(stored(100, 0)) << "the oldest pages made room";
  // The last header of magazine 1 is 149/79, which is still open, so 148/79 is the youngest page
  // stored there.
  EXPECT_TRUE(stored(148, 79));
}

TEST_F(TeletextDecoder, FeedingAndRenderingFromTwoThreadsMeetUnderTheLock) {
  // Stored before the thread starts, so the first update already has a page 100 to draw.
  send_page(100, 0, "start");
  struct Feeder {
    pemu_mpeg2_teletext *decoder;
    Bytes ts;
  } feeder{decoder_, Bytes()};
  // A stream of its own, so the packets are complete before the thread starts and are only read
  // from then on.
  Stream stream;
  for (int copy = 0; copy < 20; ++copy)
    stream.header(100, static_cast<uint32_t>(copy % 3), "100")
        .row(1, 1, "copy")
        .header(101, 0, "x");
  feeder.ts = stream.take_ts();
  // The lambda captures nothing, which lets it serve as a plain function pointer. The decoder and
  // the packets reach it through the argument.
  pemu_thread thread = pemu_thread_create(
      [](void *argument) -> uint32_t {
        auto *f = static_cast<Feeder *>(argument);
        // The same packets are sent 20 times, one in each call, so the calls of the two threads
        // can fall between each other at many points. Subpages 0 to 2 are replaced while the main
        // thread draws and navigates.
        for (int round = 0; round < 20; ++round)
          for (size_t at = 0; at < f->ts.size(); at += 188)
            pemu_mpeg2_teletext_handle_ts_packet(f->decoder, &f->ts[at], 188);
        return 0;
      },
      &feeder);
  ASSERT_NE(nullptr, thread);
  pemu_teletext_picture *picture = nullptr;
  for (int tick = 0; tick < 20; ++tick) {
    uint32_t page = 0, subpage = 0;
    // The same picture variable is passed in on each tick, null at first, and it is released once
    // after the loop.
    ASSERT_EQ(0, pemu_mpeg2_teletext_update_page(decoder_, 100, 0, &picture));
    ASSERT_EQ(0, pemu_mpeg2_teletext_get_next_subpage(decoder_, nullptr, &page, &subpage));
  }
  // After this no other thread uses decoder_ or feeder.
  pemu_thread_join(&thread);
  pemu_mpeg2_teletext_picture_release(picture);
}

TEST(TeletextDecoderLife, PicturesOutliveTheirDecoder) {
  pemu_mpeg2_teletext *decoder = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_init(&decoder, 1));
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder, 100, 0, &picture));
  ASSERT_EQ(0, pemu_mpeg2_teletext_destroy(decoder));
  // The decoder is gone here, so this read works only if the picture keeps its pixels in memory of
  // its own. It is the first pixel of picture row 49.
  EXPECT_EQ(0u, picture->pixels[49 * PEMU_TELETEXT_PICTURE_WIDTH]);
  EXPECT_EQ(1, pemu_mpeg2_teletext_picture_release(picture));
}

// ---- Transport stream and PES assembly ------------------------------------------

class TeletextPes : public TeletextDecoder {
 protected:
  // One PES holding a complete page 100 (header, row, closing header).
  Bytes page_pes(const std::string &text, bool pad = true) {
    // Three units after a head of 46 bytes make 184 bytes, the full payload of one transport
    // packet. The closing header is part of the PES, so decoding it once stores page 100.
    return pes_packet(
        {data_unit(1, 0, header_data(100, 0, 0, "100")), data_unit(1, 1, row_data(text)),
         data_unit(1, 0, header_data(150, 0, 0, "end"))},
        pad);
  }
  // The continuity count given to ts_packets. A test that builds a packet by hand has to move it
  // on itself, modulo 16.
  uint8_t continuity_ = 0;
};

TEST_F(TeletextPes, PesIsDecodedWhenItsLastByteArrivesNotBefore) {
  // 46 + 3 x 46 = 184 bytes of PES; one more unit with a last byte that
  // lands alone in its own transport packet.
  Bytes pes = page_pes("complete");
  ASSERT_EQ(184u, pes.size());
  Bytes ts = ts_packets(pes, 0x100, continuity_);
  feed(ts);
  EXPECT_EQ(padded("complete"), row(100, 0, 1));

  // PES of 185 bytes: after the first packet 184 bytes are there, one
  // short of the whole; the closing header is its last unit.
  Bytes tail =
      pes_packet({data_unit(1, 0, header_data(100, 0, 0, "100")), data_unit(1, 1, row_data("tail")),
                  data_unit(1, 0, header_data(150, 0, 0, "end"))},
                 false);
  tail.push_back(0xFF);  // a last byte beyond the units
  // Bytes 4 and 5 hold the number of bytes that follow them, high byte first: 185 - 6 = 179.
  // Without this change the PES would end at 184 bytes and be decoded a packet too early.
  tail[4] = static_cast<uint8_t>((tail.size() - 6) >> 8);
  tail[5] = static_cast<uint8_t>(tail.size() - 6);
  ASSERT_EQ(185u, tail.size());
  Bytes first = ts_packets(tail, 0x100, continuity_);
  ASSERT_EQ(2u * 188, first.size());
  feed(Bytes(first.begin(), first.begin() + 188));
  // The old text still stands although all three units have arrived, which shows that decoding
  // waits for the announced length.
  EXPECT_EQ(padded("complete"), row(100, 0, 1)) << "decoded before the last byte arrived";
  feed(Bytes(first.begin() + 188, first.end()));
  EXPECT_EQ(padded("tail"), row(100, 0, 1));
}

TEST_F(TeletextPes, OversizedPesIsDroppedAndTheNextOneDecoded) {
  // A PES announcing 65535 bytes does not fit the 65536-byte buffer with
  // its 6 header bytes; the packets keep coming well past it.
  Bytes huge = page_pes("lost");
  huge[4] = 0xFF;
  huge[5] = 0xFF;
  // 65535 + 6 = 65541 bytes is more than the buffer holds. With 70000 bytes sent, hundreds of
  // continuation packets follow the refused start, and they must be passed over until the next
  // start.
  huge.resize(70000, 0xFF);
  feed(ts_packets(huge, 0x100, continuity_));
  EXPECT_FALSE(stored(100, 0));
  feed(ts_packets(page_pes("after"), 0x100, continuity_));
  EXPECT_EQ(padded("after"), row(100, 0, 1));
}

TEST_F(TeletextPes, UnboundedPesIsDropped) {
  Bytes pes = page_pes("unbounded");
  // A length of 0 announces no end, so there is no last byte that could start the decoding.
  pes[4] = 0;
  pes[5] = 0;
  feed(ts_packets(pes, 0x100, continuity_));
  EXPECT_FALSE(stored(100, 0));
}

TEST_F(TeletextPes, AdaptationFieldsAreReadByTheirControlBits) {
  Bytes ts = ts_packets(page_pes("adapted"), 0x100, continuity_);
  // Shows that the PES fills one packet exactly, so an adaptation field has to push some of it
  // into another.
  ASSERT_EQ(188u, ts.size());
  // The same PES again with an adaptation field of 10 bytes: the payload
  // is cut short and continues in a second packet.
  Bytes pes = page_pes("adapted");
  Bytes packets;
  uint8_t packet[188];
  packet[0] = 0x47;
  // 0x40 is the start flag, and the low five bits with the next byte give PID 0x100.
  packet[1] = 0x41;
  packet[2] = 0x00;
  // 0x30 means an adaptation field followed by payload; 0x20 further down means an adaptation
  // field alone.
  packet[3] = static_cast<uint8_t>(0x30 | continuity_);
  packet[4] = 10;
  std::memset(packet + 5, 0xFF, 10);
  // 4 header bytes, the length byte and 10 bytes of adaptation field leave 188 - 15 = 173 for
  // payload. The other 11 bytes of the PES go into the last packet.
  std::memcpy(packet + 15, pes.data(), 173);
  packets.insert(packets.end(), packet, packet + 188);
  continuity_ = (continuity_ + 1) & 0xF;
  // An adaptation-only packet between them carries no payload and does
  // not count in the continuity.
  packet[1] = 0x01;
  // It has the same count as the payload packet after it. A decoder that counted this packet would
  // take the next one for a repeat and lose the end of the PES.
  packet[3] = static_cast<uint8_t>(0x20 | continuity_);
  // 183 fills the packet: 188 less the 4 header bytes and the length byte.
  packet[4] = 183;
  std::memset(packet + 5, 0xFF, 183);
  packets.insert(packets.end(), packet, packet + 188);
  Bytes rest = ts_packets(Bytes(pes.begin() + 173, pes.end()), 0x100, continuity_);
  // ts_packets marks its first packet as a start. Left set, the flag would throw away the 173
  // bytes gathered so far.
  rest[1] &= static_cast<uint8_t>(~0x40);  // a continuation, not a start
  packets.insert(packets.end(), rest.begin(), rest.end());
  feed(packets);
  EXPECT_EQ(padded("adapted"), row(100, 0, 1));
}

TEST_F(TeletextPes, AdaptationLengthOf255DropsThePacket) {
  Bytes ts = ts_packets(page_pes("never"), 0x100, continuity_);
  ts[3] = static_cast<uint8_t>(0x30 | (ts[3] & 0xF));
  // Payload would begin at byte 5 + 255 = 260, far beyond the 188 bytes of the packet, so nothing
  // may be read from it. The PES sent afterwards must still be decoded.
  ts[4] = 255;
  feed(ts);
  EXPECT_FALSE(stored(100, 0));
  feed(ts_packets(page_pes("next"), 0x100, continuity_));
  EXPECT_EQ(padded("next"), row(100, 0, 1));
}

TEST_F(TeletextPes, ContinuityGapDropsThePesAndRepeatsAreIgnored) {
  Bytes long_pes = pes_packet({data_unit(1, 0, header_data(100, 0, 0, "100")),
                               data_unit(1, 1, row_data("gap")), stuffing_unit(), stuffing_unit(),
                               data_unit(1, 0, header_data(150, 0, 0, "end"))});
  // The five units are filled up with stuffing to 46 + 7 x 46 = 368 bytes, two full payloads. The
  // closing header lies in the second packet.
  ASSERT_EQ(368u, long_pes.size());
  Bytes ts = ts_packets(long_pes, 0x100, continuity_);
  Bytes gap(ts.begin(), ts.begin() + 188);
  Bytes second(ts.begin() + 188, ts.end());
  // Raises the count by one and keeps the upper bits, as if one packet between the two had been
  // lost.
  second[3] = static_cast<uint8_t>((second[3] & 0xF0) | ((second[3] + 1) & 0xF));
  gap.insert(gap.end(), second.begin(), second.end());
  feed(gap);
  EXPECT_FALSE(stored(100, 0));

  Bytes repeated = ts_packets(long_pes, 0x100, continuity_);
  repeated.insert(repeated.begin() + 188, repeated.begin(), repeated.begin() + 188);
  repeated[188 + 1] &= static_cast<uint8_t>(~0x40);  // the repeat of the start packet
  feed(repeated);
  EXPECT_EQ(padded("gap"), row(100, 0, 1));
}

TEST_F(TeletextPes, NewStartBeforeTheEndDropsTheUnfinishedPes) {
  Bytes long_pes = pes_packet({data_unit(1, 0, header_data(100, 0, 0, "100")),
                               data_unit(1, 1, row_data("unfinished")), stuffing_unit(),
                               stuffing_unit(), data_unit(1, 0, header_data(150, 0, 0, "end"))});
  Bytes ts = ts_packets(long_pes, 0x100, continuity_);
  // Only the first of two packets is fed, so the header and the row are there but the PES is not
  // complete. The next start must not be added to these bytes.
  feed(Bytes(ts.begin(), ts.begin() + 188));
  feed(ts_packets(page_pes("restarted"), 0x100, continuity_));
  EXPECT_EQ(padded("restarted"), row(100, 0, 1));
}

TEST_F(TeletextPes, DamagedAndPartialPacketsAreHandledSafely) {
  Bytes ts = ts_packets(page_pes("sync"), 0x100, continuity_);
  Bytes broken = ts;
  // Byte 0 has to be the sync byte 0x47.
  broken[0] = 0x00;
  feed(broken);
  Bytes error = ts;
  // The top bit of byte 1 is the transport error flag, which makes the packet unusable although
  // the rest of it is intact.
  error[1] |= 0x80;
  feed(error);
  EXPECT_FALSE(stored(100, 0));
  Bytes partial(ts.begin(), ts.begin() + 100);
  // Less than a whole packet is accepted with result 0, as the check inside feed requires.
  feed(partial);
  EXPECT_EQ(2, pemu_mpeg2_teletext_handle_ts_packet(nullptr, ts.data(), 188));
  EXPECT_EQ(2, pemu_mpeg2_teletext_handle_ts_packet(decoder_, nullptr, 188));
  // A null pointer is an error only when a size comes with it; no data at all is fine.
  EXPECT_EQ(0, pemu_mpeg2_teletext_handle_ts_packet(decoder_, nullptr, 0));
}

TEST_F(TeletextPes, WrongHeaderLengthOrUnitLengthIsRefused) {
  Bytes pes = page_pes("header");
  // The expected header length is 0x24, which puts the first unit at 9 + 36 + 1 = 46. One less
  // must be refused and not read as shifted units.
  pes[8] = 0x23;
  feed(ts_packets(pes, 0x100, continuity_));
  EXPECT_FALSE(stored(100, 0));

  Bytes bad_unit = page_pes("unit");
  // Offset 46 is the unit's id and 47 its length, normally 0x2C. This unit holds the header of
  // page 100, so without it the page can't be stored.
  bad_unit[46 + 1] = 0x2B;  // first unit's length
  feed(ts_packets(bad_unit, 0x100, continuity_));
  EXPECT_FALSE(stored(100, 0));
}

TEST(TeletextDecoderLife, InitRefusesANullOutPointer) {
  EXPECT_EQ(1, pemu_mpeg2_teletext_init(nullptr, 1));
  EXPECT_EQ(2, pemu_mpeg2_teletext_destroy(nullptr));
}

}  // namespace

// The generator's teletext service, multiplexed with everything else and
// filtered by PID as stream delivery does, fills the store.
TEST(TeletextGenerated, EveryPageOfTheGeneratorIsStored) {
  tsgen::Description description = tsgen::default_description();
  // Set before generating, so that packet 28 can carry it; the family check below compares against
  // this same description.
  description.teletext.at(0).pages.at(0).family = 1;
  tsgen::Output output = tsgen::generate(description);
  // A reference into description, which therefore has to outlive the loops below.
  const tsgen::TeletextService &service = description.teletext.at(0);

  pemu_mpeg2_teletext *decoder = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_init(&decoder, 1));
  for (size_t at = 0; at + 188 <= output.ts.size(); at += 188) {
    // The PID has 13 bits: the low five of byte 1 and all of byte 2. Bytes 0x41 0x00 give 0x100,
    // with the start flag masked off.
    uint16_t pid = static_cast<uint16_t>((output.ts[at + 1] & 0x1F) << 8 | output.ts[at + 2]);
    if (pid == service.pid) pemu_mpeg2_teletext_handle_ts_packet(decoder, &output.ts[at], 188);
  }
  for (const tsgen::TeletextPage &page : service.pages) {
    pemu_teletext_page_info info;
    ASSERT_EQ(0, pemu_mpeg2_teletext_find_page(decoder, page.number, page.subpage,
                                               PEMU_TELETEXT_LOOKUP_EXACT, &info))
        << page.number << "/" << page.subpage;
    for (size_t row = 0; row < page.rows.size(); ++row) {
      // The generator's rows start at index 0 for row 1, hence the + 1 below. Empty ones are not
      // compared.
      if (page.rows[row].empty()) continue;
      EXPECT_EQ(padded(page.rows[row]), info.rows[row + 1]);
    }
    // The family is compared only for pages that send packet 28.
    if (page.packet28) {
      EXPECT_EQ(page.family, info.family);
    }
    if (page.number == 888) {
      EXPECT_TRUE(info.control_bits & PEMU_TELETEXT_SUBTITLE);
      EXPECT_TRUE(info.control_bits & PEMU_TELETEXT_SUPPRESS_HEADER);
    }
  }
  EXPECT_EQ(4u, pemu_mpeg2_teletext_page_count(decoder));
  // 08:00 UTC at the start, one hour ahead locally.
  uint32_t hours = 0, minutes = 99, seconds = 99;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_clock(decoder, &hours, &minutes, &seconds));
  EXPECT_EQ(9u, hours);
  EXPECT_EQ(0u, minutes);
  // The clock shows the time of the last packet 8/30 that was decoded, so a few seconds after the
  // start are allowed.
  EXPECT_LE(seconds, 2u);
  EXPECT_EQ(0, pemu_mpeg2_teletext_destroy(decoder));
}

// Teletext as broadcasters send it (serial mode, pages closed by a
// time-filling header, units 0x02 and 0x03 among stuffing units, 15 units
// per PES): two cycles of it store every page with its header and rows.
TEST(TeletextGenerated, BroadcastShapedPagesAreStoredWithinTwoCycles) {
  tsgen::Description description = tsgen::default_description();
  tsgen::TeletextService &service = description.teletext.at(0);
  service.broadcast = true;
  // service refers into description, so the cycle time is read from the same object. The 200 ms on
  // top leave some room after the second cycle.
  description.duration_ms = 2 * service.cycle_ms + 200;
  tsgen::Output output = tsgen::generate(description);

  pemu_mpeg2_teletext *decoder = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_init(&decoder, 1));
  // Tuned in after the first PES: the clock comes from the second cycle,
  // after magazine 8 closed its page with a time-filling header.
  int teletext_packets = 0;
  for (size_t at = 0; at + 188 <= output.ts.size(); at += 188) {
    uint16_t pid = static_cast<uint16_t>((output.ts[at + 1] & 0x1F) << 8 | output.ts[at + 2]);
    // The counter moves only for packets of this PID, because && stops at the first condition.
    // Packets 1 to 4 are skipped and the fifth is the first one fed.
    if (pid == service.pid && ++teletext_packets > 4)
      pemu_mpeg2_teletext_handle_ts_packet(decoder, &output.ts[at], 188);
  }
  for (const tsgen::TeletextPage &page : service.pages) {
    pemu_teletext_page_info info;
    ASSERT_EQ(0, pemu_mpeg2_teletext_find_page(decoder, page.number, page.subpage,
                                               PEMU_TELETEXT_LOOKUP_EXACT, &info))
        << page.number << "/" << page.subpage;
    EXPECT_TRUE(info.control_bits & PEMU_TELETEXT_MAGAZINE_SERIAL) << page.number;
    // Only the text up to the first blank is looked for, since the stored header row is laid out
    // differently from the one sent. A header without a blank is used whole.
    EXPECT_NE(std::string(info.rows[0]).find(page.header.substr(0, page.header.find(' '))),
              std::string::npos)
        << page.number << ": " << info.rows[0];
    for (size_t row = 0; row < page.rows.size(); ++row) {
      if (page.rows[row].empty()) continue;
      EXPECT_EQ(padded(page.rows[row]), info.rows[row + 1]) << page.number << " row " << row + 1;
    }
  }
  EXPECT_EQ(4u, pemu_mpeg2_teletext_page_count(decoder));
  uint32_t hours = 0, minutes = 99, seconds = 99;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_clock(decoder, &hours, &minutes, &seconds));
  EXPECT_EQ(9u, hours);
  EXPECT_EQ(0, pemu_mpeg2_teletext_destroy(decoder));
}
