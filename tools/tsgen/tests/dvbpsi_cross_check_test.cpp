// libdvbpsi, an independent decoder, reads the generator's NIT, SDT, EIT and
// TDT/TOT back to the values of the description. The expected values are
// written out here by hand, so a misreading of EN 300 468 shared by the
// generator and our own parsers shows up.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/eit.h>
#include <dvbpsi/nit.h>
#include <dvbpsi/sdt.h>
#include <dvbpsi/tot.h>
#include <dvbpsi/dr.h>
}

#include "tsgen/tsgen.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks generated streams by decoding them with libdvbpsi. decode() routes packets by PID to one
// libdvbpsi handle each; when a handle's demux meets a subtable, on_new_subtable attaches a
// decoder for it, and that decoder's callback copies the finished table into a shared Decoded and
// deletes the original. Descriptors stay raw tag and body pairs until a test picks one with
// find_descriptor and parses it through decode_descriptor. Each fixture generates and decodes once
// per suite, so its tests share one Decoded and must not change it.
struct Event {
  uint16_t id;
  // Start time in the 40-bit DVB form that utc() builds: the MJD above 24 bits of BCD hhmmss.
  uint64_t start;
  // BCD hhmmss, not seconds: 0x003000 is 30 minutes.
  uint32_t duration;
  uint8_t running;
  // Kept in stream order with repeated tags, because an extended text uses several descriptors of
  // the same tag.
  std::vector<std::pair<uint8_t, Bytes>> descriptors;
};

// Holds copies alone, so it stays valid after the libdvbpsi tables and the generated stream are
// gone.
struct Decoded {
  struct Nit {
    uint16_t network_id = 0;
    std::vector<std::pair<uint8_t, Bytes>> descriptors;
    // These describe the first transport stream in the table and stay 0 if it lists none.
    uint16_t ts_id = 0, onid = 0;
    std::vector<dvbpsi_descriptor_t> ts_raw;
    std::vector<std::pair<uint8_t, Bytes>> ts_descriptors;
    // Runs parallel to all_ts_descriptors: the same index means the same transport stream, and
    // index 0 repeats ts_id.
    std::vector<uint16_t> all_ts_ids;
    std::vector<std::vector<std::pair<uint8_t, Bytes>>> all_ts_descriptors;
  };
  struct Service {
    uint16_t id;
    bool schedule, present_following, free_ca;
    uint8_t running;
    std::vector<std::pair<uint8_t, Bytes>> descriptors;
  };
  std::vector<Nit> nits;
  // SDT actual, keyed by service_id. SDT other goes into its own map, so the two cannot mix.
  std::map<uint16_t, Service> services;
  std::map<uint16_t, Service> other_services;
  uint16_t sdt_other_ts_id = 0;
  uint16_t sdt_ts_id = 0, sdt_onid = 0;
  // (table_id, service_id) -> events of the complete subtable
  std::map<std::pair<uint8_t, uint16_t>, std::vector<Event>> eits;
  // In order of arrival; a test relies on the second entry being the next TDT sent.
  std::vector<uint64_t> tdt_times;
  std::vector<uint64_t> tot_times;
  // Replaced by each TOT, so this belongs to the last one decoded.
  std::vector<std::pair<uint8_t, Bytes>> tot_descriptors;
};

// Copies the linked list deeply, because its nodes are freed with the table the callback deletes.
// A null head gives an empty vector.
std::vector<std::pair<uint8_t, Bytes>> copy_descriptors(dvbpsi_descriptor_t *d) {
  std::vector<std::pair<uint8_t, Bytes>> out;
  for (; d; d = d->p_next) out.emplace_back(d->i_tag, Bytes(d->p_data, d->p_data + d->i_length));
  return out;
}

// The callback owns the table it is given, so it must copy what the tests need and then delete it.
void on_nit(void *data, dvbpsi_nit_t *nit) {
  auto *decoded = static_cast<Decoded *>(data);
  Decoded::Nit n;
  n.network_id = nit->i_network_id;
  n.descriptors = copy_descriptors(nit->p_first_descriptor);
  if (nit->p_first_ts) {
    n.ts_id = nit->p_first_ts->i_ts_id;
    n.onid = nit->p_first_ts->i_orig_network_id;
    n.ts_descriptors = copy_descriptors(nit->p_first_ts->p_first_descriptor);
  }
  // Walks from the first entry again, so the first transport stream is also part of the lists.
  for (dvbpsi_nit_ts_t *ts = nit->p_first_ts; ts; ts = ts->p_next) {
    n.all_ts_ids.push_back(ts->i_ts_id);
    n.all_ts_descriptors.push_back(copy_descriptors(ts->p_first_descriptor));
  }
  decoded->nits.push_back(n);
  // Must stay last: the copies above read from memory that this call frees.
  dvbpsi_nit_delete(nit);
}

void on_sdt(void *data, dvbpsi_sdt_t *sdt) {
  auto *decoded = static_cast<Decoded *>(data);
  // Table 0x46 describes another transport stream, 0x42 the one that carries it. In both, the
  // extension is the transport_stream_id.
  bool other = sdt->i_table_id == 0x46;
  if (other) {
    decoded->sdt_other_ts_id = sdt->i_extension;
  } else {
    decoded->sdt_ts_id = sdt->i_extension;
    decoded->sdt_onid = sdt->i_network_id;
  }
  // Sections have already been merged into one service list here. Writing by service_id means a
  // later table overwrites a service it repeats but does not remove one it lacks.
  for (dvbpsi_sdt_service_t *s = sdt->p_first_service; s; s = s->p_next)
    (other ? decoded->other_services : decoded->services)[s->i_service_id] = {s->i_service_id, s->b_eit_schedule, s->b_eit_present, s->b_free_ca,
                                          s->i_running_status, copy_descriptors(s->p_first_descriptor)};
  dvbpsi_sdt_delete(sdt);
}

void on_eit(void *data, dvbpsi_eit_t *eit) {
  auto *decoded = static_cast<Decoded *>(data);
  std::vector<Event> events;
  for (dvbpsi_eit_event_t *e = eit->p_first_event; e; e = e->p_next)
    events.push_back({e->i_event_id, e->i_start_time, e->i_duration, e->i_running_status,
                      copy_descriptors(e->p_first_descriptor)});
  // The extension of an EIT is the service_id. Assigning, rather than appending, makes a newer
  // version of a subtable replace the old events.
  decoded->eits[{eit->i_table_id, eit->i_extension}] = events;
  dvbpsi_eit_delete(eit);
}

// TDT and TOT share this libdvbpsi decoder, so the table_id tells them apart. A TDT has just the
// time, hence descriptors are copied for a TOT alone.
void on_tot(void *data, dvbpsi_tot_t *tot) {
  auto *decoded = static_cast<Decoded *>(data);
  // libdvbpsi's record is packed: the time is copied out, never bound by reference.
  const uint64_t utc_time = tot->i_utc_time;
  if (tot->i_table_id == 0x70) {
    decoded->tdt_times.push_back(utc_time);
  } else {
    decoded->tot_times.push_back(utc_time);
    decoded->tot_descriptors = copy_descriptors(tot->p_first_descriptor);
  }
  dvbpsi_tot_delete(tot);
}

// Called by the demux for a subtable that has no decoder yet. The data pointer is the Decoded
// given to dvbpsi_AttachDemux, passed on to the table callbacks. Tables not matched here get no
// decoder and leave no trace in the result.
void on_new_subtable(dvbpsi_t *handle, uint8_t table_id, uint16_t extension, void *data) {
  if (table_id == 0x40) dvbpsi_nit_attach(handle, table_id, extension, on_nit, data);
  if (table_id == 0x42 || table_id == 0x46) dvbpsi_sdt_attach(handle, table_id, extension, on_sdt, data);
  // 0x4E and 0x4F are present/following for the actual and other stream; 0x50 to 0x6F are the
  // schedule tables.
  if (table_id >= 0x4E && table_id <= 0x6F) dvbpsi_eit_attach(handle, table_id, extension, on_eit, data);
  if (table_id == 0x70 || table_id == 0x73) dvbpsi_tot_attach(handle, table_id, extension, on_tot, data);
}

void quiet(dvbpsi_t *, const dvbpsi_msg_level_t, const char *) {}

// The handles keep a pointer to the local result, so they are torn down before it is returned.
Decoded decode(const tsgen::Output &output) {
  Decoded decoded;
  std::map<uint16_t, dvbpsi_t *> handles;
  // PIDs of NIT, SDT, EIT and TDT/TOT. Each needs its own handle, because a handle tracks the
  // continuity counter and the partly gathered section of a single PID.
  for (uint16_t pid : {0x10, 0x11, 0x12, 0x14}) {
    dvbpsi_t *handle = dvbpsi_new(quiet, DVBPSI_MSG_NONE);
    dvbpsi_AttachDemux(handle, on_new_subtable, &decoded);
    handles[pid] = handle;
  }
  // Steps in whole 188-byte packets; a shorter rest at the end is not read.
  for (size_t i = 0; i + 188 <= output.ts.size(); i += 188) {
    uint8_t *packet = const_cast<uint8_t *>(&output.ts[i]);
    // The PID is 13 bits, and the mask drops the three flags above it: bytes 0x40 0x12 give
    // 0x0012, the EIT.
    uint16_t pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
    auto found = handles.find(pid);
    if (found != handles.end()) dvbpsi_packet_push(found->second, packet);
  }
  for (auto &[pid, handle] : handles) {
    // Detaching frees the demux and the table decoders hanging on the handle, so it has to come
    // before the handle itself is deleted.
    dvbpsi_DetachDemux(handle);
    dvbpsi_delete(handle);
  }
  return decoded;
}

// For text without a character table selector, which means the default DVB table.
Bytes bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Puts the DVB character table selector before the text: 0x15 is UTF-8, 0x05 is ISO 8859-9, and
// 0x10 0x00 0x01 is ISO 8859-1. So named({0x05}, "Ak") gives 05 41 6B.
Bytes named(std::initializer_list<uint8_t> selector, const std::string &text) {
  Bytes out(selector);
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// Returns the first match, or null if the tag is absent. The pointer refers into the list and
// lives no longer than it. For tags that repeat, loop over the list instead.
const Bytes *find_descriptor(const std::vector<std::pair<uint8_t, Bytes>> &list, uint8_t tag) {
  for (const auto &d : list)
    if (d.first == tag) return &d.second;
  return nullptr;
}

// dvbpsi's decoders take a descriptor they own; build one from the copy.
template <typename Decoded, typename Decoder>
Decoded decode_descriptor(uint8_t tag, const Bytes &body, Decoder decoder) {
  // The length field of a descriptor is one byte, so the body must not exceed 255 bytes for the
  // cast to keep its size.
  dvbpsi_descriptor_t *d = dvbpsi_NewDescriptor(tag, static_cast<uint8_t>(body.size()), const_cast<uint8_t *>(body.data()));
  Decoded *decoded = decoder(d);
  // EXPECT rather than ASSERT, since ASSERT cannot return from a function with a result. After a
  // failure the caller gets a zeroed struct, not a null pointer.
  EXPECT_NE(decoded, nullptr) << "descriptor 0x" << std::hex << int(tag);
  Decoded copy{};
  // The decoded struct belongs to the descriptor and is freed with it, so it is copied first. The
  // copy is shallow: this suits structs whose arrays are inside them, not ones with pointers into
  // themselves.
  if (decoded) copy = *decoded;
  dvbpsi_DeleteDescriptors(d);
  return copy;
}

// 2026-12-14 is MJD 61388 (0xEFCC); times of day in BCD.
constexpr uint64_t kMjd = 0xEFCC;
// The date sits above 24 bits of time: utc(0x080000) is 0xEFCC080000. Pass the time as hex digits,
// so 07:50:00 is 0x075000.
uint64_t utc(uint32_t bcd_time) { return (kMjd << 24) | bcd_time; }

class DvbpsiCrossCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tsgen::Description d = tsgen::default_description();
    // Needed by the longest-section test, which looks for a 4096-byte section.
    d.big_section = true;
    // Long enough for a second TDT, one second after the first.
    d.duration_ms = 2500;
    // Kept beside the decoded result because libdvbpsi hands over merged tables, and the section
    // sizes can be read from the output alone.
    output_ = new tsgen::Output(tsgen::generate(d));
    decoded_ = new Decoded(decode(*output_));
  }
  static void TearDownTestSuite() {
    delete decoded_;
    delete output_;
  }
  static tsgen::Output *output_;
  static Decoded *decoded_;
};

tsgen::Output *DvbpsiCrossCheck::output_ = nullptr;
Decoded *DvbpsiCrossCheck::decoded_ = nullptr;

TEST_F(DvbpsiCrossCheck, NitCarriesNameDeliveryAndChannelNumbers) {
  ASSERT_FALSE(decoded_->nits.empty());
  const Decoded::Nit &nit = decoded_->nits.front();
  EXPECT_EQ(nit.network_id, 0x3001);
  const Bytes *name = find_descriptor(nit.descriptors, 0x40);
  ASSERT_NE(name, nullptr);
  // The literal is split because a hex escape takes all hex digits that follow: "\xFCd" would be
  // read as one oversized character.
  EXPECT_EQ(*name, named({0x10, 0x00, 0x01}, "Testnetz S\xFC" "d"));
  EXPECT_EQ(nit.ts_id, 1);
  EXPECT_EQ(nit.onid, 0x233A);

  const Bytes *terrestrial = find_descriptor(nit.ts_descriptors, 0x5A);
  ASSERT_NE(terrestrial, nullptr);
  auto t = decode_descriptor<dvbpsi_terr_deliv_sys_dr_t>(0x5A, *terrestrial, dvbpsi_DecodeTerrDelivSysDr);
  // 50600000 × 10 Hz is 506 MHz.
  EXPECT_EQ(t.i_centre_frequency, 50600000u);  // 10 Hz units
  EXPECT_EQ(t.i_bandwidth, 0);                  // 8 MHz
  EXPECT_EQ(t.i_constellation, 2);              // 64-QAM
  EXPECT_EQ(t.i_transmission_mode, 1);          // 8k

  const Bytes *lcn = find_descriptor(nit.ts_descriptors, 0x83);
  ASSERT_NE(lcn, nullptr);
  auto l = decode_descriptor<dvbpsi_lcn_dr_t>(0x83, *lcn, dvbpsi_DecodeLCNDr);
  ASSERT_EQ(l.i_number_of_entries, 3);
  uint16_t expected_ids[] = {0x0101, 0x0201, 0x0301};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(l.p_entries[i].i_service_id, expected_ids[i]);
    // Numbers follow the order of the ids, starting at 1, so 0x0301 has number 3.
    EXPECT_EQ(l.p_entries[i].i_logical_channel_number, i + 1);
    EXPECT_TRUE(l.p_entries[i].b_visible_service_flag);
  }
}

TEST_F(DvbpsiCrossCheck, SdtCarriesNamesInTheirCharacterTables) {
  EXPECT_EQ(decoded_->sdt_ts_id, 1);
  EXPECT_EQ(decoded_->sdt_onid, 0x233A);
  ASSERT_EQ(decoded_->services.size(), 3u);

  // The rows cover a UTF-8 service of type 0x01 (digital television), an ISO 8859-9 one of type
  // 0x19 (H.264 HD) that is flagged as scrambled, and a radio service of type 0x02 in plain ASCII,
  // which carries no selector byte.
  struct Expected {
    uint16_t id;
    uint8_t type;
    Bytes provider, name;
    bool free_ca, schedule;
  } expected[] = {
      {0x0101, 0x01, named({0x15}, "\xC3\x96" "ffentlich"), named({0x15}, "Erstes Fernsehen \xC3\x9C"), false, true},
      {0x0201, 0x19, named({0x05}, "Yay\xFD" "nc\xFD \xDE" "irketi"), named({0x05}, "T\xFCrk\xE7" "e Kanal \xD0"), true,
       true},
      {0x0301, 0x02, bytes("Plain Provider"), bytes("Radio Three"), false, false},
  };
  for (const Expected &e : expected) {
    SCOPED_TRACE(e.id);
    // at() throws for a missing id, which gtest reports as a failure, where operator[] would add
    // an empty service.
    const Decoded::Service &s = decoded_->services.at(e.id);
    EXPECT_EQ(s.running, 4);
    EXPECT_EQ(s.free_ca, e.free_ca);
    EXPECT_EQ(s.schedule, e.schedule);
    EXPECT_TRUE(s.present_following);
    const Bytes *service = find_descriptor(s.descriptors, 0x48);
    ASSERT_NE(service, nullptr);
    auto sd = decode_descriptor<dvbpsi_service_dr_t>(0x48, *service, dvbpsi_DecodeServiceDr);
    EXPECT_EQ(sd.i_service_type, e.type);
    // The names are not null-terminated, so they are compared by length, selector byte included.
    EXPECT_EQ(Bytes(sd.i_service_provider_name, sd.i_service_provider_name + sd.i_service_provider_name_length),
              e.provider);
    EXPECT_EQ(Bytes(sd.i_service_name, sd.i_service_name + sd.i_service_name_length), e.name);
  }
  // Multilingual names (0x5D): language, provider, name, repeated.
  const Bytes *names = find_descriptor(decoded_->services.at(0x0101).descriptors, 0x5D);
  ASSERT_NE(names, nullptr);
  Bytes expected_names;
  Bytes provider = named({0x15}, "\xC3\x96" "ffentlich");
  // Appends one entry: three language letters, then provider and name, each behind a length byte
  // that counts the selector. For "deu" the provider is 1 + 11 = 12 bytes and the name 1 + 16 =
  // 17, so the entry is 3 + 1 + 12 + 1 + 17 = 34 bytes.
  auto add_name = [&](const std::string &language, const std::string &name) {
    expected_names.insert(expected_names.end(), language.begin(), language.end());
    expected_names.push_back(static_cast<uint8_t>(provider.size()));
    expected_names.insert(expected_names.end(), provider.begin(), provider.end());
    Bytes n = named({0x15}, name);
    expected_names.push_back(static_cast<uint8_t>(n.size()));
    expected_names.insert(expected_names.end(), n.begin(), n.end());
  };
  // The whole body is compared, so these calls must follow the order of the languages in the
  // stream.
  add_name("deu", "Erstes Fernsehen");
  add_name("eng", "First Television");
  EXPECT_EQ(*names, expected_names);
}

TEST_F(DvbpsiCrossCheck, EitPresentFollowingHasTimesTextsContentAndRating) {
  // Present/following of the actual stream for service 0x0101, which holds two events, present
  // first.
  auto found = decoded_->eits.find({0x4E, 0x0101});
  ASSERT_NE(found, decoded_->eits.end());
  const std::vector<Event> &events = found->second;
  ASSERT_EQ(events.size(), 2u);

  // Present: started ten minutes before the base time 08:00:00.
  EXPECT_EQ(events[0].id, 1);
  EXPECT_EQ(events[0].start, utc(0x075000));
  EXPECT_EQ(events[0].duration, 0x003000u);
  EXPECT_EQ(events[0].running, 4);
  const Bytes *short_event = find_descriptor(events[0].descriptors, 0x4D);
  ASSERT_NE(short_event, nullptr);
  auto se = decode_descriptor<dvbpsi_short_event_dr_t>(0x4D, *short_event, dvbpsi_DecodeShortEventDr);
  // The code is three letters with no terminator, hence the explicit length.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(se.i_iso_639_code), 3), "deu");
  EXPECT_EQ(Bytes(se.i_event_name, se.i_event_name + se.i_event_name_length), named({0x15}, "Nachrichten"));
  EXPECT_EQ(Bytes(se.i_text, se.i_text + se.i_text_length), named({0x15}, "Aktuelles aus aller Welt"));

  // The extended text spans several descriptors, each with its own selector.
  std::string text;
  std::vector<std::pair<std::string, std::string>> items;
  // Counts the descriptors seen and doubles as the expected descriptor_number, which starts at 0
  // and must rise without gaps.
  int pieces = 0;
  for (const auto &[tag, body] : events[0].descriptors) {
    if (tag != 0x4E) continue;
    // Decoded here instead of through decode_descriptor: the item and text fields are pointers, so
    // they must be read while the descriptor is still alive.
    dvbpsi_descriptor_t *d = dvbpsi_NewDescriptor(tag, static_cast<uint8_t>(body.size()), const_cast<uint8_t *>(body.data()));
    dvbpsi_extended_event_dr_t *ee = dvbpsi_DecodeExtendedEventDr(d);
    ASSERT_NE(ee, nullptr);
    EXPECT_EQ(ee->i_descriptor_number, pieces);
    // The + 1 and - 1 drop the selector byte from each string: the 11 bytes of "Moderation" with
    // its selector become 10 characters.
    for (int i = 0; i < ee->i_entry_count; ++i)
      items.emplace_back(std::string(reinterpret_cast<char *>(ee->i_item_description[i]) + 1, ee->i_item_description_length[i] - 1),
                         std::string(reinterpret_cast<char *>(ee->i_item[i]) + 1, ee->i_item_length[i] - 1));
    // Guards the subtraction below: a length of 0 would turn into a huge size.
    ASSERT_GE(ee->i_text_length, 1);
    EXPECT_EQ(ee->i_text[0], 0x15);
    // The parts are joined without a separator, so a cut inside a word leaves no mark in the
    // result.
    text.append(reinterpret_cast<char *>(ee->i_text) + 1, ee->i_text_length - 1);
    ++pieces;
    dvbpsi_DeleteDescriptors(d);
  }
  // One descriptor would satisfy the checks above without testing the split at all.
  EXPECT_GE(pieces, 2);
  // Compares directly with the description's string, as both are UTF-8 once the selectors are
  // gone.
  EXPECT_EQ(text, tsgen::default_description().services[0].events[0].extended_text);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{{"Moderation", "Anna Beispiel"},
                                                                     {"Redaktion", "Team S\xC3\xBC" "d"}}));
  const Bytes *content = find_descriptor(events[0].descriptors, 0x54);
  ASSERT_NE(content, nullptr);
  auto c = decode_descriptor<dvbpsi_content_dr_t>(0x54, *content, dvbpsi_DecodeContentDr);
  ASSERT_EQ(c.i_contents_number, 1);
  // Both content levels in one byte: 2 in the upper half, 1 in the lower.
  EXPECT_EQ(c.p_content[0].i_type, 0x21);

  // Following: 08:20:00 for 1 h 30 min, rated 12 in Germany.
  EXPECT_EQ(events[1].id, 2);
  // 07:50 plus the 30 minutes of the present event, so the two events meet without a gap.
  EXPECT_EQ(events[1].start, utc(0x082000));
  EXPECT_EQ(events[1].duration, 0x013000u);
  EXPECT_EQ(events[1].running, 1);
  const Bytes *rating = find_descriptor(events[1].descriptors, 0x55);
  ASSERT_NE(rating, nullptr);
  auto r = decode_descriptor<dvbpsi_parental_rating_dr_t>(0x55, *rating, dvbpsi_DecodeParentalRatingDr);
  ASSERT_EQ(r.i_ratings_number, 1);
  EXPECT_EQ(r.p_parental_rating[0].i_country_code, 0x444555u);  // "DEU"
  // The rating field stores the minimum age minus 3, so 12 is sent as 9.
  EXPECT_EQ(r.p_parental_rating[0].i_rating, 12 - 3);
}

TEST_F(DvbpsiCrossCheck, EitScheduleAndTheLongestSectionDecode) {
  auto schedule = decoded_->eits.find({0x50, 0x0101});
  ASSERT_NE(schedule, decoded_->eits.end());
  // A set, so the check depends neither on the order of the events nor on one appearing twice.
  std::set<uint16_t> ids;
  for (const Event &e : schedule->second) ids.insert(e.id);
  EXPECT_EQ(ids, (std::set<uint16_t>{1, 2, 3}));
  // The late film starts at 13:50:00, in segment 4 of the first day.
  for (const Event &e : schedule->second)
    if (e.id == 3) {
      // Segments last three hours and count from 0, so 12:00 to 15:00 is segment 4. The id check
      // above ensures that event 3 exists.
      EXPECT_EQ(e.start, utc(0x135000));
    }

  auto turkish = decoded_->eits.find({0x4E, 0x0201});
  ASSERT_NE(turkish, decoded_->eits.end());
  const Bytes *short_event = find_descriptor(turkish->second[0].descriptors, 0x4D);
  ASSERT_NE(short_event, nullptr);
  auto se = decode_descriptor<dvbpsi_short_event_dr_t>(0x4D, *short_event, dvbpsi_DecodeShortEventDr);
  // Byte 0xFE is ş in ISO 8859-9. The literal is split because the next letter, a, is also a hex
  // digit.
  EXPECT_EQ(Bytes(se.i_event_name, se.i_event_name + se.i_event_name_length), named({0x05}, "Ak\xFE" "am Haberleri"));

  auto big = decoded_->eits.find({0x51, 0x0101});
  ASSERT_NE(big, decoded_->eits.end());
  EXPECT_GT(big->second.size(), 20u);
  size_t big_sections = 0;
  // 4096 bytes is the largest EIT section: 3 header bytes plus a section_length of 4093. The
  // comparison adds 1 for each such section.
  for (const tsgen::Section &s : output_->sections) big_sections += s.bytes.size() == 4096;
  EXPECT_GT(big_sections, 0u);
}

TEST_F(DvbpsiCrossCheck, TdtAndTotGiveTheBaseTimeAndTheLocalOffset) {
  ASSERT_FALSE(decoded_->tdt_times.empty());
  EXPECT_EQ(decoded_->tdt_times.front(), utc(0x080000));
  ASSERT_FALSE(decoded_->tot_times.empty());
  EXPECT_EQ(decoded_->tot_times.front(), utc(0x080000));
  ASSERT_GE(decoded_->tdt_times.size(), 2u);
  // The second TDT comes one second later, which shows that the sent time advances with the
  // stream.
  EXPECT_EQ(decoded_->tdt_times[1], utc(0x080001));
  const Bytes *offset = find_descriptor(decoded_->tot_descriptors, 0x58);
  ASSERT_NE(offset, nullptr);
  auto o = decode_descriptor<dvbpsi_local_time_offset_dr_t>(0x58, *offset, dvbpsi_DecodeLocalTimeOffsetDr);
  ASSERT_EQ(o.i_local_time_offsets_number, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(o.p_local_time_offset[0].i_country_code), 3), "DEU");
  // Polarity 0 means ahead of UTC; the offset itself is BCD hhmm.
  EXPECT_EQ(o.p_local_time_offset[0].i_local_time_offset_polarity, 0);
  EXPECT_EQ(o.p_local_time_offset[0].i_local_time_offset, 0x0100);  // +01:00
}

// A network of two multiplexes whose other one has more services than one
// SDT section holds.
class DvbpsiOtherMultiplex : public ::testing::Test {
 protected:
  // Builds 60 services on a second multiplex. Each takes at least 39 bytes in the SDT (5 of
  // header, 34 of service descriptor), so 60 need 2340 or more, well over the 1024 bytes of one
  // section.
  static void SetUpTestSuite() {
    tsgen::Description d = tsgen::default_description();
    d.duration_ms = 1200;
    tsgen::OtherTransport other;
    other.transport_stream_id = 2;
    other.frequency_hz = 514000000;
    for (uint16_t i = 0; i < 60; ++i) {
      tsgen::Service s;
      s.service_id = static_cast<uint16_t>(0x1000 + i);
      s.name = "Other service " + std::to_string(i);
      s.provider = "Other provider";
      s.lcn = static_cast<uint16_t>(100 + i);
      s.eit_schedule = false;
      // The first service alone has present/following data, matching the single event added below.
      s.eit_present_following = i == 0;
      other.services.push_back(s);
    }
    tsgen::Event e;
    e.event_id = 77;
    // Seconds relative to the base time: 30 before 08:00:00 is 07:59:30.
    e.start = -30;
    e.duration = 600;
    e.name = "Elsewhere";
    e.text = "On the other multiplex";
    other.services[0].events = {e};
    // The list copies other, so its services and events must be complete by now.
    d.other_transports = {other};
    decoded_ = new Decoded(decode(tsgen::generate(d)));
  }
  static void TearDownTestSuite() { delete decoded_; }
  static Decoded *decoded_;
};

Decoded *DvbpsiOtherMultiplex::decoded_ = nullptr;

TEST_F(DvbpsiOtherMultiplex, NitListsBothMultiplexesWithTheirFrequencies) {
  ASSERT_FALSE(decoded_->nits.empty());
  const Decoded::Nit &nit = decoded_->nits.front();
  // ASSERT, because the lines below index the second entry.
  ASSERT_EQ(nit.all_ts_ids, (std::vector<uint16_t>{1, 2}));
  const Bytes *terrestrial = find_descriptor(nit.all_ts_descriptors[1], 0x5A);
  ASSERT_NE(terrestrial, nullptr);
  auto t = decode_descriptor<dvbpsi_terr_deliv_sys_dr_t>(0x5A, *terrestrial, dvbpsi_DecodeTerrDelivSysDr);
  EXPECT_EQ(t.i_centre_frequency, 51400000u);
  const Bytes *lcn = find_descriptor(nit.all_ts_descriptors[1], 0x83);
  ASSERT_NE(lcn, nullptr);
  auto l = decode_descriptor<dvbpsi_lcn_dr_t>(0x83, *lcn, dvbpsi_DecodeLCNDr);
  // An entry takes 4 bytes, so 60 fill 240 of the 255 a descriptor body can hold; 63 would be the
  // limit.
  ASSERT_EQ(l.i_number_of_entries, 60);
  EXPECT_EQ(l.p_entries[59].i_logical_channel_number, 159);
}

TEST_F(DvbpsiOtherMultiplex, SdtOtherSpansSectionsAndKeepsEveryService) {
  EXPECT_EQ(decoded_->sdt_other_ts_id, 2);
  ASSERT_EQ(decoded_->other_services.size(), 60u);
  // 0x103B is 0x1000 + 59, the last service, so finding it shows the list was read to its end.
  const Bytes *service = find_descriptor(decoded_->other_services.at(0x103B).descriptors, 0x48);
  ASSERT_NE(service, nullptr);
  auto sd = decode_descriptor<dvbpsi_service_dr_t>(0x48, *service, dvbpsi_DecodeServiceDr);
  EXPECT_EQ(Bytes(sd.i_service_name, sd.i_service_name + sd.i_service_name_length), bytes("Other service 59"));
  EXPECT_EQ(decoded_->services.size(), 3u) << "SDT actual is unchanged";
}

TEST_F(DvbpsiOtherMultiplex, EitOtherCarriesTheOtherMultiplexesEvents) {
  // 0x4F is present/following for another transport stream, and 0x1000 is the service that was
  // given the event.
  auto found = decoded_->eits.find({0x4F, 0x1000});
  ASSERT_NE(found, decoded_->eits.end());
  ASSERT_EQ(found->second.size(), 1u);
  EXPECT_EQ(found->second[0].id, 77);
  EXPECT_EQ(found->second[0].start, utc(0x075930));
}

}  // namespace
