/*
 * Checks the SDP reader by loading small texts and comparing what each getter returns for the line
 * the document currently stands on. A document starts before its first line, so the line-level
 * tests call pemu_sdp_descriptor_next before the getters, while the media info queries search the
 * whole text themselves and leave the document before the first line again. Tables of one-line or
 * whole-session texts cover the accepted forms and the refusals. Results are compared as plain
 * numbers: 0 is success, and the other values tell the kinds of failure apart.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "zemta/pemu_runtime.h"
#include "zemta/pemu_sdp.h"

namespace {

// Keeps the text and the document that was loaded from it together, so the text outlives every use
// a test makes of the document.
class Sdp {
 public:
  // The load takes its pointer from the member text_, because the parameter has been moved from by
  // then. A failed load is reported with EXPECT, since the fatal ASSERT macros cannot be used in a
  // constructor.
  explicit Sdp(std::string text) : text_(std::move(text)) {
    EXPECT_EQ(0, pemu_sdp_load_string(&doc_, text_.data(), text_.size()));
  }
  pemu_sdp_document *doc() { return &doc_; }
  // Moves to the first line of the given type letter.
  bool go_to(char letter) {
    while (pemu_sdp_descriptor_next(&doc_) == 0) {
      if (*doc_.line == letter) return true;
    }
    return false;
  }

 private:
  std::string text_;
  pemu_sdp_document doc_{};
};

struct MediaInfo {
  int result;
  std::string address;
  std::string port;
  uint32_t value;
};

// Runs one query on a fresh document. The buffers start as "junk" and the number as 99, so an
// empty text or a 0 in the result proves that the query wrote it, on failure too. A control query
// takes the control string through the same pointer argument that returns the number for other
// kinds, so its value stays 99.
MediaInfo media_info(const std::string &text, uint32_t kind, const char *control = nullptr) {
  Sdp sdp(text);
  char address[64] = "junk";
  char port[16] = "junk";
  uint32_t number = 99;
  void *value = kind == PEMU_SDP_STREAM_CONTROL ? const_cast<char *>(control) : static_cast<void *>(&number);
  MediaInfo info;
  info.result = pemu_sdp_get_media_info(sdp.doc(), kind, address, sizeof address, port, sizeof port, value);
  info.address = address;
  info.port = port;
  info.value = number;
  EXPECT_EQ(nullptr, sdp.doc()->line);  // left before the first line
  return info;
}

const char kFlute[] =
    "v=0\r\n"
    "o=operator 3355 1 IN IP4 10.0.0.1\r\n"
    "s=ESG\r\n"
    "t=0 0\r\n"
    "m=application 4000 FLUTE/UDP 0\r\n"
    "c=IN IP4 224.1.2.3/1\r\n"
    "a=flute-tsi:7\r\n";

// Steps over 18 lines that end in either CRLF or a bare LF. Type 15 is the catch-all: k=, the
// unknown q=, the blank line and "last=1", whose part before the equals sign is longer than one
// letter, all report it.
TEST(SdpReader, LineTypesAndBothLineEnds) {
  const std::string text = "v=0\r\no=a 1 2 IN IP4 h\ns=x\r\ni=\nu=\ne=\np=\nc=IN IP4 h\nb=AS:1\nz=0 0\nk=clear:x\n"
                           "a=x\nt=0 0\nr=1 1 0\nm=audio 1 RTP/AVP 0\nq=?\n\nlast=1";
  Sdp sdp(text);
  std::vector<uint32_t> types;
  while (pemu_sdp_descriptor_next(sdp.doc()) == 0) types.push_back(sdp.doc()->line_type);
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 11, 12, 13, 14, 15, 15, 15}), types);
  char buffer[16];
  EXPECT_EQ(0, pemu_sdp_get_descriptor_value(sdp.doc(), buffer, sizeof buffer));
  EXPECT_STREQ("1", buffer);  // the last line ends with the text
  // 45 is the result of stepping past the last line; an empty text gives it on the first step.
  EXPECT_EQ(45, pemu_sdp_descriptor_next(sdp.doc()));

  // Blanks after the equals sign are dropped and the CRLF is not part of the value.
  Sdp crlf("s=  with blanks\r\n");
  ASSERT_EQ(0, pemu_sdp_descriptor_next(crlf.doc()));
  EXPECT_EQ(0, pemu_sdp_get_descriptor_value(crlf.doc(), buffer, sizeof buffer));
  EXPECT_STREQ("with blanks", buffer);
  // This getter cuts a long value and still succeeds: a capacity of 5 leaves "with" and the
  // terminator. The port getter behaves differently and refuses with 28.
  EXPECT_EQ(0, pemu_sdp_get_descriptor_value(crlf.doc(), buffer, 5));
  EXPECT_STREQ("with", buffer);
  EXPECT_EQ(45, pemu_sdp_descriptor_next(crlf.doc()));
  // Rewinding leaves no current line, so the getter fails until the next step.
  EXPECT_EQ(0, pemu_sdp_rewind(crlf.doc()));
  EXPECT_EQ(1, pemu_sdp_get_descriptor_value(crlf.doc(), buffer, sizeof buffer));
  EXPECT_EQ(0, pemu_sdp_descriptor_next(crlf.doc()));

  Sdp empty("");
  EXPECT_EQ(45, pemu_sdp_descriptor_next(empty.doc()));
  // A line without an equals sign still counts as a line; it only has no value to return.
  Sdp no_equals("garbage\n");
  ASSERT_EQ(0, pemu_sdp_descriptor_next(no_equals.doc()));
  EXPECT_EQ(1, pemu_sdp_get_descriptor_value(no_equals.doc(), buffer, sizeof buffer));
}

TEST(SdpReader, Attributes) {
  Sdp sdp("a=recvonly\na=control: trackID=1\na=rtpmap:96 H264/90000\na=rtpmap:97 L16/44100/2\n"
          "a=rtpmap:x H264/90000\na=rtpmap:96 H264\na=rtpmap:96\n");
  pemu_sdp_document *doc = sdp.doc();
  char buffer[32] = "junk";
  ASSERT_EQ(0, pemu_sdp_descriptor_next(doc));
  EXPECT_EQ(1, pemu_sdp_attribute_is(doc, "recvonly"));
  // An attribute without a colon succeeds with an empty value. A capacity of 0 fails, since not
  // even the terminator fits.
  EXPECT_EQ(0, pemu_sdp_attribute_get_value(doc, buffer, sizeof buffer));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(1, pemu_sdp_attribute_get_value(doc, buffer, 0));

  ASSERT_EQ(0, pemu_sdp_descriptor_next(doc));
  EXPECT_EQ(1, pemu_sdp_attribute_is(doc, "control"));
  // Names must match as a whole, so the prefix "contro" is not "control".
  EXPECT_EQ(0, pemu_sdp_attribute_is(doc, "contro"));
  EXPECT_EQ(0, pemu_sdp_attribute_get_value(doc, buffer, sizeof buffer));
  EXPECT_STREQ("trackID=1", buffer);

  // One entry for each rtpmap line, in text order. The "/2" after the L16 rate is accepted and
  // ignored. The three refusals are a payload type that is not a number, an encoding without a
  // rate, and a line with no encoding at all.
  struct Rtpmap {
    int result;
    uint32_t type;
    const char *name;
    uint32_t rate;
  } expected[] = {{0, 96, "H264", 90000}, {0, 97, "L16", 44100}, {1, 0, "", 0}, {1, 0, "", 0}, {1, 0, "", 0}};
  for (const Rtpmap &e : expected) {
    ASSERT_EQ(0, pemu_sdp_descriptor_next(doc));
    uint32_t type = 0, rate = 0;
    char name[8] = "";
    EXPECT_EQ(e.result, pemu_sdp_attribute_get_rtpmap_info(doc, &type, name, sizeof name, &rate));
    if (e.result == 0) {
      EXPECT_EQ(e.type, type);
      EXPECT_STREQ(e.name, name);
      EXPECT_EQ(e.rate, rate);
    }
  }

  // The attribute functions look at the line type first: a colon in an s= line does not make it an
  // attribute.
  Sdp other("s=a:b\n");
  ASSERT_EQ(0, pemu_sdp_descriptor_next(other.doc()));
  EXPECT_EQ(0, pemu_sdp_attribute_is(other.doc(), "a"));
  EXPECT_EQ(1, pemu_sdp_attribute_get_value(other.doc(), buffer, sizeof buffer));
}

TEST(SdpReader, ConnectionMediaAndOrigin) {
  Sdp sdp("c=IN IP6 ff0e::1/3\nc=IN IP4\nm=video 49170/2 RTP/AVP 31\nm=APPLICATION 1 x\nm=applicationx 1 x\n"
          "o=jdoe 2890844526 2890842807 IN IP4 10.47.16.5\no=short 1\n");
  pemu_sdp_document *doc = sdp.doc();
  char buffer[64];
  ASSERT_EQ(0, pemu_sdp_descriptor_next(doc));
  // The part from the slash on is cut off, so "ff0e::1/3" gives "ff0e::1". A short buffer
  // truncates the address silently, as the capacity of 5 below shows.
  EXPECT_EQ(0, pemu_sdp_connection_get_dst_addr(doc, buffer, sizeof buffer));
  EXPECT_STREQ("ff0e::1", buffer);
  EXPECT_EQ(0, pemu_sdp_connection_get_dst_addr(doc, buffer, 5));
  EXPECT_STREQ("ff0e", buffer);
  // The port getter refuses a line that is not m=.
  EXPECT_EQ(1, pemu_sdp_media_get_port(doc, buffer, sizeof buffer));
  ASSERT_EQ(0, pemu_sdp_descriptor_next(doc));
  EXPECT_EQ(1, pemu_sdp_connection_get_dst_addr(doc, buffer, sizeof buffer));

  ASSERT_EQ(0, pemu_sdp_descriptor_next(doc));
  EXPECT_EQ(static_cast<uint32_t>(PEMU_SDP_MEDIA_VIDEO), doc->media_type);
  EXPECT_EQ(0, pemu_sdp_media_get_port(doc, buffer, sizeof buffer));
  EXPECT_STREQ("49170/2", buffer);
  // "49170/2" has 7 characters and needs 8 bytes. With 7 the call returns 28 and empties the
  // buffer, so a caller cannot mistake a cut port for a real one.
  EXPECT_EQ(28, pemu_sdp_media_get_port(doc, buffer, 7));  // never written past the buffer
  EXPECT_STREQ("", buffer);
  // Media names match in any letter case but only as a whole: "APPLICATION" is recognised,
  // "applicationx" counts as other.
  ASSERT_EQ(0, pemu_sdp_descriptor_next(doc));
  EXPECT_EQ(static_cast<uint32_t>(PEMU_SDP_MEDIA_APPLICATION), doc->media_type);
  ASSERT_EQ(0, pemu_sdp_descriptor_next(doc));
  EXPECT_EQ(static_cast<uint32_t>(PEMU_SDP_MEDIA_OTHER), doc->media_type);

  ASSERT_EQ(0, pemu_sdp_descriptor_next(doc));
  char *id = nullptr;
  // The id joins the origin's fields without separators and leaves out the version 2890842807, so
  // a changed description of the same session keeps its id. The caller owns the returned text and
  // frees it with pemu_mem_free.
  ASSERT_EQ(0, pemu_sdp_get_session_id(doc, &id));
  EXPECT_STREQ("jdoe2890844526INIP410.47.16.5", id);
  pemu_mem_free(id);
  EXPECT_EQ(0, pemu_sdp_get_session_version(doc, buffer, sizeof buffer));
  EXPECT_STREQ("2890842807", buffer);
  ASSERT_EQ(0, pemu_sdp_descriptor_next(doc));
  id = nullptr;
  EXPECT_EQ(1, pemu_sdp_get_session_id(doc, &id));
  EXPECT_EQ(nullptr, id);
  EXPECT_EQ(1, pemu_sdp_get_session_version(doc, buffer, sizeof buffer));
}

// SDP times count seconds from 1900, and the reader subtracts 2208988800 to reach 1970: 3600000000
// becomes 1391011200. A field of 0 stays 0 instead of being refused as too early. The largest
// accepted value is 6503956095, which gives exactly UINT32_MAX; one more no longer fits 32 bits.
TEST(SdpReader, Times) {
  struct Case {
    const char *line;
    int result;
    uint32_t start;
    uint32_t stop;
  } cases[] = {
      {"t=3600000000 0", 0, 1391011200u, 0},
      {"t=0 0", 0, 0, 0},
      {"t=2208988800 6503956095", 0, 0, UINT32_MAX},
      {"t=2208988799 0", 1, 0, 0},           // before 1970
      {"t=6503956096 0", 1, 0, 0},           // after 2106
      {"t=123456789012 0", 1, 0, 0},         // 12 digits
      {"t=3600000000", 1, 0, 0},             // one field
      {"t=36x 0", 1, 0, 0},
      {"r=1 1 0", 1, 0, 0},
  };
  for (const Case &c : cases) {
    Sdp sdp(c.line);
    ASSERT_EQ(0, pemu_sdp_descriptor_next(sdp.doc()));
    // Starting from 7 shows that an expected 0 was really written.
    uint32_t start = 7, stop = 7;
    EXPECT_EQ(c.result, pemu_sdp_get_times(sdp.doc(), &start, &stop)) << c.line;
    if (c.result == 0) {
      EXPECT_EQ(c.start, start) << c.line;
      EXPECT_EQ(c.stop, stop) << c.line;
      // Both outputs are optional.
      EXPECT_EQ(0, pemu_sdp_get_times(sdp.doc(), nullptr, nullptr));
    }
  }
}

// Fields may carry a unit: 7d is 7 * 86400 = 604800 and 25h is 90000, the same as the plain
// numbers in the second row. A semicolon separates fields as a blank does. At least one offset is
// required, w is not a known unit, and a unit needs digits before it. 49711d is 4295030400
// seconds, just above the 32-bit limit of 4294967295.
TEST(SdpReader, Repeats) {
  struct Case {
    const char *line;
    int result;
    uint32_t interval;
    uint32_t duration;
    std::vector<uint32_t> offsets;
  } cases[] = {
      {"r=7d 1h 0 25h", 0, 604800, 3600, {0, 90000}},
      {"r=604800 3600 0 90000", 0, 604800, 3600, {0, 90000}},
      {"r=1m;2 3", 0, 60, 2, {3}},
      {"r=1d 1h", 1, 0, 0, {}},
      {"r=1w 1h 0", 1, 0, 0, {}},
      {"r=49711d 1h 0", 1, 0, 0, {}},  // more than 32 bits of seconds
      {"r=d 1h 0", 1, 0, 0, {}},
      {"t=1 1 1", 1, 0, 0, {}},
  };
  for (const Case &c : cases) {
    Sdp sdp(c.line);
    ASSERT_EQ(0, pemu_sdp_descriptor_next(sdp.doc()));
    uint32_t interval = 0, duration = 0, count = 0;
    uint32_t *offsets = nullptr;
    EXPECT_EQ(c.result, pemu_sdp_get_repeat(sdp.doc(), &interval, &duration, &offsets, &count)) << c.line;
    // A refused line must leave the pointer null, so there is nothing to free on this path.
    if (c.result != 0) {
      EXPECT_EQ(nullptr, offsets);
      continue;
    }
    EXPECT_EQ(c.interval, interval) << c.line;
    EXPECT_EQ(c.duration, duration) << c.line;
    // The array belongs to the caller, who learns its length only from count.
    EXPECT_EQ(c.offsets, std::vector<uint32_t>(offsets, offsets + count)) << c.line;
    pemu_mem_free(offsets);
  }
}

// The offsets run from 0m to 199999m on a line of more than a million characters, so neither the
// line length nor the number of offsets may have a small fixed limit. The last offset is 199999 *
// 60 = 11999940 seconds.
TEST(SdpReader, LongRepeatLine) {
  std::string line = "r=7d 1h";
  for (int i = 0; i < 200000; ++i) line += " " + std::to_string(i) + "m";
  Sdp sdp(line);
  ASSERT_EQ(0, pemu_sdp_descriptor_next(sdp.doc()));
  uint32_t interval = 0, duration = 0, count = 0;
  uint32_t *offsets = nullptr;
  ASSERT_EQ(0, pemu_sdp_get_repeat(sdp.doc(), &interval, &duration, &offsets, &count));
  ASSERT_EQ(200000u, count);
  EXPECT_EQ(199999u * 60, offsets[count - 1]);
  pemu_mem_free(offsets);
}

TEST(SdpMediaInfo, FluteSession) {
  MediaInfo info = media_info(kFlute, PEMU_SDP_STREAM_FLUTE);
  EXPECT_EQ(0, info.result);
  EXPECT_EQ("224.1.2.3", info.address);
  EXPECT_EQ("4000", info.port);
  EXPECT_EQ(7u, info.value);
}

// Each row is a whole session text with one query. Kind 7 needs a c= line inside its own
// application section, although its tsi may stand at session level; the control and media type
// kinds fall back to the session address. A tsi in a later video section does not count for the
// application section before it, and one c= line without an address fails the query even when a
// good one follows.
TEST(SdpMediaInfo, StreamKinds) {
  // Supplies a session-level address that differs from every media-level one, so the expected
  // address shows which c= line was used.
  const std::string session = "v=0\no=- 1 1 IN IP4 10.0.0.1\ns=x\nc=IN IP4 239.0.0.1/16\nt=0 0\n";
  struct Case {
    const char *what;
    std::string text;
    uint32_t kind;
    // Compared with the whole attribute value: "trackID=" does not match "trackID=3".
    const char *control;
    int result;
    const char *address;
    const char *port;
    // A number ends at a semicolon, so "12;x" gives 12, and 4294967296 is refused because it is 2
    // to the power of 32. Failed queries of the number kinds are expected to give 0.
    uint32_t value;
  } cases[] = {
      {"tsi missing", session + "m=application 4000 FLUTE/UDP 0\nc=IN IP4 224.1.2.3\n", 7, nullptr, 1, "", "", 0},
      {"only a session address", session + "m=application 4000 FLUTE/UDP 0\na=flute-tsi:7\n", 7, nullptr, 1, "", "", 0},
      {"tsi at session level", session + "a=flute-tsi:9\nm=application 4001 FLUTE/UDP 0\nc=IN IP4 224.1.2.4/1\n", 7,
       nullptr, 0, "224.1.2.4", "4001", 9},
      {"tsi with parameters", session + "m=application 4000 FLUTE/UDP 0\nc=IN IP4 224.1.2.3\na=flute-tsi:12;x\n", 7,
       nullptr, 0, "224.1.2.3", "4000", 12},
      {"tsi beyond 32 bits", session + "m=application 4000 FLUTE/UDP 0\nc=IN IP4 224.1.2.3\na=flute-tsi:4294967296\n",
       7, nullptr, 1, "", "", 0},
      {"tsi in a video section", session + "m=application 4000 FLUTE/UDP 0\nc=IN IP4 224.1.2.3\nm=video 5000 RTP/AVP 0\n"
       "c=IN IP4 224.9.9.9\na=flute-tsi:7\n", 7, nullptr, 1, "", "", 0},
      {"second section", session + "m=video 5000 RTP/AVP 0\nc=IN IP4 224.9.9.9\nm=application 4000 FLUTE/UDP 0\n"
       "c=IN IP4 224.1.2.3\na=flute-tsi:3\n", 7, nullptr, 0, "224.1.2.3", "4000", 3},
      {"stkm stream", session + "m=application 5000 RTP/AVP 96\nc=IN IP4 224.0.0.7\na=stkmstream:41\n", 5, nullptr, 0,
       "224.0.0.7", "5000", 41},
      {"stkm fmtp", session + "m=application 5000 RTP/AVP 96\nc=IN IP4 224.0.0.7\n"
       "a=fmtp:96 vnd.oma.bcast.stkm streamid = 8;x=1\n", 6, nullptr, 0, "224.0.0.7", "5000", 8},
      {"fmtp of another format", session + "m=application 5000 RTP/AVP 96\nc=IN IP4 224.0.0.7\n"
       "a=fmtp:96 other streamid=8\n", 6, nullptr, 1, "", "", 0},
      {"control, media address", session + "m=video 5000 RTP/AVP 96\nc=IN IP4 224.0.0.8\na=control:trackID=2\n", 8,
       "trackID=2", 0, "224.0.0.8", "5000", 0},
      {"control, session address", session + "m=audio 5002 RTP/AVP 96\na=control:trackID=3\n", 8, "trackID=3", 0,
       "239.0.0.1", "5002", 0},
      {"control, no address", "m=audio 5002 RTP/AVP 96\na=control:trackID=3\n", 8, "trackID=3", 1, "", "", 0},
      {"control not matching", session + "m=audio 5002 RTP/AVP 96\na=control:trackID=3\n", 8, "trackID=", 1, "", "", 0},
      {"unreadable c= line", "c=IN IP4\nm=application 4000 FLUTE/UDP 0\nc=IN IP4 224.1.2.3\na=flute-tsi:7\n", 7,
       nullptr, 1, "", "", 0},
      {"media type audio", session + "m=video 5000 RTP/AVP 0\nm=audio 5004 RTP/AVP 0\nm=audio 6000 RTP/AVP 0\n", 2,
       nullptr, 0, "239.0.0.1", "5004", 0},
      {"media type data missing", session + "m=video 5000 RTP/AVP 0\n", 4, nullptr, 1, "", "", 0},
  };
  for (const Case &c : cases) {
    MediaInfo info = media_info(c.text, c.kind, c.control);
    EXPECT_EQ(c.result, info.result) << c.what;
    EXPECT_EQ(c.address, info.address) << c.what;
    EXPECT_EQ(c.port, info.port) << c.what;
    // Only the kinds that return a number are compared; a control query never receives a place to
    // store one.
    if (c.kind != PEMU_SDP_STREAM_CONTROL && c.kind >= PEMU_SDP_STREAM_STKM) {
      EXPECT_EQ(c.value, info.value) << c.what;
    }
  }
}

TEST(SdpMediaInfo, CallerBuffersAreRespected) {
  Sdp sdp(kFlute);
  char address[9];
  char port[4];
  uint32_t tsi = 0;
  EXPECT_EQ(28, pemu_sdp_get_media_info(sdp.doc(), PEMU_SDP_STREAM_FLUTE, address, sizeof address, port, 16, &tsi));
  EXPECT_STREQ("", address);
  char wide[64];
  EXPECT_EQ(28, pemu_sdp_get_media_info(sdp.doc(), PEMU_SDP_STREAM_FLUTE, wide, sizeof wide, port, sizeof port, &tsi));
  // A caller that does not want the port passes null with capacity 0.
  EXPECT_EQ(0, pemu_sdp_get_media_info(sdp.doc(), PEMU_SDP_STREAM_FLUTE, wide, sizeof wide, nullptr, 0, &tsi));
  EXPECT_STREQ("224.1.2.3", wide);
  // Result 2 marks a bad request: an unknown kind, or a control query without a control string.
  EXPECT_EQ(2, pemu_sdp_get_media_info(sdp.doc(), 0, wide, sizeof wide, nullptr, 0, &tsi));
  EXPECT_EQ(2, pemu_sdp_get_media_info(sdp.doc(), PEMU_SDP_STREAM_CONTROL, wide, sizeof wide, nullptr, 0, nullptr));

  // The 48 characters would fit the 64-byte buffer in media_info, so the refusal comes from the
  // reader's own limit on addresses and is 1, not 28.
  std::string long_address = "m=application 4000 FLUTE/UDP 0\nc=IN IP4 " + std::string(48, 'a') + "\na=flute-tsi:7\n";
  EXPECT_EQ(1, media_info(long_address, PEMU_SDP_STREAM_FLUTE).result);
}

TEST(SdpReader, LoadsAMappedFile) {
  char dir[] = "/tmp/sdp_test_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/session.sdp";
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fputs(kFlute, f);
  std::fclose(f);

  pemu_sdp_document doc{};
  ASSERT_EQ(0, pemu_sdp_load_file(&doc, path.c_str()));
  char address[48], port[8];
  uint32_t tsi = 0;
  EXPECT_EQ(0, pemu_sdp_get_media_info(&doc, PEMU_SDP_STREAM_FLUTE, address, sizeof address, port, sizeof port, &tsi));
  EXPECT_EQ(7u, tsi);
  // Releasing clears the text pointer, and the record is then reused for the two failing loads
  // below.
  EXPECT_EQ(0, pemu_sdp_release_document(&doc));
  EXPECT_EQ(nullptr, doc.text);
  EXPECT_EQ(4, pemu_sdp_release_document(nullptr));
  EXPECT_EQ(1, pemu_sdp_load_file(&doc, nullptr));
  EXPECT_EQ(36, pemu_sdp_load_file(&doc, (std::string(dir) + "/missing.sdp").c_str()));
  // The file goes first, because rmdir removes only empty directories.
  std::remove(path.c_str());
  rmdir(dir);
}

}  // namespace
