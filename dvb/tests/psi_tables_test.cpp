// PAT, PMT, SDT and NIT sections into multiplex, program, name and
// component rows.
#include <atomic>
#include <memory>

#include <zemta/pemu_interfaces.h>
#include <zemta/pemu_msg.h>

#include "dvb_test_support.h"

using namespace dvbtest;

namespace {

// Global because the handler is a plain function without a context; SetUp sets it back to 0 for
// each test.
std::atomic<int> g_services_changed{0};
void count_services_changed(int32_t) { ++g_services_changed; }

constexpr uint16_t kTs = 1;
constexpr uint16_t kOn = 0x233A;
constexpr uint16_t kNetwork = 0x3001;

// Feeds sections to the parser and reads the rows back through SQL. state_ is the multiplex state
// carried from one section to the next: the PAT and SDT fill in ids that later sections are
// matched by.
class PsiTables : public ProviderDb {
 protected:
  void SetUp() override {
    ProviderDb::SetUp();
    g_services_changed = 0;
    dvb_si_set_services_changed_handler(count_services_changed);
  }
  void TearDown() override {
    dvb_si_set_services_changed_handler(nullptr);
    ProviderDb::TearDown();
  }

  // Feeds a copy of exactly the section's size, so that a read past it is
  // caught by the address sanitizer.
  int32_t feed_exact(const Bytes &section, uint32_t pid = 0) {
    // A Bytes vector may have spare room behind its data, where a read too far could go unnoticed;
    // this array has none.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[section.size()]);
    std::copy(section.begin(), section.end(), copy.get());
    return dvb_psi(copy.get(), db_, &state_, static_cast<uint32_t>(section.size()), DVB_NETWORK_TERRESTRIAL, pid,
                   nullptr);
  }

  Row program(int number) {
    auto found = rows("SELECT * FROM program WHERE program.program_number = '" + std::to_string(number) + "';");
    // An unknown number gives an empty Row, whose fields read as empty text; passed on to
    // components_of or names_of, its missing id throws.
    return found.empty() ? Row() : found[0];
  }

  std::vector<Row> components_of(const Row &program) {
    return rows("SELECT * FROM component WHERE component.fk_program_id = '" + program.at("id") + "';");
  }

  std::vector<Row> names_of(const Row &program) {
    return rows("SELECT * FROM program_text WHERE program_text.fk_program_id = '" + program.at("id") + "';");
  }
};

TEST_F(PsiTables, PatFilesTheMultiplexAndItsPrograms) {
  // -1 is what a PAT gives even when it is filed; a NIT, by contrast, returns a multiplex id.
  EXPECT_EQ(-1, feed(pat(kTs, 3, {{0, 0x10}, {10, 0x100}, {11, 0x110}})));
  auto multiplexes = rows("SELECT * FROM multiplex;");
  ASSERT_EQ(1u, multiplexes.size());
  // The frequency and bandwidth come from the tuning state, as a PAT carries neither.
  EXPECT_EQ("506000", multiplexes[0]["frequency"]);
  EXPECT_EQ("8000", multiplexes[0]["bandwidth"]);
  EXPECT_EQ("1", multiplexes[0]["ts_id"]);
  EXPECT_EQ("3", multiplexes[0]["pat_version"]);
  EXPECT_EQ("-1", multiplexes[0]["sdt_version"]);
  EXPECT_EQ("-1", multiplexes[0]["nit_version"]);
  EXPECT_EQ(as_int(multiplexes[0]["id"]), state_.multiplex_id);
  EXPECT_EQ(kTs, state_.transport_stream_id);

  ASSERT_EQ(2u, count("program"));  // the network PID entry is no program
  Row p = program(11);
  // 272 is 0x110. A program new in this first PAT counts as present at once, although its PMT is
  // still to come.
  EXPECT_EQ("272", p["pmt_pid"]);
  EXPECT_EQ("1", p["present"]);
  EXPECT_EQ("-1", p["pmt_version"]);
  EXPECT_EQ("0", p["free_ca_mode"]);
  EXPECT_EQ(1, g_services_changed.load());
}

TEST_F(PsiTables, PatOfTheStoredVersionChangesNothing) {
  feed(pat(kTs, 3, {{10, 0x100}}));
  // A mark that filing the PAT anew would wipe, as a new version sets pmt_version back to -1.
  exec(db_, "UPDATE program SET pmt_version = '5';");
  feed(pat(kTs, 3, {{10, 0x100}, {12, 0x120}}));
  EXPECT_EQ(1u, count("program"));
  EXPECT_EQ("5", program(10)["pmt_version"]);
  EXPECT_EQ(1, g_services_changed.load());
}

TEST_F(PsiTables, PatVersionChangeLeavesKnownProgramsAbsentUntilTheirPmt) {
  feed(pat(kTs, 3, {{10, 0x100}}));
  feed(pmt(10, 0, 0x101, {}, {{0x02, 0x101, {}}}), 0x100);
  EXPECT_EQ("1", program(10)["present"]);
  feed(pat(kTs, 4, {{10, 0x200}}));
  Row p = program(10);
  // A known program is marked absent until a PMT confirms it, and its PMT version is forgotten so
  // that the PMT is read even if its number has not changed.
  EXPECT_EQ("0", p["present"]);
  EXPECT_EQ("-1", p["pmt_version"]);
  EXPECT_EQ("512", p["pmt_pid"]);
  EXPECT_EQ(2, g_services_changed.load());
}

TEST_F(PsiTables, PmtStoresComponentsLanguagesTeletextAndServiceClass) {
  // The queue has to exist before task_id names it, since the PMT below posts a message there.
  ASSERT_EQ(0, pemu_msg_queue_create(77));
  state_.task_id = 77;
  feed(pat(kTs, 1, {{10, 0x100}, {11, 0x110}}));
  Bytes teletext_body = bytes("fin");
  put8(teletext_body, (2 << 3) | 1);  // subtitle page, magazine 1
  put8(teletext_body, 0x00);
  append(teletext_body, "swe");
  // Magazine 8 is coded as 0 in three bits, which is what 8 % 8 gives; the byte is 40.
  put8(teletext_body, (5 << 3) | 8 % 8);
  put8(teletext_body, 0x88);
  Bytes subtitling_body = bytes("fin");
  put8(subtitling_body, 0x10);
  put16(subtitling_body, 1);
  put16(subtitling_body, 2);
  // Three streams share type 0x06, private data, and only their descriptors tell them apart: 0x56
  // teletext, 0x59 subtitling and 0x6A AC-3 audio. Descriptor 0x52 gives the component tag.
  feed(pmt(10, 2, 0x101, descriptor(0x09, {0x0B, 0x00, 0xE0, 0x50}),
           {{0x1B, 0x101, descriptor(0x52, {1})},
            {0x03, 0x102, language_descriptor("fin", 0) + descriptor(0x52, {2})},
            {0x06, 0x103, descriptor(0x56, teletext_body)},
            {0x06, 0x104, descriptor(0x59, subtitling_body)},
            {0x06, 0x105, descriptor(0x6A, {0x00}) + language_descriptor("eng")}}),
       0x100);
  Row p = program(10);
  // The row's own code, here 4 for a service with H.264 video and 1 for the audio-only one below;
  // it differs from what pemu_mpeg2_service_type_get reports, which is 1 for television and 2 for
  // radio.
  EXPECT_EQ("4", p["service_type"]);
  EXPECT_EQ("1", p["free_ca_mode"]);
  EXPECT_EQ("2", p["pmt_version"]);
  EXPECT_EQ("257", p["pcr_pid"]);
  auto components = components_of(p);
  ASSERT_EQ(5u, components.size());
  EXPECT_EQ("27", components[0]["stream_type"]);
  EXPECT_EQ("257", components[0]["pid"]);
  EXPECT_EQ("1", components[0]["component_tag"]);
  EXPECT_EQ("3", components[1]["stream_type"]);
  EXPECT_EQ("fin", components[1]["language_code"]);
  // Teletext and AC-3 get a stream type of their own, the latter 129, in place of the 6 from the
  // PMT; subtitling keeps the 6.
  EXPECT_EQ(std::to_string(DVB_STREAM_TYPE_TELETEXT), components[2]["stream_type"]);
  EXPECT_EQ("fin", components[2]["language_code"]);
  EXPECT_EQ("6", components[3]["stream_type"]);
  EXPECT_EQ("fin", components[3]["language_code"]);
  EXPECT_EQ("129", components[4]["stream_type"]);
  EXPECT_EQ("eng", components[4]["language_code"]);
  for (auto &c : components) EXPECT_EQ("1", c["present"]);

  auto pages = rows("SELECT * FROM component_teletext WHERE component_teletext.fk_component_id = '" +
                    components[2]["id"] + "';");
  ASSERT_EQ(2u, pages.size());
  EXPECT_EQ("2", pages[0]["type"]);
  EXPECT_EQ("1", pages[0]["magazine_number"]);
  EXPECT_EQ("0", pages[0]["page_number"]);
  EXPECT_EQ("5", pages[1]["type"]);
  // Stored as the raw byte: 0x88 is 136, though it stands for page 88.
  EXPECT_EQ("136", pages[1]["page_number"]);
  auto subtitles = rows("SELECT * FROM component_subtitling;");
  ASSERT_EQ(1u, subtitles.size());
  EXPECT_EQ("16", subtitles[0]["subtitling_type"]);
  EXPECT_EQ("1", subtitles[0]["composition_page_id"]);
  EXPECT_EQ("2", subtitles[0]["ancillary_page_id"]);

  pemu_message *message = nullptr;
  ASSERT_EQ(0, pemu_msg_queue_recv(77, &message, 1000));
  EXPECT_EQ(PEMU_ESG_FEEDS_CHANGED_EVENT, message->message_id);
  // The event struct starts with the message header, so the one block is read through both types
  // and freed once, as message.
  auto *event = reinterpret_cast<pemu_esg_feeds_changed_event *>(message);
  EXPECT_EQ(1u, event->word0);  // provider id
  EXPECT_EQ(1u, event->object_type);
  EXPECT_EQ(static_cast<uint32_t>(as_int(p["id"])), event->object_id);
  pemu_mem_free(message);
  pemu_msg_queue_remove(77);

  feed(pmt(11, 0, 0x111, {}, {{0x04, 0x111, {}}}), 0x110);
  EXPECT_EQ("1", program(11)["service_type"]);
  EXPECT_EQ("0", program(11)["free_ca_mode"]);
}

TEST_F(PsiTables, PmtVersionBumpKeepsFeedIdsOfUnchangedStreams) {
  feed(pat(kTs, 1, {{10, 0x100}}));
  feed(pmt(10, 1, 0x101, {}, {{0x02, 0x101, descriptor(0x52, {1})}, {0x03, 0x102, descriptor(0x52, {2})}}), 0x100);
  auto before = components_of(program(10));
  feed(pmt(10, 1, 0x101, {}, {{0x02, 0x101, descriptor(0x52, {1})}}), 0x100);  // same version: ignored
  EXPECT_EQ(2u, components_of(program(10)).size());
  // Version 2 moves the audio from 0x102 to 0x109 but keeps its tag 2, so a stream is known by its
  // PID and not by its component tag.
  feed(pmt(10, 2, 0x101, {}, {{0x02, 0x101, descriptor(0x52, {1})}, {0x03, 0x109, descriptor(0x52, {2})}}), 0x100);
  auto after = components_of(program(10));
  // The old audio row stays, marked absent: 257, 258 and 265 are PIDs 0x101, 0x102 and 0x109.
  ASSERT_EQ(3u, after.size());
  std::map<std::string, Row> by_pid;
  for (auto &c : after) by_pid[c["pid"]] = c;
  EXPECT_EQ(before[0]["id"], by_pid["257"]["id"]);  // video kept its feed id
  EXPECT_EQ("1", by_pid["257"]["present"]);
  EXPECT_EQ("0", by_pid["258"]["present"]);  // the audio PID moved: a new feed
  EXPECT_EQ("1", by_pid["265"]["present"]);
  EXPECT_NE(before[1]["id"], by_pid["265"]["id"]);
}

TEST_F(PsiTables, SdtNamesServicesPerLanguageAndFollowsRenames) {
  feed(pat(kTs, 1, {{10, 0x100}, {11, 0x110}}));
  // Each entry is a language, a length and provider name, then a length and service name. The
  // Swedish entry has provider length 0.
  Bytes multilingual = bytes("fin");
  put8(multilingual, 3);
  append(multilingual, "Yle");
  put8(multilingual, 5);
  append(multilingual, "Uutis");
  append(multilingual, "swe");
  put8(multilingual, 0);
  put8(multilingual, 6);
  append(multilingual, "Nyhet\x05");  // selector inside the name: just a byte
  // Names come from the broadcast and go into SQL text, so quotes and even a whole statement must
  // be stored as they are.
  feed(sdt(kTs, kOn, 1, {{10, false, service_descriptor("Yle", "News") + descriptor(0x5D, multilingual)},
                         {11, true, service_descriptor("It's", "Rock'n'Roll'); DELETE FROM program;")}}));
  EXPECT_EQ(kOn, state_.original_network_id);
  auto multiplexes = rows("SELECT * FROM multiplex;");
  ASSERT_EQ(1u, multiplexes.size());
  EXPECT_EQ(std::to_string(kOn), multiplexes[0]["on_id"]);
  EXPECT_EQ("1", multiplexes[0]["sdt_version"]);

  auto names = names_of(program(10));
  // The plain service descriptor gives the row without a language, followed by one row for each
  // multilingual entry.
  ASSERT_EQ(3u, names.size());
  EXPECT_EQ("", names[0]["language_code"]);
  EXPECT_EQ("News", names[0]["name"]);
  EXPECT_EQ("Yle", names[0]["provider_name"]);
  EXPECT_EQ("fin", names[1]["language_code"]);
  EXPECT_EQ("Uutis", names[1]["name"]);
  EXPECT_EQ("swe", names[2]["language_code"]);

  ASSERT_EQ(2u, count("program"));
  auto quoted = names_of(program(11));
  ASSERT_EQ(1u, quoted.size());
  EXPECT_EQ("Rock'n'Roll'); DELETE FROM program;", quoted[0]["name"]);
  EXPECT_EQ("It's", quoted[0]["provider_name"]);
  EXPECT_EQ("1", program(11)["free_ca_mode"]);

  feed(sdt(kTs, kOn, 2, {{10, false, service_descriptor("Yle", "News 24")}}));
  std::map<std::string, std::string> by_language;
  for (auto &n : names_of(program(10))) by_language[n["language_code"]] = n["name"];
  EXPECT_EQ(3u, by_language.size());
  EXPECT_EQ("News 24", by_language[""]);
  EXPECT_EQ("Uutis", by_language["fin"]);
}

TEST_F(PsiTables, SdtOfAnotherTransportStreamIsIgnored) {
  feed(pat(kTs, 1, {{10, 0x100}}));
  // This is transport stream 2 while the PAT said 1, so neither the names nor the network id may
  // be taken.
  feed(sdt(kTs + 1, kOn, 1, {{10, false, service_descriptor("Other", "Other")}}));
  EXPECT_EQ(0u, count("program_text"));
  EXPECT_EQ(-1, state_.original_network_id);
}

TEST_F(PsiTables, MultilingualNamesWithoutALanguageCodeAreNotStored) {
  feed(pat(kTs, 1, {{10, 0x100}}));
  // An apostrophe cannot be part of a language code. The entry is dropped alone, and the plain
  // name of the same service stays.
  Bytes multilingual = bytes("e'g");
  put8(multilingual, 0);
  put8(multilingual, 3);
  append(multilingual, "Bad");
  feed(sdt(kTs, kOn, 1, {{10, false, service_descriptor("P", "Good") + descriptor(0x5D, multilingual)}}));
  auto names = names_of(program(10));
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ("Good", names[0]["name"]);
}

TEST_F(PsiTables, SdtWaitsForEverySectionBeforeStoringItsVersion) {
  feed(pat(kTs, 1, {{10, 0x100}, {11, 0x110}}));
  // Holds which sections of the table have come and has to live as long as the table is being
  // collected, so the caller owns it; it starts all zero.
  uint8_t bitmap[DVB_SECTION_BITMAP_SIZE] = {};
  feed(sdt(kTs, kOn, 7, {{10, false, service_descriptor("P", "A")}}, 0, 1), 0x11, bitmap);
  // Storing 7 now could make the second section look like a repeat.
  EXPECT_EQ("-1", rows("SELECT * FROM multiplex;")[0]["sdt_version"]);
  feed(sdt(kTs, kOn, 7, {{11, false, service_descriptor("P", "B")}}, 1, 1), 0x11, bitmap);
  EXPECT_EQ("7", rows("SELECT * FROM multiplex;")[0]["sdt_version"]);
}

// Adds a PAT and an SDT, so that the transport stream and original network ids are known by the
// time a NIT entry has to be matched to the tuned multiplex.
class PsiNit : public PsiTables {
 protected:
  void SetUp() override {
    PsiTables::SetUp();
    feed(pat(kTs, 1, {{10, 0x100}, {11, 0x110}}));
    feed(sdt(kTs, kOn, 1, {{10, false, service_descriptor("P", "A")}}));
  }
};

TEST_F(PsiNit, NitStoresNetworkIdNameAndChannelNumbers) {
  int32_t multiplex_id = feed(nit(kNetwork, 4, descriptor(0x40, bytes("Test 'net")),
                                  {{kTs, kOn, terrestrial_delivery(506000) + lcn_descriptor({{10, 5}, {11, 7}})}}),
                              0x10);
  EXPECT_EQ(state_.multiplex_id, multiplex_id);
  auto multiplexes = rows("SELECT * FROM multiplex;");
  ASSERT_EQ(1u, multiplexes.size());
  EXPECT_EQ(std::to_string(kNetwork), multiplexes[0]["nw_id"]);
  EXPECT_EQ("4", multiplexes[0]["nit_version"]);
  EXPECT_EQ("5", program(10)["logical_channel_number"]);
  // Service 11 gets its number though the SDT did not list it, because the PAT filed its row.
  EXPECT_EQ("7", program(11)["logical_channel_number"]);
  auto network = rows("SELECT * FROM multiplex_text;");
  ASSERT_EQ(1u, network.size());
  EXPECT_EQ("Test 'net", network[0]["network_name"]);
  EXPECT_EQ(kNetwork, state_.network_id);

  // Same version again: nothing is read.
  exec(db_, "UPDATE program SET logical_channel_number = '99';");
  // The repeated version gives -1, and the 99 set by hand shows that no channel number was
  // written.
  EXPECT_EQ(-1, feed(nit(kNetwork, 4, {}, {{kTs, kOn, lcn_descriptor({{10, 1}})}}), 0x10));
  EXPECT_EQ("99", program(10)["logical_channel_number"]);
}

TEST_F(PsiNit, NitNeverRewritesAnotherMultiplexRow) {
  // On another frequency, with values of its own in the columns checked below, so that an
  // overwrite shows.
  exec(db_, "INSERT INTO multiplex (frequency, bandwidth, modulation, symbolrate, nw_id, ts_id, on_id) VALUES "
            "('514000', '7000', '3', '6900', '77', '2', '8888');");
  // The other multiplex is listed without a delivery frequency, and the
  // frontend's state carries tuning values of its own.
  state_.modulation = 9;
  feed(nit(kNetwork, 1, {}, {{2, 8888, {}}, {kTs, kOn, terrestrial_delivery(506000)}, {3, kOn, {}}}), 0x10);
  auto other = rows("SELECT * FROM multiplex WHERE multiplex.frequency = '514000';");
  ASSERT_EQ(1u, other.size());
  EXPECT_EQ("7000", other[0]["bandwidth"]);
  EXPECT_EQ("3", other[0]["modulation"]);
  EXPECT_EQ("77", other[0]["nw_id"]);
  EXPECT_EQ("2", other[0]["ts_id"]);
  EXPECT_EQ("8888", other[0]["on_id"]);
  EXPECT_EQ(2u, count("multiplex"));  // nothing filed for ts 3 under this frequency
  auto own = rows("SELECT * FROM multiplex WHERE multiplex.frequency = '506000';");
  ASSERT_EQ(1u, own.size());
  EXPECT_EQ(std::to_string(kNetwork), own[0]["nw_id"]);
}

TEST_F(PsiNit, CableEntryOnATerrestrialFrontendAndBadFrequencyAreSkipped) {
  Bytes cable;
  put32(cable, 0x03120000);  // 312 MHz in BCD
  cable.resize(11, 0x00);
  feed(nit(kNetwork, 1, {}, {{kTs, kOn, descriptor(0x44, cable) + lcn_descriptor({{10, 3}})},
                              {9, kOn, terrestrial_delivery(150000)}}),
       0x10);
  EXPECT_NE("3", program(10)["logical_channel_number"]);
  auto multiplexes = rows("SELECT * FROM multiplex;");
  // The 150000 kHz given for transport stream 9 was refused as a frequency, so no row was added.
  ASSERT_EQ(1u, multiplexes.size());
  EXPECT_EQ("506000", multiplexes[0]["frequency"]);
}

// A multiplex without an SDT: the NIT's entry for the transport stream the
// PAT named gives the original network id, to the state and to the row the
// PAT filed (none is added), so that the NIT's channel numbers are kept.
TEST_F(PsiTables, WithoutSdtTheNitNamesTheOriginalNetwork) {
  Bytes cable;
  put32(cable, 0x03120000);
  cable.resize(11, 0x00);
  // The network id is taken only when one candidate is left: 506000 picks between two networks,
  // while 506166 is accepted since no other network competes.
  struct Case {
    const char *what;
    std::vector<NitTransport> transports;
    int32_t taken;  // -1: none
  } cases[] = {
      {"the entry of the transport stream", {{2, 0x1111, {}}, {kTs, kOn, {}}}, kOn},
      {"its delivery frequency picks one of two networks",
       {{kTs, 0x1111, terrestrial_delivery(514000)}, {kTs, kOn, terrestrial_delivery(506000)}}, kOn},
      {"a frequency apart from the tuned one still names the only network",
       {{kTs, kOn, terrestrial_delivery(506166)}}, kOn},
      {"two networks nothing tells apart", {{kTs, 0x1111, {}}, {kTs, kOn, {}}}, -1},
      {"no entry of the transport stream", {{2, kOn, {}}}, -1},
      {"a cable entry on a terrestrial frontend", {{kTs, kOn, descriptor(0x44, cable)}}, -1},
  };
  // A frontend newly on the multiplex, of which only the PAT is in.
  auto pat_only = [this] {
    exec(db_, "DELETE FROM program;");
    exec(db_, "DELETE FROM multiplex;");
    // The state is reset along with the rows, or the network id taken in one case would still be
    // set in the next.
    dvb_multiplex_state_reset(&state_, 0);
    state_.frequency = 506000;
    feed(pat(kTs, 1, {{10, 0x100}}));
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    pat_only();
    ASSERT_EQ(-1, state_.original_network_id);
    Bytes section = nit(kNetwork, 3, {}, c.transports);
    EXPECT_EQ(c.taken == -1 ? 1 : 0,
              dvb_nit_adopt_original_network_id(section.data(), static_cast<uint32_t>(section.size()), db_, &state_,
                                                DVB_NETWORK_TERRESTRIAL));
    EXPECT_EQ(c.taken, state_.original_network_id);
    auto multiplexes = rows("SELECT * FROM multiplex;");
    ASSERT_EQ(1u, multiplexes.size());
    EXPECT_EQ(c.taken == -1 ? "-1" : std::to_string(c.taken), multiplexes[0]["on_id"]);
  }

  // Once taken, the NIT files its channel numbers on the PAT's programs,
  // and a second NIT changes nothing more.
  Bytes numbered = nit(kNetwork, 4, {}, {{kTs, kOn, lcn_descriptor({{10, 5}})}});
  pat_only();
  ASSERT_EQ(0, dvb_nit_adopt_original_network_id(numbered.data(), static_cast<uint32_t>(numbered.size()), db_,
                                                 &state_, DVB_NETWORK_TERRESTRIAL));
  // Nothing is left to adopt, as the state already holds an id.
  EXPECT_EQ(1, dvb_nit_adopt_original_network_id(numbered.data(), static_cast<uint32_t>(numbered.size()), db_,
                                                 &state_, DVB_NETWORK_TERRESTRIAL));
  // Now that the network id is known, the NIT finds its multiplex and files channel 5.
  EXPECT_EQ(state_.multiplex_id, feed(numbered, 0x10));
  EXPECT_EQ(1u, count("multiplex"));
  EXPECT_EQ("5", program(10)["logical_channel_number"]);
}

// Length fields that claim more than the section holds end their loop; the
// sanitizer sees every read.
TEST_F(PsiTables, LengthFieldsNeverCarryReadsPastTheSection) {
  // The PMT cases need program 10 on file, and the sections of each table have versions of their
  // own so that none is passed over as a repeat.
  feed(pat(kTs, 1, {{10, 0x100}}));
  struct Case {
    const char *what;
    Bytes section;
    // Counted from the table id: in a PMT with no program info the first stream starts at 12, so
    // its ES info length is at 15.
    size_t patch_at;  // offset of a 12-bit length field to set to 0xFFF
  } cases[] = {
      {"program info length", pmt(10, 1, 0x101, descriptor(0x09, {0, 0}), {{0x02, 0x101, {}}}), 10},
      {"ES info length", pmt(10, 2, 0x101, {}, {{0x02, 0x101, language_descriptor("eng")}}), 15},
      {"SDT descriptor loop", sdt(kTs, kOn, 3, {{10, false, service_descriptor("P", "N")}}), 14},
      {"NIT network descriptors", nit(kNetwork, 5, descriptor(0x40, bytes("n")), {}), 8},
      {"NIT transport loop", nit(kNetwork, 6, {}, {{kTs, kOn, lcn_descriptor({{10, 1}})}}), 10},
      {"NIT transport descriptors", nit(kNetwork, 7, {}, {{kTs, kOn, lcn_descriptor({{10, 1}})}}), 16},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes section = c.section;
    // Keeps the four upper bits and makes the length 4095, which is more than any section here
    // holds.
    section[c.patch_at] |= 0x0F;
    section[c.patch_at + 1] = 0xFF;
    feed_exact(section, 0x100);
    // A descriptor length past its loop, and a section cut before its CRC.
    Bytes cut(section.begin(), section.end() - 3);
    // The outer length is made to agree with the cut, so that the section gets past the
    // whole-section check and into the parsers: 40 bytes cut to 37 would give 34.
    cut[1] = static_cast<uint8_t>(0xB0 | ((cut.size() - 3) >> 8));
    cut[2] = static_cast<uint8_t>(cut.size() - 3);
    feed_exact(cut, 0x100);
  }
  Bytes long_descriptor = pmt(10, 9, 0x101, {}, {{0x02, 0x101, language_descriptor("eng")}});
  // The stream starts at 12 and its descriptors at 17, so 18 is the length after the tag.
  long_descriptor[18] = 0xFF;  // the language descriptor's length
  feed_exact(long_descriptor, 0x100);
}

}  // namespace

namespace {

// Inner lengths past the section in a section that is otherwise whole:
// what is there is used, and no service loses its name or its streams.
TEST_F(PsiTables, OverrunningInnerLengthsKeepWhatIsValid) {
  feed(pat(kTs, 1, {{10, 0x100}}));
  // Sets the length at the given offset to 4095 and then renews the CRC over all but the last four
  // bytes, so that nothing else about the section is wrong.
  auto overrun = [](Bytes section, size_t at) {
    section[at] |= 0x0F;
    section[at + 1] = 0xFF;
    section.resize(section.size() - 4);
    put32(section, crc32_mpeg2(section.data(), section.size()));
    return section;
  };
  // The SDT's descriptor loop runs past the section: the name still comes.
  feed_exact(overrun(sdt(kTs, kOn, 3, {{10, false, service_descriptor("P", "Named")}}), 14), 0x11);
  std::vector<Row> names = names_of(program(10));
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ("Named", names[0].at("name"));
  // A PMT of a new version whose program info runs past the section keeps
  // the streams of the one before.
  feed_exact(pmt(10, 1, 0x101, {}, {{0x02, 0x101, {}}, {0x03, 0x102, language_descriptor("eng")}}), 0x100);
  ASSERT_EQ(2u, components_of(program(10)).size());
  // With the program info length wrong there is no telling where the stream loop begins, so
  // version 2 cannot replace the streams.
  feed_exact(overrun(pmt(10, 2, 0x101, descriptor(0x09, {0, 0}), {{0x02, 0x101, {}}}), 10), 0x100);
  std::vector<Row> components = components_of(program(10));
  ASSERT_EQ(2u, components.size());
  for (const Row &component : components) EXPECT_EQ("1", component.at("present"));
  // An ES info length past the section: the stream itself is kept.
  feed_exact(overrun(pmt(10, 3, 0x101, {}, {{0x02, 0x101, {}}, {0x03, 0x103, language_descriptor("deu")}}), 20),
             0x100);
  // PID 259 is 0x103, the second stream. It starts at 17, five bytes after the first, which puts
  // its overrun ES info length at 20.
  bool audio_present = false;
  for (const Row &component : components_of(program(10)))
    if (component.at("pid") == "259" && component.at("present") == "1") audio_present = true;
  EXPECT_TRUE(audio_present);
}

TEST_F(PsiTables, TdtStoresHowFarTheLocalClockIsFromTheNetwork) {
  // The state table starts out without rows, and the offset is read back from this one.
  exec(db_, "INSERT INTO state (frequency, time_offset) VALUES ('0', '0');");
  uint32_t now = 0;
  pemu_time_get_system_time(&now);
  Bytes tdt{0x70, 0x70, 0x05};
  // The offset is local time less network time, so a network 100 seconds behind gives +100; the 5
  // allowed on top cover seconds that pass during the test.
  append(tdt, utc_time(now - 100));
  EXPECT_EQ(-1, feed(tdt, 0x14));
  int offset = as_int(rows("SELECT * FROM state;")[0]["time_offset"]);
  EXPECT_GE(offset, 100);
  EXPECT_LE(offset, 105);
  // Nine bytes, though the length field still says 5, which with the 3 header bytes makes 8.
  Bytes longer = tdt;
  longer.push_back(0);
  exec(db_, "UPDATE state SET time_offset = '0';");
  feed(longer, 0x14);  // not a TDT of 8 bytes
  EXPECT_EQ("0", rows("SELECT * FROM state;")[0]["time_offset"]);
}

}  // namespace

namespace {

TEST_F(PsiTables, DispatcherRefusesWhatIsNoWholeSection) {
  Bytes section = pat(kTs, 1, {{10, 0x100}});
  EXPECT_EQ(-1, dvb_psi(nullptr, db_, &state_, 20, DVB_NETWORK_TERRESTRIAL, 0, nullptr));
  EXPECT_EQ(-1, feed_exact(Bytes(section.begin(), section.begin() + 5)));
  Bytes cut(section.begin(), section.end() - 1);  // section_length says one byte more
  EXPECT_EQ(-1, feed_exact(cut));
  EXPECT_EQ(0u, count("multiplex"));
  // The same body under table ids that must not be read as a PAT. A filed PAT also returns -1, so
  // the row count after the loop is what shows that none was filed.
  for (uint8_t table : {0x01, 0x4F, 0x60, 0x6F, 0x73, 0x80}) {
    SCOPED_TRACE(table);
    Bytes other = section;
    other[0] = table;
    EXPECT_EQ(-1, feed_exact(other));
  }
  EXPECT_EQ(0u, count("multiplex"));
  // The untouched section is filed, so it was the table id or the size that kept the others out.
  EXPECT_EQ(-1, feed_exact(section));
  EXPECT_EQ(1u, count("multiplex"));
}

}  // namespace
