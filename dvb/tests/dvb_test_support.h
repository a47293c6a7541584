// Section builder and provider-database fixture for the DVB parser tests.
#ifndef DVB_TESTS_DVB_TEST_SUPPORT_H
#define DVB_TESTS_DVB_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <zemta/pemu_db.h>

#include "dvb/dvb_schema.h"
#include "dvb/dvb_si.h"

namespace dvbtest {

using Bytes = std::vector<uint8_t>;

// Builds DVB tables byte by byte and runs them through the parser against a temporary provider
// database. The put functions append big-endian values and keep just the low bits that fit.
// Descriptor builders add a tag and a length, and table builders join descriptors into a body that
// long_section completes with header and CRC. ProviderDb opens a new database for each test,
// passes sections to dvb_psi through feed and reads the outcome back as text rows. Its multiplex
// state carries over from one feed to the next, so the order of sections within a test matters.
inline void put8(Bytes &b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
inline void put16(Bytes &b, uint32_t v) { put8(b, v >> 8); put8(b, v); }
inline void put24(Bytes &b, uint32_t v) { put8(b, v >> 16); put16(b, v); }
inline void put32(Bytes &b, uint32_t v) { put16(b, v >> 16); put16(b, v); }
inline void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }
inline void append(Bytes &b, const std::string &text) { b.insert(b.end(), text.begin(), text.end()); }
inline Bytes operator+(Bytes a, const Bytes &b) {
  append(a, b);
  return a;
}
inline Bytes bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

// The size goes into a single byte, so a body may have at most 255 bytes.
inline Bytes descriptor(uint8_t tag, const Bytes &body) {
  Bytes d{tag, static_cast<uint8_t>(body.size())};
  append(d, body);
  return d;
}

// The CRC of MPEG-2 sections: highest bit first, starting from all ones, without a final
// inversion. Run over a whole section including its CRC it gives 0.
inline uint32_t crc32_mpeg2(const uint8_t *data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint32_t>(data[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// A long-form section with the given body and a CRC.
inline Bytes long_section(uint8_t table_id, uint16_t extension, uint8_t version, const Bytes &body,
                          uint8_t section_number = 0, uint8_t last_section_number = 0) {
  Bytes s;
  put8(s, table_id);
  // Counts what follows the length field: 5 more header bytes, the body and 4 bytes of CRC. An
  // empty body gives 9, and the whole section has 12 bytes.
  uint32_t section_length = static_cast<uint32_t>(5 + body.size() + 4);
  // The top bit marks the long form, which handle_dmx_section tests before it looks at section
  // numbers. The length has the low 12 bits, so 9 gives 0xB009.
  put16(s, 0xB000 | section_length);
  put16(s, extension);
  // The lowest bit says the table is valid now, and the top two are reserved. Version 5 gives
  // 0xCB.
  put8(s, 0xC1 | ((version & 0x1F) << 1));
  put8(s, section_number);
  put8(s, last_section_number);
  append(s, body);
  // Comes last, as the CRC covers everything before it.
  put32(s, crc32_mpeg2(s.data(), s.size()));
  return s;
}

// Takes pairs of program number and PID. The three bits above a 13-bit PID are reserved and set:
// PID 0x100 is written as 0xE100.
inline Bytes pat(uint16_t ts_id, uint8_t version, const std::vector<std::pair<uint16_t, uint16_t>> &programs) {
  Bytes body;
  for (auto &p : programs) {
    put16(body, p.first);
    put16(body, 0xE000 | p.second);
  }
  return long_section(0x00, ts_id, version, body);
}

struct Es {
  uint8_t type;
  uint16_t pid;
  Bytes descriptors;
};

// Both descriptor lengths share their 16 bits with four reserved ones, so program_info and the
// descriptors of a stream must stay below 4096 bytes.
inline Bytes pmt(uint16_t program_number, uint8_t version, uint16_t pcr_pid, const Bytes &program_info,
                 const std::vector<Es> &streams) {
  Bytes body;
  put16(body, 0xE000 | pcr_pid);
  put16(body, 0xF000 | program_info.size());
  append(body, program_info);
  for (const Es &es : streams) {
    put8(body, es.type);
    put16(body, 0xE000 | es.pid);
    put16(body, 0xF000 | es.descriptors.size());
    append(body, es.descriptors);
  }
  return long_section(0x02, program_number, version, body);
}

// The code is written as given, without a length, so it has to be exactly three letters for the
// audio type to land in the right place.
inline Bytes language_descriptor(const std::string &language, uint8_t audio_type = 0) {
  Bytes b = bytes(language);
  put8(b, audio_type);
  return descriptor(0x0A, b);
}

inline Bytes service_descriptor(const std::string &provider, const std::string &name, uint8_t type = 1) {
  Bytes b{type, static_cast<uint8_t>(provider.size())};
  append(b, provider);
  put8(b, name.size());
  append(b, name);
  return descriptor(0x48, b);
}

struct SdtService {
  uint16_t service_id;
  bool free_ca;
  Bytes descriptors;
};

inline Bytes sdt(uint16_t ts_id, uint16_t on_id, uint8_t version, const std::vector<SdtService> &services,
                 uint8_t section_number = 0, uint8_t last = 0) {
  Bytes body;
  put16(body, on_id);
  put8(body, 0xFF);
  for (const SdtService &s : services) {
    put16(body, s.service_id);
    // Six reserved bits are set; the two flags for schedule and present/following data stay 0.
    put8(body, 0xFC);
    // The top three bits are the running status, here 4 for running, followed by the scrambling
    // flag and a 12-bit length. A scrambled service with 20 descriptor bytes gives 0x9014.
    put16(body, 0x8000 | (s.free_ca ? 0x1000 : 0) | s.descriptors.size());
    append(body, s.descriptors);
  }
  return long_section(0x42, ts_id, version, body, section_number, last);
}

struct NitTransport {
  uint16_t ts_id;
  uint16_t on_id;
  Bytes descriptors;
};

inline Bytes nit(uint16_t network_id, uint8_t version, const Bytes &network_descriptors,
                 const std::vector<NitTransport> &transports) {
  Bytes body;
  put16(body, 0xF000 | network_descriptors.size());
  append(body, network_descriptors);
  // Built separately because its length has to be written ahead of it.
  Bytes loop;
  for (const NitTransport &t : transports) {
    put16(loop, t.ts_id);
    put16(loop, t.on_id);
    put16(loop, 0xF000 | t.descriptors.size());
    append(loop, t.descriptors);
  }
  put16(body, 0xF000 | loop.size());
  append(body, loop);
  return long_section(0x40, network_id, version, body);
}

inline Bytes terrestrial_delivery(uint32_t khz) {
  Bytes b;
  // The descriptor counts in units of 10 Hz: 506000 kHz becomes 50600000, or 0x03041840. The
  // remaining bytes of the 11-byte body are filled with 0xFF.
  put32(b, khz * 100);
  b.resize(11, 0xFF);
  return descriptor(0x5A, b);
}

inline Bytes lcn_descriptor(const std::vector<std::pair<uint16_t, uint16_t>> &numbers) {
  Bytes b;
  for (auto &n : numbers) {
    put16(b, n.first);
    // The upper six bits are all set, which leaves ten for the channel number, at most 1023:
    // channel 5 gives 0xFC05.
    put16(b, 0xFC00 | n.second);
  }
  return descriptor(0x83, b);
}

// DVB UTC_time of seconds since 1970.
inline Bytes utc_time(uint32_t seconds) {
  Bytes b;
  uint32_t days = seconds / 86400, rest = seconds % 86400;
  // The date is a Modified Julian Date, and 40587 is 1 January 1970. 90061 seconds give day 40588
  // and the time 01:01:01.
  put16(b, days + 40587);
  auto to_bcd = [](uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); };
  put8(b, to_bcd(rest / 3600));
  put8(b, to_bcd(rest / 60 % 60));
  put8(b, to_bcd(rest % 60));
  return b;
}

// Two decimal digits per byte: 5400 seconds become 01 30 00. The hours have room for 99.
inline Bytes bcd_duration(uint32_t seconds) {
  auto to_bcd = [](uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); };
  return Bytes{to_bcd(seconds / 3600), to_bcd(seconds / 60 % 60), to_bcd(seconds % 60)};
}

inline Bytes short_event(const std::string &language, const Bytes &name, const Bytes &text) {
  Bytes b = bytes(language);
  put8(b, name.size());
  append(b, name);
  put8(b, text.size());
  append(b, text);
  return descriptor(0x4D, b);
}

inline Bytes extended_event(uint8_t number, uint8_t last, const std::string &language, const Bytes &text,
                            const Bytes &items = {}) {
  Bytes b;
  // Four bits each for this descriptor's number and the last one: 1 of 2 gives 0x12, so a chain
  // has at most 16 parts.
  put8(b, (number << 4) | last);
  append(b, language);
  put8(b, items.size());
  append(b, items);
  put8(b, text.size());
  append(b, text);
  return descriptor(0x4E, b);
}

// The rating is written unchanged. DVB takes it as the minimum age less 3, so 9 means 12 years.
inline Bytes parental_rating(const std::string &country, uint8_t rating) {
  Bytes b = bytes(country);
  put8(b, rating);
  return descriptor(0x55, b);
}

// Start is in seconds since 1970 and duration in seconds; eit converts both. Running status 4
// means running.
struct EitEvent {
  uint16_t event_id;
  uint32_t start;
  uint32_t duration;
  Bytes descriptors;
  uint8_t running_status = 4;
};

inline Bytes eit(uint8_t table_id, uint16_t service_id, uint16_t ts_id, uint16_t on_id, uint8_t version,
                 const std::vector<EitEvent> &events, uint8_t section_number = 0, uint8_t last = 0) {
  Bytes body;
  put16(body, ts_id);
  put16(body, on_id);
  // The last section of the segment and, below, the last table id: the builder describes a
  // schedule that ends with this table.
  put8(body, last);
  put8(body, table_id);
  for (const EitEvent &e : events) {
    put16(body, e.event_id);
    append(body, utc_time(e.start));
    append(body, bcd_duration(e.duration));
    put16(body, (e.running_status << 13) | e.descriptors.size());
    append(body, e.descriptors);
  }
  return long_section(table_id, service_id, version, body, section_number, last);
}

// Rows of a query as column -> text (numbers in decimal).
using Row = std::map<std::string, std::string>;

// A failed statement and one without rows both give an empty vector.
inline std::vector<Row> query(pemu_db *db, const std::string &statement) {
  std::vector<Row> rows;
  pemu_db_result *result = nullptr;
  if (pemu_db_execute(db, statement.c_str(), &result) != 0 || !result) return rows;
  while (pemu_db_result_next_row(result) == 0) {
    Row row;
    for (uint32_t c = 0; c < result->table->column_count; ++c) {
      const pemu_db_column &column = result->table->columns[c];
      if (column.type == PEMU_DB_TYPE_TEXT) {
        const char *text = nullptr;
        pemu_db_result_get_str(result, column.name, &text);
        // A null text reads as an empty string, so a Row does not tell the two apart.
        row[column.name] = text ? text : "";
      } else {
        int32_t value = 0;
        if (column.type == PEMU_DB_TYPE_UNSIGNED) {
          uint32_t u = 0;
          pemu_db_result_get_uint(result, column.name, &u);
          // Goes through a signed value, so an unsigned 0xFFFFFFFF appears as "-1".
          value = static_cast<int32_t>(u);
        } else {
          pemu_db_result_get_int(result, column.name, &value);
        }
        row[column.name] = std::to_string(value);
      }
    }
    rows.push_back(row);
  }
  pemu_db_result_free(result);
  return rows;
}

// Runs a statement and drops its result; 0 or 1.
inline int exec(pemu_db *db, const std::string &statement) {
  pemu_db_result *result = nullptr;
  int status = pemu_db_execute(db, statement.c_str(), &result);
  if (result) pemu_db_result_free(result);
  return status;
}

// Throws if the text does not start with a number, which includes the empty string of a null
// column.
inline int as_int(const std::string &text) { return std::stoi(text); }

// A fresh provider database and a frontend state on 506 MHz.
class ProviderDb : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const char *base = std::getenv("ZEMTA_TEST_TMP");
    fs::path parent = base && *base ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(parent);
    std::string pattern = (parent / "dvb-XXXXXX").string();
    // Replaces the XXXXXX in place and creates the directory, so tests running side by side do not
    // share a database.
    ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
    dir_ = pattern;
    ASSERT_EQ(0, pemu_db_open((dir_ + "/1.dat").c_str(), &db_, 2, 1));
    _create_esg_tables(db_);
    pemu_mpeg2_eit_versions_rebuild(db_);
    state_ = {};
    // Has to come before the fields below, which would otherwise be reset again. The frequency is
    // in kHz, as in terrestrial_delivery.
    dvb_multiplex_state_reset(&state_, 0);
    state_.provider_id = 1;
    state_.frequency = 506000;
    state_.bandwidth = 8000;
    state_.modulation = -1;
    state_.symbol_rate = -1;
    state_.orbital_position = -1;
    state_.inner_fec_rate = -1;
    state_.polarisation = -1;
  }

  void TearDown() override {
    // Called while the database is still open, with null in place of the one SetUp passed.
    pemu_mpeg2_eit_versions_rebuild(nullptr);
    pemu_db_close(db_);
    // With the error code given, a failed clean-up neither throws nor fails the test.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Goes straight to dvb_psi as a terrestrial network, without filters or handles. A test of
  // tables with several sections can pass its own bitmap of received sections.
  int32_t feed(const Bytes &section, uint32_t pid = 0, uint8_t *bitmap = nullptr) {
    return dvb_psi(section.data(), db_, &state_, static_cast<uint32_t>(section.size()), DVB_NETWORK_TERRESTRIAL, pid,
                   bitmap);
  }

  std::vector<Row> rows(const std::string &statement) { return query(db_, statement); }
  size_t count(const std::string &table) { return rows("SELECT * FROM " + table + ";").size(); }

  std::string dir_;
  pemu_db *db_ = nullptr;
  mpeg2_multiplex_state state_{};
};

}  // namespace dvbtest

#endif
