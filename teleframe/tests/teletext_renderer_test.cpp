// Rendering stored pages into pictures, refreshing them, counting their
// references, and dumping them as BMP files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../src/glyphs.h"
#include "teleframe/pemu_teletext.h"
#include "png_file.h"
#include "teletext_encoder.h"
#include "zemta/pemu_file.h"
#include "zemta/pemu_runtime.h"
#include "zemta_test/fault_injection.h"

using namespace teletext_test;
using teleframe::GlyphBitmap;

namespace {

// Pixels in one picture line, which pixel() uses as its stride. The dump test expects 1558, which
// is 41 cells of 38 pixels: 40 characters and one extra column on the right.
constexpr int kWidth = PEMU_TELETEXT_PICTURE_WIDTH;
// Pixels are 0x00RRGGBB words. In a little-endian dump red is therefore the bytes 00 00 FF 00.
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0, kRed = 0xFF0000, kGreen = 0x00FF00,
                   kBlue = 0x0000FF;

// The decoder's time in these tests. It moves only when a test adds to it, so the age of a picture
// is exact. It is a global that outlives each test, which is why SetUp() puts it back to 1000.
uint32_t fake_seconds = 1000;
uint32_t fake_clock(void *) { return fake_seconds; }

// The cast to uint8_t comes first because char may be signed: a character above 0x7F would
// otherwise widen to a huge code point.
const GlyphBitmap &glyph(char character) {
  return teleframe::font_glyph(static_cast<uint8_t>(character));
}

// There is no range check, so x and y must lie inside the picture. The row is widened to size_t
// before it is multiplied.
uint32_t pixel(const pemu_teletext_picture *picture, int x, int y) {
  return picture->pixels[static_cast<size_t>(y) * kWidth + x];
}

// True when the cell shows the glyph in these colours, scaled by sx and sy.
bool cell_shows(const pemu_teletext_picture *picture, int row, int column, const GlyphBitmap &g,
                uint32_t foreground, uint32_t background, int sx = 1, int sy = 1) {
  for (int y = 0; y < 49 * sy; ++y)
    for (int x = 0; x < 38 * sx; ++x) {
      // Bit 0 of a glyph row is its leftmost pixel, so columns count up from the low bit.
      bool ink = (g.rows[y / sy] >> (x / sx)) & 1;
      if (pixel(picture, column * 38 + x, row * 49 + y) != (ink ? foreground : background))
        return false;
    }
  return true;
}

// The foreground is a colour that no test here expects, so a set bit in the blank glyph would fail
// the comparison instead of passing unseen.
bool cell_is_filled(const pemu_teletext_picture *picture, int row, int column, uint32_t colour) {
  return cell_shows(picture, row, column, teleframe::blank_glyph(), 0x123456, colour);
}

// mkdir makes one level at a time, so the root comes before the folder in it. The results are
// ignored because both usually exist already; a directory that could not be made shows up at the
// chdir in TeletextDump::SetUp(). A root from the environment should be an absolute path, because
// read_file() uses the result after the working directory has changed.
std::string test_directory() {
  const char *root = std::getenv("ZEMTA_TEST_TMP");
  std::string directory = std::string(root ? root : "/tmp") + "/teleframe";
  mkdir(root ? root : "/tmp", 0777);
  mkdir(directory.c_str(), 0777);
  return directory;
}

// Gives each test its own decoder and packet builder. A test queues packets in stream_, feed()
// hands them to the decoder, and the picture calls then read what was stored. Two clocks are in
// play: fake_seconds decides how old a picture is, while send_clock() sets the digits shown in the
// header.
class TeletextRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, pemu_mpeg2_teletext_init(&decoder_, 1));
    fake_seconds = 1000;
    ASSERT_EQ(0, pemu_mpeg2_teletext_set_time_source(decoder_, fake_clock, nullptr));
  }
  void TearDown() override { EXPECT_EQ(0, pemu_mpeg2_teletext_destroy(decoder_)); }

  // A failed ASSERT in here leaves only this helper; the calling test runs on and fails at its own
  // checks.
  void feed(Stream &stream) {
    Bytes ts = stream.take_ts();
    ASSERT_EQ(0, pemu_mpeg2_teletext_handle_ts_packet(decoder_, ts.data(),
                                                      static_cast<uint32_t>(ts.size())));
  }

  // Page 100 with colours, double height, mosaics and double width.
  void send_page100(const std::string &first_row = "Hello teletext") {
    // Each control code fills a cell of its own, which gives the columns the tests look at. In row
    // 2, 0x01 is in column 0, "Red" in 1 to 3, 0x1D in 4, 0x04 in 5 and "Blue" from 6. In row 5
    // the mosaics are in columns 1, 3 and 4, with 0x1A between the first two. The header of page
    // 150 at the end closes page 100; without it the last page would still be open.
    stream_.header(100, 0, "100 ZEMTA TEXT Mo 14.12.26 12:34")
        .row(1, 1, first_row)
        .raw_row(1, 2, {0x01, 'R', 'e', 'd', 0x1D, 0x04, 'B', 'l', 'u', 'e'})
        .raw_row(1, 3, {0x0D, 'B', 'i', 'g'})
        .row(1, 4, "hidden under big")
        .raw_row(1, 5, {0x12, 0x7F, 0x1A, 0x7F, 0x35})
        .raw_row(1, 6, double_width_row())
        .raw_row(1, 23, {0x0D, 'L', 'o', 'w'})
        .header(150, 0, "end");
    feed(stream_);
  }

  // Double width from column 0, normal again from column 3; double width
  // again from 39, so that the 'X' in column 39 has no room.
  static Bytes double_width_row() {
    // 'W' in column 1 is drawn over columns 1 and 2, so the space in column 2 only holds the place
    // of its right half. The list has five bytes, so the row must grow to 40 before columns 38 and
    // 39 are set.
    Bytes row = {0x0E, 'W', ' ', 0x0C, 'n'};
    row.resize(40, ' ');
    row[38] = 0x0E;
    row[39] = 'X';
    return row;
  }

  // Sends the time as packet 8/30. The header shows the time of the latest such packet, so the
  // tests can tell refreshes apart by the last digit of the seconds in cell 39.
  void send_clock(int hours, int minutes, int seconds) {
    stream_.unit(data_unit(8, 30, packet830_data(hours, minutes, seconds, 0)));
    feed(stream_);
  }

  pemu_mpeg2_teletext *decoder_ = nullptr;
  Stream stream_;
};

TEST_F(TeletextRenderer, DrawsTextColoursAndBackgrounds) {
  send_page100();
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &picture));
  ASSERT_NE(nullptr, picture);
  EXPECT_EQ(PEMU_TELETEXT_PICTURE_WIDTH, picture->width);
  EXPECT_EQ(PEMU_TELETEXT_PICTURE_HEIGHT, picture->height);
  EXPECT_EQ(picture, picture->self);
  // The one reference belongs to the caller, so each picture obtained here needs exactly one
  // release.
  EXPECT_EQ(1, picture->reference_count);

  EXPECT_TRUE(cell_shows(picture, 1, 0, glyph('H'), kWhite, kBlack));
  EXPECT_TRUE(cell_shows(picture, 1, 4, glyph('o'), kWhite, kBlack));
  EXPECT_TRUE(cell_shows(picture, 2, 1, glyph('R'), kRed, kBlack));
  // Column 4 is the cell of the 0x1D code itself. The blue of 0x04 in column 5, by contrast,
  // starts with the 'B' in column 6.
  EXPECT_TRUE(cell_is_filled(picture, 2, 4, kRed)) << "new background takes effect at once";
  EXPECT_TRUE(cell_shows(picture, 2, 6, glyph('B'), kBlue, kRed));
  EXPECT_TRUE(cell_is_filled(picture, 2, 20, kRed)) << "the background runs to the end of the row";
  EXPECT_TRUE(cell_is_filled(picture, 1, 40, kBlack)) << "column 40 stays black";

  // One glyph pixel by its coordinates: the left stem of the 'H'.
  int stem_y = 49 + 25;
  // Searches row 25 of the glyph, about half way down, for its first ink from the left. This
  // checks pixel() and the bit order without going through cell_shows().
  int stem_x = 0;
  while (stem_x < 38 && !((glyph('H').rows[25] >> stem_x) & 1)) ++stem_x;
  // If that glyph row had no ink the search would stop at 38, and the next check would look at the
  // neighbouring cell.
  ASSERT_LT(stem_x, 38);
  EXPECT_EQ(kWhite, pixel(picture, stem_x, stem_y));
  EXPECT_EQ(kBlack, pixel(picture, 0, stem_y));
  pemu_mpeg2_teletext_picture_release(picture);
}

TEST_F(TeletextRenderer, DoubleHeightCoversTheRowBelow) {
  send_page100();
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &picture));
  // 0x0D fills column 0, so "Big" stands in columns 1 to 3, each letter 98 lines high across rows
  // 3 and 4.
  EXPECT_TRUE(cell_shows(picture, 3, 1, glyph('B'), kWhite, kBlack, 1, 2));
  EXPECT_TRUE(cell_shows(picture, 3, 3, glyph('g'), kWhite, kBlack, 1, 2));
  // Starts at column 4 because columns 1 to 3 of row 4 carry the lower halves of "Big". The 16
  // characters sent for row 4 would reach column 15 if they were drawn.
  for (int column = 4; column < 40; ++column)
    EXPECT_TRUE(cell_is_filled(picture, 4, column, kBlack))
        << "row 4 text shows in column " << column;
  // Row 23 in double height ends exactly at the picture's last row.
  EXPECT_TRUE(cell_shows(picture, 23, 1, glyph('L'), kWhite, kBlack, 1, 2));
  pemu_mpeg2_teletext_picture_release(picture);
}

TEST_F(TeletextRenderer, MosaicsAreContiguousOrSeparated) {
  send_page100();
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &picture));
  // The first 0x7F comes before the 0x1A in column 2 and is contiguous, so its blocks leave no
  // background at all. The same code in column 3 comes after it and is separated.
  EXPECT_TRUE(cell_is_filled(picture, 5, 1, kGreen)) << "all six blocks, contiguous";
  EXPECT_TRUE(cell_shows(picture, 5, 3, teleframe::mosaic_glyph(0x7F, true), kGreen, kBlack));
  EXPECT_EQ(kBlack, pixel(picture, 3 * 38, 5 * 49)) << "separated blocks leave a gap";
  EXPECT_EQ(kGreen, pixel(picture, 3 * 38 + 10, 5 * 49 + 2));
  // 0x35: blocks top-left, mid-left, bottom-left.
  EXPECT_TRUE(cell_shows(picture, 5, 4, teleframe::mosaic_glyph(0x35, true), kGreen, kBlack));
  EXPECT_EQ(kBlack, pixel(picture, 4 * 38 + 30, 5 * 49 + 2)) << "top-right block is not set";
  pemu_mpeg2_teletext_picture_release(picture);
}

TEST_F(TeletextRenderer, DoubleWidthInTheLastColumnIsNotDrawn) {
  send_page100();
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &picture));
  EXPECT_TRUE(cell_shows(picture, 6, 1, glyph('W'), kWhite, kBlack, 2, 1));
  EXPECT_TRUE(cell_shows(picture, 6, 4, glyph('n'), kWhite, kBlack)) << "normal size again";
  // At double width the 'X' would need columns 39 and 40, but a row ends at 39. The cell stays
  // black: the letter is neither cut in half nor drawn at normal size.
  EXPECT_TRUE(cell_is_filled(picture, 6, 39, kBlack));
  EXPECT_TRUE(cell_is_filled(picture, 6, 40, kBlack));
  pemu_mpeg2_teletext_picture_release(picture);
}

TEST_F(TeletextRenderer, HeaderShowsTheClockOfPacket830) {
  send_page100();
  send_clock(12, 34, 56);
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &picture));
  const char *clock = "12:34:56";
  // Eight characters fill cells 32 to 39, so the units of the seconds are in cell 39. The seconds
  // can only come from the packet, since the header text sent with the page ends in "12:34".
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(cell_shows(picture, 0, 32 + i, glyph(clock[i]), kWhite, kBlack)) << i;
  EXPECT_TRUE(cell_shows(picture, 0, 1, glyph('1'), kWhite, kBlack)) << "header text from cell 1";
  // 'Z' has index 4 in the header text sent, so cell 9 means that this text starts at cell 5,
  // after the page number in cells 1 to 3.
  EXPECT_TRUE(cell_shows(picture, 0, 9, glyph('Z'), kWhite, kBlack));
  // With the text starting at cell 5, cell 29 would hold index 24, a digit of the date. It is
  // black because the text is cut off before the clock.
  EXPECT_TRUE(cell_is_filled(picture, 0, 29, kBlack)) << "cells 28 to 31 are blank";
  pemu_mpeg2_teletext_picture_release(picture);
}

TEST_F(TeletextRenderer, AbsentPageIsBlackWithItsNumberInTheHeader) {
  send_page100();
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 300, 0, &picture));
  EXPECT_TRUE(cell_shows(picture, 0, 1, glyph('3'), kWhite, kBlack));
  EXPECT_TRUE(cell_shows(picture, 0, 2, glyph('0'), kWhite, kBlack));
  EXPECT_TRUE(cell_shows(picture, 0, 3, glyph('0'), kWhite, kBlack));
  EXPECT_TRUE(cell_shows(picture, 0, 5, glyph('1'), kWhite, kBlack)) << "last page received: 100";
  for (size_t i = static_cast<size_t>(49) * kWidth; i < static_cast<size_t>(kWidth) * 1225; ++i)
    ASSERT_EQ(0u, picture->pixels[i]) << "pixel " << i;
  uint32_t page = 0, subpage = 0;
  // Asking for a page also makes it the current one, even when it has not been received.
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_current(decoder_, &page, &subpage));
  EXPECT_EQ(300u, page);
  pemu_mpeg2_teletext_picture_release(picture);
}

TEST_F(TeletextRenderer, NationalSubsetsAndCyrillicComeFromTheHeaderAndPacket28) {
  // Each header closes the page before it, so packet 28, sent after the header of 101, belongs to
  // that page and leaves the German page 100 alone. On page 101 the same 7-bit codes give
  // Cyrillic: 'A' becomes U+0410, 'B' U+0411 and 'a' U+0430.
  stream_.header(100, 0, "100", national_control(1)).raw_row(1, 1, {'[', '}', '~'});
  stream_.header(101, 0, "101", national_control(4)).unit(data_unit(1, 28, packet28_data(4, 4)));
  stream_.raw_row(1, 1, {'A', 'B', 'a'}).header(150, 0, "end");
  feed(stream_);
  pemu_teletext_picture *german = nullptr, *russian = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &german));
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 101, 0, &russian));
  // glyph() takes a char, which cannot carry code points such as 0x0410.
  auto code_point = [](uint32_t value) -> const GlyphBitmap & {
    return teleframe::font_glyph(value);
  };
  EXPECT_TRUE(cell_shows(german, 1, 0, code_point(0x00C4), kWhite, kBlack)) << "[ is A umlaut";
  EXPECT_TRUE(cell_shows(german, 1, 1, code_point(0x00FC), kWhite, kBlack)) << "} is u umlaut";
  EXPECT_TRUE(cell_shows(german, 1, 2, code_point(0x00DF), kWhite, kBlack)) << "~ is sharp s";
  EXPECT_TRUE(cell_shows(russian, 1, 0, code_point(0x0410), kWhite, kBlack));
  EXPECT_TRUE(cell_shows(russian, 1, 1, code_point(0x0411), kWhite, kBlack));
  EXPECT_TRUE(cell_shows(russian, 1, 2, code_point(0x0430), kWhite, kBlack));
  pemu_mpeg2_teletext_picture_release(german);
  pemu_mpeg2_teletext_picture_release(russian);
}

TEST_F(TeletextRenderer, BoxConcealHoldAndBackgroundBelowDoubleHeight) {
  // Columns behind the checks: in row 2, 0x18 is in column 0, "secret" in 1 to 6 and 0x07 in 7. In
  // row 3 the mosaics are in columns 1 and 4, hold (0x1E) in 2, green in 3, release (0x1F) in 5
  // and the next colour in 6. In row 5 the blue background starts with 0x1D in column 1, so column
  // 0 stays black there and in row 6 below.
  stream_.header(102, 0, "102")
      .raw_row(1, 1, {0x0B, 0x0B, 'S', 'u', 'b', 0x0A, 0x0A})
      .raw_row(1, 2, {0x18, 's', 'e', 'c', 'r', 'e', 't', 0x07, 'o', 'k'})
      .raw_row(1, 3, {0x11, 0x7F, 0x1E, 0x12, 0x7F, 0x1F, 0x13})
      .raw_row(1, 5, {0x04, 0x1D, 0x0D, 0x07, 'X'})
      .row(1, 6, "not shown")
      .header(150, 0, "end");
  feed(stream_);
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 102, 0, &picture));
  EXPECT_TRUE(cell_shows(picture, 1, 2, glyph('S'), kWhite, kBlack)) << "boxed text is drawn";
  EXPECT_TRUE(cell_is_filled(picture, 2, 1, kBlack)) << "concealed";
  EXPECT_TRUE(cell_shows(picture, 2, 8, glyph('o'), kWhite, kBlack)) << "a colour ends conceal";
  // Hold: the control cells show the last mosaic, in the colour that holds
  // at them (the green of 0x12 starts after its cell).
  EXPECT_TRUE(cell_is_filled(picture, 3, 2, kRed));
  // Column 3 holds the 0x12 code. Without hold a control cell shows only background, so the red
  // must be the repeated mosaic from column 1.
  EXPECT_TRUE(cell_is_filled(picture, 3, 3, kRed));
  EXPECT_TRUE(cell_is_filled(picture, 3, 4, kGreen));
  EXPECT_TRUE(cell_is_filled(picture, 3, 5, kGreen)) << "release takes effect after its cell";
  EXPECT_TRUE(cell_is_filled(picture, 3, 6, kBlack));
  // Under a double-height row the cells keep the background above them.
  EXPECT_TRUE(cell_shows(picture, 5, 4, glyph('X'), kWhite, kBlue, 1, 2));
  EXPECT_TRUE(cell_is_filled(picture, 6, 20, kBlue));
  EXPECT_TRUE(cell_is_filled(picture, 6, 0, kBlack)) << "left of the new background";
  pemu_mpeg2_teletext_picture_release(picture);
}

TEST(TeletextGlyphs, EveryCharacterOfEverySetHasAGlyph) {
  for (int set = 0; set < teleframe::kG0SetCount; ++set) {
    // The check compares addresses, not bitmaps: a table entry that points at the shared blank
    // glyph counts as missing. It starts at 0x21 because 0x20 is the space, which is rightly
    // blank.
    const GlyphBitmap *const *table = teleframe::g0_glyphs(static_cast<teleframe::G0Set>(set));
    for (int code = 0x21; code < 0x80; ++code)
      EXPECT_NE(&teleframe::blank_glyph(), table[code]) << "set " << set << " code " << code;
  }
}

// ---- Refresh and reference counting --------------------------------------------

TEST_F(TeletextRenderer, RefreshKeepsThePictureForElevenSecondsThenMakesANewOne) {
  send_page100();
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &picture));
  // The structure and its pixel buffer are remembered separately, so that the check after five
  // seconds would also notice a new buffer behind the same structure.
  pemu_teletext_picture *first = picture;
  uint32_t *first_pixels = first->pixels;

  fake_seconds += 5;
  send_clock(9, 8, 7);
  // The picture argument goes both ways: the call takes the caller's picture and either refreshes
  // it in place or drops the caller's reference and stores another one.
  ASSERT_EQ(0, pemu_mpeg2_teletext_update_page(decoder_, 100, 0, &picture));
  EXPECT_EQ(first, picture);
  EXPECT_EQ(first_pixels, picture->pixels);
  EXPECT_TRUE(cell_shows(picture, 0, 39, glyph('7'), kWhite, kBlack)) << "the clock was redrawn";

  // A client holds the picture while the refresh after 12 s renders anew.
  pemu_mpeg2_teletext_picture_retain(first);
  // 5 + 7 = 12 seconds since the picture was rendered, past the limit of eleven. The retain above
  // raised the count to 2 and the update takes one away. Without that retain, first could not be
  // read after this call.
  fake_seconds += 7;
  ASSERT_EQ(0, pemu_mpeg2_teletext_update_page(decoder_, 100, 0, &picture));
  EXPECT_NE(first, picture);
  EXPECT_EQ(1, first->reference_count) << "only the client's reference is left";
  EXPECT_TRUE(cell_shows(first, 1, 0, glyph('H'), kWhite, kBlack)) << "the held picture is intact";
  // Giving up the last reference returns 1. The picture must not be read after that.
  EXPECT_EQ(1, pemu_mpeg2_teletext_picture_release(first));
  EXPECT_TRUE(cell_shows(picture, 1, 0, glyph('H'), kWhite, kBlack));
  EXPECT_EQ(1, pemu_mpeg2_teletext_picture_release(picture));
}

TEST_F(TeletextRenderer, HeaderOfAPictureSomeoneHoldsIsRefreshedInACopy) {
  send_page100();
  send_clock(10, 0, 1);
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &picture));
  pemu_teletext_picture *delivered = picture;
  pemu_mpeg2_teletext_picture_retain(delivered);  // the client's reference
  // One second is far below the eleven-second limit, so a different picture can only be due to the
  // second reference. The client may still be reading the pixels, so the new clock must not be
  // drawn into them.
  fake_seconds += 1;
  send_clock(10, 0, 2);
  ASSERT_EQ(0, pemu_mpeg2_teletext_update_page(decoder_, 100, 0, &picture));
  EXPECT_NE(delivered, picture);
  EXPECT_EQ(1, delivered->reference_count);
  EXPECT_TRUE(cell_shows(delivered, 0, 39, glyph('1'), kWhite, kBlack)) << "left as delivered";
  EXPECT_TRUE(cell_shows(picture, 0, 39, glyph('2'), kWhite, kBlack));
  EXPECT_TRUE(cell_shows(picture, 1, 0, glyph('H'), kWhite, kBlack)) << "the page came along";
  pemu_mpeg2_teletext_picture_release(delivered);

  // Held by the caller alone, the next refresh stays in place.
  pemu_teletext_picture *only = picture;
  // The copy from the last update has a single reference, so nobody else can see the change and no
  // new picture is needed.
  ASSERT_EQ(0, pemu_mpeg2_teletext_update_page(decoder_, 100, 0, &picture));
  EXPECT_EQ(only, picture);
  pemu_mpeg2_teletext_picture_release(picture);
}

// As a player runs: the client holds each picture until the next one came.
// Released pictures come back for later refreshes; whatever they showed
// before, each refresh shows exactly what a full render shows.
TEST_F(TeletextRenderer, RecycledPicturesShowWhatAFullRenderShows) {
  send_page100();
  send_clock(10, 0, 0);
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &picture));
  pemu_teletext_picture *held = nullptr;
  // Holds addresses only. Some of these pictures have been released by the end, so the pointers
  // are counted and never followed.
  std::set<pemu_teletext_picture *> seen;
  // The steps put a recycled picture through the cases where old content could show: a changed
  // copy of the same page, a switch to an absent page, and the way back.
  const struct {
    const char *step;
    uint32_t page;
    const char *new_copy;  // a new copy of page 100 first, or null
  } steps[] = {{"tick", 100, nullptr},     {"tick", 100, nullptr},         {"tick", 100, nullptr},
               {"new copy", 100, "Changed"}, {"tick", 100, nullptr},       {"absent page", 300, nullptr},
               {"tick", 300, nullptr},     {"back to 100", 100, nullptr}, {"tick", 100, nullptr}};
  int second = 0;
  for (const auto &step : steps) {
    SCOPED_TRACE(step.step);
    if (step.new_copy) send_page100(step.new_copy);
    send_clock(10, 0, ++second);
    fake_seconds += 1;
    // The order matters. With two references the update has to write to another picture, and once
    // it drops the caller's reference, held owns the one that is left. The older held picture is
    // released before the update, so it is free to be used again.
    pemu_mpeg2_teletext_picture_retain(picture);  // delivered to the client
    if (held) pemu_mpeg2_teletext_picture_release(held);
    held = picture;
    ASSERT_EQ(0, pemu_mpeg2_teletext_update_page(decoder_, step.page, 0, &picture));
    seen.insert(picture);
    pemu_teletext_picture *full = nullptr;
    // The full render serves as the expected result. Neither clock may move between the update and
    // this call, or the headers could differ.
    ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, step.page, 0, &full));
    ASSERT_EQ(0, std::memcmp(full->pixels, picture->pixels,
                             size_t{PEMU_TELETEXT_PICTURE_WIDTH} * PEMU_TELETEXT_PICTURE_HEIGHT * 4));
    EXPECT_TRUE(cell_shows(picture, 0, 39, glyph(static_cast<char>('0' + second % 10)), kWhite, kBlack));
    pemu_mpeg2_teletext_picture_release(full);
  }
  // Nine updates run, but few pictures are alive at once: the current one, the held one and the
  // full render for comparison.
  EXPECT_LE(seen.size(), 4u) << "released pictures are used again";
  pemu_mpeg2_teletext_picture_release(held);
  pemu_mpeg2_teletext_picture_release(picture);
}

// Released pictures are shared by every decoder: one recycled from another
// channel's page of the same number keeps none of that channel's page.
TEST_F(TeletextRenderer, APictureRecycledFromAnotherChannelShowsThisChannelsPage) {
  send_page100("This channel");
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &picture));

  pemu_mpeg2_teletext *other = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_init(&other, 1));
  Stream other_stream;
  other_stream.header(100, 0, "100 OTHER TEXT").row(1, 1, "Other channel").header(150, 0, "end");
  Bytes ts = other_stream.take_ts();
  ASSERT_EQ(0, pemu_mpeg2_teletext_handle_ts_packet(other, ts.data(), static_cast<uint32_t>(ts.size())));
  pemu_teletext_picture *theirs = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(other, 100, 0, &theirs));
  // This must come before the update below, so that a picture showing the other channel's page 100
  // is waiting to be used again.
  pemu_mpeg2_teletext_picture_release(theirs);  // back to the shared pictures
  EXPECT_EQ(0, pemu_mpeg2_teletext_destroy(other));

  // The second reference rules out a refresh in place, so the update has to take another picture,
  // which may be the one just released.
  pemu_mpeg2_teletext_picture_retain(picture);  // delivered to the client
  pemu_teletext_picture *held = picture;
  ASSERT_EQ(0, pemu_mpeg2_teletext_update_page(decoder_, 100, 0, &picture));
  pemu_teletext_picture *full = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &full));
  EXPECT_EQ(0, std::memcmp(full->pixels, picture->pixels,
                           size_t{PEMU_TELETEXT_PICTURE_WIDTH} * PEMU_TELETEXT_PICTURE_HEIGHT * 4));
  pemu_mpeg2_teletext_picture_release(full);
  pemu_mpeg2_teletext_picture_release(held);
  pemu_mpeg2_teletext_picture_release(picture);
}

TEST_F(TeletextRenderer, NewCopyOfThePageIsRenderedAtOnce) {
  send_page100("first copy");
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &picture));
  pemu_teletext_picture *first = picture;
  // Keeps the first picture readable after the update, for the check that its text is unchanged.
  pemu_mpeg2_teletext_picture_retain(first);
  send_page100("Second copy");
  // Too short for the age limit, so the new picture must come from the new copy. The copies differ
  // in their first letter, 'f' and 'S', so cell 0 of row 1 tells them apart.
  fake_seconds += 1;
  ASSERT_EQ(0, pemu_mpeg2_teletext_update_page(decoder_, 100, 0, &picture));
  EXPECT_NE(first, picture);
  EXPECT_TRUE(cell_shows(picture, 1, 0, glyph('S'), kWhite, kBlack));
  EXPECT_TRUE(cell_shows(first, 1, 0, glyph('f'), kWhite, kBlack));
  pemu_mpeg2_teletext_picture_release(first);
  pemu_mpeg2_teletext_picture_release(picture);
}

TEST_F(TeletextRenderer, AbsentPageIsRefreshedNotRedrawnUntilItArrives) {
  pemu_teletext_picture *picture = nullptr;
  // With a null picture the update makes a first one, so no get_page call is needed beforehand.
  ASSERT_EQ(0, pemu_mpeg2_teletext_update_page(decoder_, 100, 0, &picture));
  ASSERT_NE(nullptr, picture);
  pemu_teletext_picture *absent = picture;
  // Thirty ticks of one second go well past the eleven-second limit, which would replace the
  // picture of a page that had been received.
  for (int tick = 0; tick < 30; ++tick) {
    fake_seconds += 1;
    ASSERT_EQ(0, pemu_mpeg2_teletext_update_page(decoder_, 100, 0, &picture));
    ASSERT_EQ(absent, picture) << "tick " << tick;
  }
  send_clock(1, 2, 3);
  ASSERT_EQ(0, pemu_mpeg2_teletext_update_page(decoder_, 100, 0, &picture));
  EXPECT_TRUE(cell_shows(picture, 0, 39, glyph('3'), kWhite, kBlack));

  send_page100();
  ASSERT_EQ(0, pemu_mpeg2_teletext_update_page(decoder_, 100, 0, &picture));
  EXPECT_NE(absent, picture);
  EXPECT_TRUE(cell_shows(picture, 1, 0, glyph('H'), kWhite, kBlack));
  pemu_mpeg2_teletext_picture_release(picture);
}

TEST_F(TeletextRenderer, ReferencesAreCountedAcrossThreads) {
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &picture));
  // One reference from get_page and four more make 5. Each thread releases one, so 5 - 4 = 1 must
  // be left; a lost decrement would leave more.
  for (int i = 0; i < 4; ++i) pemu_mpeg2_teletext_picture_retain(picture);
  std::vector<pemu_thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.push_back(pemu_thread_create(
        [](void *argument) -> uint32_t {
          return static_cast<uint32_t>(
              pemu_mpeg2_teletext_picture_release(static_cast<pemu_teletext_picture *>(argument)));
        },
        picture));
  // All threads must have finished before the count is read, or the result would depend on timing.
  for (pemu_thread &thread : threads) pemu_thread_join(&thread);
  EXPECT_EQ(1, picture->reference_count);
  EXPECT_EQ(1, pemu_mpeg2_teletext_picture_release(picture));
}

// ---- BMP dump ------------------------------------------------------------------

uint32_t read32(const std::string &bytes, size_t at) {
  // Builds the value byte by byte, lowest first, as BMP stores it, whatever the byte order or
  // alignment of the host. The casts to uint8_t stop a negative char from filling the upper bits.
  // The caller must make sure that at + 3 is inside the string.
  return uint32_t{static_cast<uint8_t>(bytes[at])} |
         uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 8 |
         uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 16 |
         uint32_t{static_cast<uint8_t>(bytes[at + 3])} << 24;
}

// Runs each dump test inside the test directory, because the dump function gets relative names and
// writes below the current directory.
class TeletextDump : public TeletextRenderer {
 protected:
  void SetUp() override {
    TeletextRenderer::SetUp();
    ASSERT_NE(nullptr, getcwd(previous_, sizeof previous_));
    directory_ = test_directory();
    ASSERT_EQ(0, chdir(directory_.c_str()));
  }
  void TearDown() override {
    // The working directory belongs to the whole process, so leaving it changed would affect every
    // later test in this program.
    ASSERT_EQ(0, chdir(previous_));
    TeletextRenderer::TearDown();
  }
  std::string read_file(const std::string &name) {
    // A file that cannot be opened gives an empty string, which then fails the size check in the
    // test.
    std::ifstream in(directory_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  char previous_[4096];
  std::string directory_;
};

TEST_F(TeletextDump, Page100IsWrittenAsATopDownBmp) {
  send_page100();
  send_clock(12, 34, 56);
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 100, 0, &picture));
  ASSERT_EQ(0, _print_bitmap_to_file(picture, "page100"));
  std::string bmp = read_file("page100.bmp");
  // 1558 * 1225 pixels of 4 bytes are 7634200, plus 54 bytes of headers. This is an ASSERT because
  // the reads and the memcmp below rely on the full length.
  ASSERT_EQ(7634254u, bmp.size());
  EXPECT_EQ('B', bmp[0]);
  EXPECT_EQ('M', bmp[1]);
  EXPECT_EQ(7634254u, read32(bmp, 2));
  EXPECT_EQ(0u, read32(bmp, 6));
  // The pixels start after the 14-byte file header and the 40-byte info header.
  EXPECT_EQ(54u, read32(bmp, 10));
  EXPECT_EQ(40u, read32(bmp, 14));
  EXPECT_EQ(1558u, read32(bmp, 18));
  // A negative height means that the top line comes first. The pixel data is then in the same
  // order as in the picture, and one memcmp covers it all.
  EXPECT_EQ(static_cast<uint32_t>(-1225), read32(bmp, 22));
  // Two 16-bit fields read as one word: the planes in the low half, 0x0020 = 32 bits per pixel in
  // the high half.
  EXPECT_EQ(0x00200001u, read32(bmp, 26)) << "1 plane, 32 bits";
  EXPECT_EQ(0u, read32(bmp, 30));
  EXPECT_EQ(7634200u, read32(bmp, 34));
  EXPECT_EQ(2835u, read32(bmp, 38));
  EXPECT_EQ(2835u, read32(bmp, 42));
  EXPECT_EQ(0u, read32(bmp, 46));
  EXPECT_EQ(0u, read32(bmp, 50));
  EXPECT_EQ(0, std::memcmp(bmp.data() + 54, picture->pixels, 7634200));
  // Red of row 2 in memory order blue, green, red, 0.
  size_t red_at = 54 + (static_cast<size_t>(2 * 49) * 1558 + 4 * 38) * 4;
  // The length 4 is needed because the literal begins with a zero byte and would otherwise make an
  // empty string. The offset is (98 * 1558 + 152) * 4 + 54 = 611398, the first pixel of the red
  // cell in row 2, column 4.
  EXPECT_EQ(std::string("\x00\x00\xFF\x00", 4), bmp.substr(red_at, 4));

  // For a person to look at: the same picture as PNG in the build tree,
  // made by ImageMagick when it is there, else written here.
  if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0)
    EXPECT_EQ(0, std::system("convert page100.bmp page100.png"));
  else
    EXPECT_TRUE(write_png("page100.png", picture->pixels, picture->width, picture->height));
  struct stat info;
  // The relative name works because SetUp() moved into the directory where the picture was
  // written.
  ASSERT_EQ(0, stat("page100.png", &info));
  EXPECT_GT(info.st_size, 1000);
  std::printf("page 100 for a person to look at: %s/page100.png\n", directory_.c_str());
  pemu_mpeg2_teletext_picture_release(picture);
}

TEST_F(TeletextDump, NamesWithFoldersAndOddCharactersAreRepaired) {
  pemu_teletext_picture *picture = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_get_page(decoder_, 300, 0, &picture));
  // The folder in the name is kept, the '*' becomes '_' and ".bmp" is added.
  ASSERT_EQ(0, _print_bitmap_to_file(picture, "dumps/absent*300"));
  std::string bmp = read_file("dumps/absent_300.bmp");
  EXPECT_EQ(7634254u, bmp.size());
  EXPECT_EQ(2, _print_bitmap_to_file(nullptr, "x"));
  EXPECT_EQ(2, _print_bitmap_to_file(picture, nullptr));
  // The name alone is 251 characters, 255 with ".bmp". It is refused with the same code as a null
  // picture or a null name.
  EXPECT_EQ(2, _print_bitmap_to_file(picture, std::string(251, 'n').c_str()));
  // Set up only now because it hits the next write; any earlier and it would have spoilt the good
  // dump above.
  pemu_file_fail_next_write(ENOSPC, 1000);
  EXPECT_EQ(46, _print_bitmap_to_file(picture, "full")) << "a full disk is reported";
  pemu_mpeg2_teletext_picture_release(picture);
}

}  // namespace
