// Sections reach the dispatcher straight from the broadcast. Each input is
// a run of sections, each preceded by a byte that picks the PID it came on
// (and so the handler's view of it); they are handed to the dispatcher of a
// provider database that already knows a multiplex and its services, so the
// PMT, SDT, NIT and EIT paths all reach their row updates. NIT sections are
// also read as by a frontend whose multiplex has no SDT.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dvb/dvb_schema.h"
#include "dvb/dvb_si.h"

namespace {

const char kPrimer[] =
    "INSERT INTO multiplex (frequency, bandwidth, ts_id, on_id, nw_id, pat_version, sdt_version, nit_version) "
    "VALUES ('506000', '8000', '1', '9018', '12289', '-1', '-1', '-1');"
    "INSERT INTO program (fk_multiplex_id, program_number, pmt_pid, present, pmt_version, service_type, "
    "free_ca_mode) VALUES ('1', '257', '256', '1', '-1', '2', '0');"
    "INSERT INTO program (fk_multiplex_id, program_number, pmt_pid, present, pmt_version) VALUES ('1', '513', "
    "'512', '1', '-1');";

const uint16_t kPids[] = {0x0000, 0x0010, 0x0011, 0x0012, 0x0014, 0x0100, 0x0200};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  pemu_db *db = nullptr;
  if (pemu_db_open("/nonexistent-fuzz-folder/1.dat", &db, 2, 1) != 0) return 0;
  _create_esg_tables(db);
  pemu_db_result *result = nullptr;
  pemu_db_execute(db, kPrimer, &result);
  pemu_db_result_free(result);

  mpeg2_multiplex_state state;
  std::memset(&state, 0, sizeof state);
  dvb_multiplex_state_reset(&state, 0);
  state.frequency = 506000;
  state.bandwidth = 8000;
  state.multiplex_id = 1;
  state.transport_stream_id = 1;
  state.original_network_id = 9018;
  uint8_t bitmap[DVB_SECTION_BITMAP_SIZE] = {};

  // Each section: PID selector, then the section; its length comes from its
  // own header, cut to what the input holds.
  size_t at = 0;
  while (at + 1 < size) {
    uint16_t pid = kPids[data[at] % (sizeof kPids / sizeof kPids[0])];
    uint32_t network_type = 1 + (data[at] >> 4) % 3;
    ++at;
    size_t length = size - at;
    if (length >= 3) {
      size_t declared = 3 + (((data[at + 1] & 0x0F) << 8) | data[at + 2]);
      if (declared < length) length = declared;
    }
    // An exact copy, so that a read past the section is seen.
    std::vector<uint8_t> section(data + at, data + at + length);
    if (pid == 0x0010) {
      // A frontend on a multiplex without an SDT: the NIT names its network.
      mpeg2_multiplex_state without_sdt = state;
      without_sdt.original_network_id = -1;
      dvb_nit_adopt_original_network_id(section.data(), static_cast<uint32_t>(section.size()), db, &without_sdt,
                                        network_type);
    }
    dvb_psi(section.data(), db, &state, static_cast<uint32_t>(section.size()), network_type, pid, bitmap);
    at += length;
  }
  pemu_mpeg2_eit_versions_rebuild(nullptr);
  pemu_db_close(db);
  return 0;
}
