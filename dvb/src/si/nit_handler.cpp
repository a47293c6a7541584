// Network information table: delivery parameters of the network's
// multiplexes, the network name and logical channel numbers.
#include <string>
#include <vector>

#include "dvb/dvb_si.h"
#include "si/db_access.h"
#include "si/psi_internal.h"
#include "si/section_reader.h"

using namespace zemta::dvb;

namespace {

// Turns sections of the network information table into rows of the multiplex, multiplex_text and
// program tables. Descriptor loops are parsed into a LoopInfo, whose frequency, together with the
// stream and network ids, selects the multiplex row to update or insert. The caller's
// mpeg2_multiplex_state carries the ids and the tuning values gathered so far between calls. The
// main handler needs both the transport stream id and the original network id in that state; the
// second entry point can supply the latter from the NIT itself, so it has to run first when that
// id is unknown.
struct ChannelNumber {
  int32_t service_id = -1;
  int32_t number = -1;
};

// What one descriptor loop of the NIT told.
struct LoopInfo {
  std::string network_name;
  bool other_network_type = false;  // a cable or satellite entry on another kind of frontend
  // Also 0 when the descriptor gave a value outside the accepted band, so callers treat a bad
  // frequency like a missing one.
  int32_t frequency = 0;            // kHz, 0: none
  // For this and the numeric fields below, -1 means not told. The code that uses them tests for
  // values above 0, so a 0 from a mapping table counts as unknown too.
  int32_t modulation = -1;
  int32_t symbol_rate = -1;
  int32_t orbital_position = -1;
  int32_t inner_fec_rate = -1;
  int32_t polarisation = -1;
  std::vector<ChannelNumber> channel_numbers;
};

// Reads packed decimal, four bits a digit, highest digit first: bcd(0x0192, 4) gives 192. Digits
// above 9 are not rejected but carry over, so 0x1A with two digits gives 20.
uint32_t bcd(uint32_t value, int digits) {
  uint32_t result = 0;
  for (int i = digits - 1; i >= 0; --i) result = result * 10 + ((value >> (4 * i)) & 0x0F);
  return result;
}

// Codes past the end of the table become -1, which later steps skip, so a reserved code never
// overwrites a stored value.
int32_t map_value(uint32_t value, const int32_t *table, uint32_t size) {
  return value < size ? table[value] : -1;
}

// The reader is passed by value, so the caller's descriptor stays unread. The length check covers
// the 4 + 2 + 1 + 4 bytes read below; a shorter body leaves info untouched.
void read_satellite(SectionReader body, LoopInfo &info) {
  if (!body.has(11)) return;
  // The eight digits count units of 10 kHz: 0x01183600 gives 1183600, hence 11836000 kHz.
  uint32_t frequency = bcd(body.u32(), 8) * 10;
  // An out-of-band value clears just the frequency; the remaining tuning parameters are still
  // read.
  if (frequency < 10733000 || frequency > 12728001) {
    DVB_LOG(kWarn, "invalid frequency in satellite delivery system descriptor: %u KHz", frequency);
    frequency = 0;
  }
  info.frequency = static_cast<int32_t>(frequency);
  info.orbital_position = static_cast<int32_t>(bcd(body.u16(), 4));
  uint8_t flags = body.u8();
  // Starts at 1 because 0 would be taken as unknown by adopt_tuning and tuning_assignments.
  static const int32_t kPolarisation[] = {1, 2, 3, 4};
  static const int32_t kModulation[] = {0, 20, 27, 1};
  info.polarisation = map_value((flags >> 5) & 0x03, kPolarisation, 4);
  info.modulation = map_value(flags & 0x03, kModulation, 4);
  // Seven decimal digits of symbol rate in units of 100 symbols/s, then four bits of inner FEC.
  // 0x02750005 gives 275000, stored as 27500 ksymbols/s, and FEC code 5, which the table maps to
  // 8.
  uint32_t rate_and_fec = body.u32();
  info.symbol_rate = static_cast<int32_t>(bcd(rate_and_fec >> 4, 7) / 10);
  static const int32_t kFec[] = {0, 1, 2, 3, 6, 8, 13, 4, 5, 14};
  info.inner_fec_rate = map_value(rate_and_fec & 0x0F, kFec, 10);
}

void read_cable(SectionReader body, LoopInfo &info) {
  if (!body.has(11)) return;
  // Here the digits count units of 100 Hz, so the value is divided where the satellite one is
  // multiplied: 0x03460000 gives 3460000, hence 346000 kHz.
  uint32_t frequency = bcd(body.u32(), 8) / 10;
  if (frequency < 50000 || frequency > 862000) {
    DVB_LOG(kWarn, "invalid frequency in cable delivery system descriptor: %u KHz", frequency);
    frequency = 0;
  }
  info.frequency = static_cast<int32_t>(frequency);
  body.u16();  // reserved, FEC outer
  static const int32_t kModulation[] = {0, 1, 2, 3, 7, 11};
  info.modulation = map_value(body.u8(), kModulation, 6);
  // The shift drops the inner FEC bits, which are not kept for cable: 0x00690002 gives 69000,
  // stored as 6900 ksymbols/s.
  info.symbol_rate = static_cast<int32_t>(bcd(body.u32() >> 4, 7) / 10);
}

void read_terrestrial(SectionReader body, LoopInfo &info) {
  if (!body.has(4)) return;
  // A plain binary number in units of 10 Hz, not packed decimal: 50000000 gives 500000 kHz.
  uint32_t frequency = body.u32() / 100;
  if (frequency < 177500 || frequency > 862000) {
    DVB_LOG(kWarn, "invalid frequency in terrestrial delivery system descriptor: %u KHz", frequency);
    frequency = 0;
  }
  info.frequency = static_cast<int32_t>(frequency);
}

// Four bytes an entry; a shorter remainder is ignored. Entries are appended, so several such
// descriptors in one loop add up.
void read_logical_channels(SectionReader body, LoopInfo &info) {
  while (body.has(4)) {
    ChannelNumber entry;
    entry.service_id = body.u16();
    // The number is the low ten bits; the upper six are flags and reserved bits, so 0xFC05 yields
    // 5.
    entry.number = body.u16() & 0x03FF;
    info.channel_numbers.push_back(entry);
  }
}

// One number for the last service the descriptor lists.
void read_ts_information(SectionReader body, LoopInfo &info) {
  if (!body.has(2)) return;
  ChannelNumber entry;
  entry.number = body.u8();
  // The upper six bits are the length of a name to step over, the lower two the count of service
  // groups: 0x2A means a ten-byte name and two groups.
  uint8_t lengths = body.u8();
  body.skip(lengths >> 2);
  for (int type = 0; type < (lengths & 0x03) && body.has(2); ++type) {
    body.u8();
    uint8_t services = body.u8();
    // Each pass overwrites the id, which is how the last service wins. The has(2) tests end both
    // loops early when the counts promise more than the body holds.
    for (int n = 0; n < services && body.has(2); ++n) entry.service_id = body.u16();
  }
  if (entry.service_id != -1) info.channel_numbers.push_back(entry);
}

// Walks one loop and dispatches on the tag. For a repeated descriptor the later scalar values
// replace the earlier ones. On false, info may already be partly filled, so callers must not use
// it.
bool read_descriptors(SectionReader loop, uint32_t network_type, LoopInfo &info) {
  size_t total = loop.left();
  while (loop.left() >= 2) {
    Descriptor descriptor;
    if (!next_descriptor(loop, descriptor)) {
      DVB_LOG(kWarn, "[%s:%d] descriptor loop length mismatch: desc_length %d, total left %zu", __FILE__, __LINE__,
              descriptor.length, loop.left());
      return false;
    }
    switch (descriptor.tag) {
      case 0x40:
        info.network_name = decode_text(descriptor.body.data(), descriptor.length);
        break;
      // Known tags with nothing to store, listed so that they do not reach the log line for
      // unsupported ones.
      case 0x41:
      case 0x5B:
      case 0x5F:
      case 0xFA:
      case 0xFB:
      case 0xFE:
        break;
      case 0x43:
        // A delivery descriptor for another kind of frontend is flagged rather than parsed, so
        // that callers can skip the whole transport stream entry.
        if (network_type == DVB_NETWORK_SATELLITE)
          read_satellite(descriptor.body, info);
        else
          info.other_network_type = true;
        break;
      case 0x44:
        if (network_type == DVB_NETWORK_CABLE)
          read_cable(descriptor.body, info);
        else
          info.other_network_type = true;
        break;
      case 0x5A:
        read_terrestrial(descriptor.body, info);
        break;
      case 0x83:
        read_logical_channels(descriptor.body, info);
        break;
      case 0xCD:
        read_ts_information(descriptor.body, info);
        break;
      default:
        DVB_LOG(kInfo, "Unsupported descriptor: 0x%02x", descriptor.tag);
        break;
    }
  }
  // A single byte left over is too short for a tag and length, so the loop counts as malformed.
  if (!loop.empty()) {
    DVB_LOG(kWarn, "[%s:%d] descriptor loop length mismatch: read %zu, total %zu", __FILE__, __LINE__,
            total - loop.left(), total);
    return false;
  }
  return true;
}

// Fills the state's tuning fields that are still unknown.
void adopt_tuning(mpeg2_multiplex_state *state, const LoopInfo &info) {
  if (state->modulation < 1 && info.modulation > 0) state->modulation = info.modulation;
  if (state->symbol_rate < 1 && info.symbol_rate > 0) state->symbol_rate = info.symbol_rate;
  if (state->orbital_position < 1 && info.orbital_position > 0) state->orbital_position = info.orbital_position;
  if (state->inner_fec_rate < 1 && info.inner_fec_rate > 0) state->inner_fec_rate = info.inner_fec_rate;
  if (state->polarisation < 1 && info.polarisation > 0) state->polarisation = info.polarisation;
}

// Yields the tail of a SET clause, each part with a leading comma, so it must follow another
// assignment. Modulation 3 and symbol rate 6900 give ", modulation = '3', symbolrate = '6900'".
// Unknown values are left out, which keeps what the columns hold; with none known the text is
// empty.
std::string tuning_assignments(const LoopInfo &info) {
  std::string text;
  if (info.modulation > 0) text += format(", modulation = '%d'", info.modulation);
  if (info.symbol_rate > 0) text += format(", symbolrate = '%d'", info.symbol_rate);
  if (info.orbital_position > 0) text += format(", orbital_position = '%d'", info.orbital_position);
  if (info.inner_fec_rate > 0) text += format(", hp_inner_fec_rate = '%d'", info.inner_fec_rate);
  if (info.polarisation > 0) text += format(", polarisation = '%d'", info.polarisation);
  return text;
}

// The network's name as the multiplex's text row (language unknown).
void store_network_name(pemu_db *db, int32_t multiplex_id, const std::string &name) {
  // A section without a network name must not blank a name stored earlier.
  if (name.empty()) return;
  Query rows;
  // A failed query returns instead of falling through to the INSERT, since a row may exist that
  // could not be read.
  if (rows.run(db, format("SELECT * FROM multiplex_text WHERE multiplex_text.fk_multiplex_id = '%d';",
                          multiplex_id)) != 0)
    return;
  if (rows.next()) {
    if (rows.s("network_name") != name)
      execute(db, format("UPDATE multiplex_text SET network_name = '%s' WHERE multiplex_text.id = '%d';",
                         sql_text(name).c_str(), rows.i("id")));
    return;
  }
  execute(db, format("INSERT INTO multiplex_text (fk_multiplex_id, language_code, network_name) VALUES ('%d', '', "
                     "'%s');",
                     multiplex_id, sql_text(name).c_str()));
}

// 0; 1 when the last entry found no program at all.
int apply_logical_channel_numbers(pemu_db *db, int32_t multiplex_id, const std::vector<ChannelNumber> &numbers) {
  if (numbers.empty()) {
    DVB_LOG(kInfo, "No logical ordering available");
    return 0;
  }
  bool last_found = false;
  for (const ChannelNumber &entry : numbers) {
    // Reset for each entry, so the result reflects the last one alone: if service 10 is missing
    // but service 20, listed after it, exists, the result is 0.
    last_found = false;
    Query programs;
    // A sole entry with service id 0 applies its number to all programs of this multiplex.
    // Otherwise the lookup goes by program number across all multiplexes, and the loop below sorts
    // out the foreign ones.
    std::string statement =
        entry.service_id == 0 && numbers.size() == 1
            ? format("SELECT * FROM program WHERE program.fk_multiplex_id = '%d';", multiplex_id)
            : format("SELECT * FROM program WHERE program.program_number = '%d';", entry.service_id);
    if (programs.run(db, statement) != 0) return 1;
    while (programs.next()) {
      last_found = true;
      int32_t program_multiplex = programs.i("fk_multiplex_id");
      // Service ids can repeat on other multiplexes, so those rows are left unchanged. They still
      // count as found, because the flag is set before this test.
      if (program_multiplex != multiplex_id) {
        DVB_LOG(kInfo, "Same SID (%d) different mux %d (current mux %d)", entry.service_id, program_multiplex,
                multiplex_id);
        continue;
      }
      execute(db, format("UPDATE program SET logical_channel_number = '%d' WHERE program.id = '%d';", entry.number,
                         programs.i("id")));
      metadata_forget_service(db, programs.i("id"));
    }
  }
  return last_found ? 0 : 1;
}

// The original network id the NIT lists for the transport stream; -1 when
// it lists none, or several that its delivery frequency cannot tell apart.
int32_t listed_original_network(const uint8_t *section, uint32_t length, uint32_t network_type,
                                int32_t transport_stream_id, int32_t frequency) {
  SectionHeader header;
  SectionReader body = read_long_header(section, length, header);
  // Only the table for the actual network, id 0x40, is considered.
  if (header.table_id != 0x40) return -1;
  // Steps over the network descriptors; the low twelve bits of the length field are the byte
  // count.
  body.skip(body.u16() & 0x0FFF);
  SectionReader transports = body.take(body.u16() & 0x0FFF);
  int32_t listed = -1;
  bool several = false;
  while (transports.has(6)) {
    int32_t entry_stream = transports.u16();
    int32_t original_network_id = transports.u16();
    SectionReader loop = transports.take(transports.u16() & 0x0FFF);
    if (entry_stream != transport_stream_id) continue;
    LoopInfo info;
    // A malformed loop costs only its own entry here, whereas pemu_mpeg2_handle_nit gives up the
    // section.
    if (!read_descriptors(loop, network_type, info) || info.other_network_type) continue;
    // A frequency match settles the question even if earlier entries disagreed. Without one,
    // entries for the same stream under networks 1 and 2 give -1, while two entries both under
    // network 1 give 1.
    if (info.frequency == frequency) return original_network_id;
    if (listed != -1 && listed != original_network_id) several = true;
    listed = original_network_id;
  }
  return several ? -1 : listed;
}

}  // namespace

extern "C" {

// Returns the state's multiplex id, which may still be -1, or -1 when the section is unchanged,
// comes too early or is malformed. Rows written before a malformed entry is met stay written.
PEMU_API int32_t pemu_mpeg2_handle_nit(const uint8_t *section, uint32_t length, pemu_db *db,
                                       mpeg2_multiplex_state *state, uint32_t network_type,
                                       uint8_t *sections_received) {
  SectionHeader header;
  SectionReader body = read_long_header(section, length, header);
  uint16_t network_id = header.table_id_extension;
  DVB_LOG(kInfo, "psisi: NIT section");
  if (state->multiplex_id != -1) {
    Query multiplex;
    // The mask turns a stored -1 into 255, which a five-bit section version cannot equal, so such
    // a row does not stop processing.
    if (multiplex.run(db, format("SELECT * FROM multiplex WHERE multiplex.id = '%d';", state->multiplex_id)) == 0 &&
        multiplex.next() && (multiplex.i("nit_version") & 0xFF) == header.version) {
      DVB_LOG(kInfo, "NIT version not changed");
      return -1;
    }
  }
  // Set before the id check, so the network id is kept even if this call then returns early.
  state->network_id = network_id;
  if (state->transport_stream_id == -1 || state->original_network_id == -1) {
    DVB_LOG(kInfo, "NIT: havent got TS / ONW id yet..");
    return -1;
  }

  LoopInfo network;
  if (!read_descriptors(body.take(body.u16() & 0x0FFF), network_type, network)) {
    DVB_LOG(kWarn, "Error in descriptor handling");
    return -1;
  }
  int32_t nit_version = header.version;
  int32_t current_frequency = multiplex_frequency(state);
  SectionReader transports = body.take(body.u16() & 0x0FFF);
  while (transports.has(6)) {
    int32_t transport_stream_id = transports.u16();
    int32_t original_network_id = transports.u16();
    SectionReader loop = transports.take(transports.u16() & 0x0FFF);
    DVB_LOG(kInfo, "NIT TS LOOP ts_id 0x%04x on_id 0x%04x, freq %d KHz", transport_stream_id, original_network_id,
            current_frequency);
    LoopInfo info;
    // Leaving here also skips storing the version, so the same NIT version is processed again when
    // it next arrives.
    if (!read_descriptors(loop, network_type, info)) {
      DVB_LOG(kWarn, "Error in descriptor handling");
      return -1;
    }
    if (info.other_network_type) {
      DVB_LOG(kInfo, "satellite or cable ts (not terrestrial): id 0x%04x (%d)", transport_stream_id,
              transport_stream_id);
      continue;
    }
    // Must precede insert_multiplex, which is handed the state and not this entry's info.
    adopt_tuning(state, info);
    int32_t frequency = info.frequency;
    if (frequency == 0) {
      // Without a delivery frequency only the multiplex the frontend is on
      // can be placed; another one would be filed under this frequency.
      if (transport_stream_id != state->transport_stream_id || original_network_id != state->original_network_id)
        continue;
      frequency = current_frequency;
    }
    int32_t multiplex_id = -1;
    if (_find_multiplex(db, original_network_id, frequency, transport_stream_id, &multiplex_id) != 0) {
      // A multiplex not in the database is added only when it is on the current frequency; entries
      // for other frequencies can update existing rows but create none.
      if (frequency != current_frequency) continue;
      multiplex_id = insert_multiplex(db, state, frequency, network_id, transport_stream_id, original_network_id);
      if (multiplex_id == -1) {
        DVB_LOG(kError, "Error inserting multiplex");
        continue;
      }
      if (state->multiplex_id == -1) state->multiplex_id = multiplex_id;
      DVB_LOG(kInfo, "multiplex added (on_id 0x%04x ts_id 0x%04x f %d KHz)", original_network_id, transport_stream_id,
              frequency);
    } else if (execute(db, format("UPDATE multiplex SET nw_id = '%d'%s WHERE multiplex.id = '%d';", network_id,
                                  tuning_assignments(info).c_str(), multiplex_id)) != 0) {
      DVB_LOG(kError, "Error updating multiplex");
      continue;
    } else {
      DVB_LOG(kInfo, "multiplex updated");
    }
    store_network_name(db, multiplex_id, network.network_name);
    if (apply_logical_channel_numbers(db, multiplex_id, info.channel_numbers) != 0) {
      DVB_LOG(kWarn, "Error updating numbering");
      // 255 matches no section version, so storing it makes the next NIT go through again, by
      // which time the missing programs may exist.
      nit_version = 255;
    }
  }

  if (state->multiplex_id != -1) {
    // Borrows LoopInfo so that tuning_assignments can also write the values collected in the
    // state, including those adopted in the loop above.
    LoopInfo tuning;
    tuning.modulation = state->modulation;
    tuning.symbol_rate = state->symbol_rate;
    tuning.orbital_position = state->orbital_position;
    tuning.inner_fec_rate = state->inner_fec_rate;
    tuning.polarisation = state->polarisation;
    execute(db, format("UPDATE multiplex SET nw_id = '%d'%s WHERE multiplex.id = '%d';", network_id,
                       tuning_assignments(tuning).c_str(), state->multiplex_id));
    // The version is written only when note_section reports true. Storing it earlier would make
    // the version check at the top turn away the remaining sections of the same table.
    if (note_section(sections_received, header.section_number, header.last_section_number))
      execute(db, format("UPDATE multiplex SET nit_version = '%d' WHERE multiplex.id = '%d';", nit_version,
                         state->multiplex_id));
  }
  return state->multiplex_id;
}

// Returns 0 when the id was adopted, 1 when there was nothing to do or the NIT gave no clear
// answer. Call it before pemu_mpeg2_handle_nit, which returns early while the original network id
// is -1.
PEMU_API int dvb_nit_adopt_original_network_id(const uint8_t *section, uint32_t length, pemu_db *db,
                                               mpeg2_multiplex_state *state, uint32_t network_type) {
  if (state->transport_stream_id == -1 || state->original_network_id != -1) return 1;
  int32_t original_network_id = listed_original_network(section, length, network_type,
                                                        state->transport_stream_id, multiplex_frequency(state));
  if (original_network_id == -1) return 1;
  DVB_LOG(kInfo, "NIT: on_id 0x%04x of ts id 0x%04x taken from the NIT", original_network_id,
          state->transport_stream_id);
  // The state keeps the id, and 0 is returned, even if the database update below fails; that
  // failure is only logged.
  state->original_network_id = original_network_id;
  // The row the PAT found or made (one stored earlier without the id among
  // them) is this multiplex: the NIT must find it, not add another.
  if (state->multiplex_id != -1 &&
      column_of(db, "multiplex", state->multiplex_id, "on_id") != original_network_id &&
      execute(db, format("UPDATE multiplex SET on_id = '%d' WHERE multiplex.id = '%d';", original_network_id,
                         state->multiplex_id)) != 0)
    DVB_LOG(kError, "Error updating multiplex");
  return 0;
}

}  // extern "C"
