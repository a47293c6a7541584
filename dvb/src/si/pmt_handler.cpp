// Program map table: the service's components, their languages, teletext
// and subtitling entries, and the service class.
#include <cstring>
#include <vector>

#include <zemta/pemu_interfaces.h>
#include <zemta/pemu_msg.h>

#include "dvb/dvb_si.h"
#include "dvb/dvb_text.h"
#include "si/db_access.h"
#include "si/psi_internal.h"
#include "si/section_reader.h"

using namespace zemta::dvb;

namespace {

// -1 marks a number that was not read. language has room for three letters and the closing zero.
struct SubtitlingEntry {
  char language[4] = "";
  int32_t type = -1;
  int32_t composition_page = -1;
  int32_t ancillary_page = -1;
};

struct TeletextEntry {
  char language[4] = "";
  int32_t type = -1;
  int32_t magazine = -1;
  int32_t page = -1;
};

// What the PMT says about one stream, complete before anything is stored. stream_type starts as
// the byte from the section, but read_es_info and settle_private_stream may replace it, and the
// database holds the replaced value. component_tag stays -1 without a 0x52 descriptor;
// matching_component then goes by PID.
struct Stream {
  int32_t stream_type = -1;
  int32_t pid = -1;
  int32_t component_tag = -1;
  int32_t audio_type = -1;
  char language[4] = "";
  std::vector<SubtitlingEntry> subtitling;
  std::vector<TeletextEntry> teletext;
};

// scrambled is set by a CA descriptor at program level or on a single stream, and nothing clears
// it again, so one such descriptor is enough to store free_ca_mode as 1.
struct ProgramInfo {
  bool scrambled = false;
  int32_t parental_rating = 0;
};

// 129 is also what read_es_info assigns for descriptors 0x6A and 0x7A, so AC-3 sound sent as a
// private stream of type 6 counts as audio too.
bool is_audio(int32_t stream_type) {
  return stream_type == 3 || stream_type == 4 || stream_type == 15 || stream_type == 17 || stream_type == 129;
}

// loop is a copy already cut to the program info length, so reading it does not move the caller's
// reader. Descriptors that are not needed can be left unread, since next_descriptor finds the next
// one by itself.
void read_program_info(SectionReader loop, ProgramInfo &info) {
  Descriptor descriptor;
  while (next_descriptor(loop, descriptor)) {
    switch (descriptor.tag) {
      case 0x09:
        DVB_LOG(kInfo, "CA descriptor");
        info.scrambled = true;
        break;
      case 0x0B:
      case 0x0C:
      case 0x0E:
      case 0x10:
        break;
      case 0x55:
        if (descriptor.body.has(4)) {
          // An entry is a three-byte country code followed by one rating byte. Only the first
          // entry is read, whatever its country; a second 0x55 descriptor would overwrite the
          // value.
          descriptor.body.skip(3);
          info.parental_rating = descriptor.body.u8();
          DVB_LOG(kInfo, "run: PMT parental rating descriptor (len %d bytes): prate %d", descriptor.length,
                  info.parental_rating);
        }
        break;
      default:
        DVB_LOG(kInfo, "Unsupported descriptor: 0x%02x (%d bytes)", descriptor.tag, descriptor.length);
        break;
    }
  }
  // Leftover bytes are only logged. Values read before that point stay in info and the PMT is
  // still processed.
  if (!loop.empty() || loop.short_read())
    DVB_LOG(kWarn, "PMT program info loop parsing failed, desc_loop_len == %zu (should be zero)", loop.left());
}

void read_teletext(SectionReader body, uint8_t length, Stream &stream) {
  // One entry takes five bytes: three for the language, one for type and magazine, one for the
  // page. length serves this check only; the loop below is bounded by body itself.
  if (length < 5) {
    DVB_LOG(kWarn, "%s: length == %d", "_handle_teletext_descriptor", length);
    return;
  }
  while (body.has(5)) {
    TeletextEntry entry;
    dvb_language_code(body.bytes(3), entry.language);
    uint8_t type_and_magazine = body.u8();
    // The type is the upper five bits and the magazine the lower three: 0x11 gives type 2 and
    // magazine 1.
    entry.type = type_and_magazine >> 3;
    entry.magazine = type_and_magazine & 0x07;
    // The page is kept as the raw byte. Its two digits are packed one per half byte, so page 88
    // arrives as 0x88 and is stored as 136.
    entry.page = body.u8();
    DVB_LOG(kInfo, "TELETEXT type = %d, mag num = %d, page_num = %d", entry.type, entry.magazine, entry.page);
    stream.teletext.push_back(entry);
  }
}

void read_subtitling(SectionReader body, uint8_t length, Stream &stream) {
  // One entry takes eight bytes: three for the language, one for the type and two for each page
  // id. With a length of 19 the loop reads two entries and ignores the last three bytes.
  if (length < 8) {
    DVB_LOG(kWarn, "%s: length == %d", "_handle_subtitling_descriptor", length);
    return;
  }
  while (body.has(8)) {
    SubtitlingEntry entry;
    dvb_language_code(body.bytes(3), entry.language);
    entry.type = body.u8();
    entry.composition_page = body.u16();
    entry.ancillary_page = body.u16();
    stream.subtitling.push_back(entry);
  }
}

// Fills stream from the descriptors of one elementary stream. For single values such as the
// language or the tag a later descriptor replaces an earlier one, while teletext and subtitling
// entries add up. scrambled belongs to the whole service, so it is only ever set here, never
// cleared.
void read_es_info(SectionReader loop, Stream &stream, bool &scrambled) {
  Descriptor descriptor;
  while (next_descriptor(loop, descriptor)) {
    SectionReader &body = descriptor.body;
    switch (descriptor.tag) {
      case 0x09:
        scrambled = true;
        break;
      case 0x0A:
        // A language entry is four bytes, three for the code and one for the audio type, so a
        // length of 8 means two languages.
        if (descriptor.length > 4) DVB_LOG(kInfo, "Multiple languages in descriptor, using only first!");
        if (body.has(4)) {
          dvb_language_code(body.bytes(3), stream.language);
          stream.audio_type = body.u8();
        }
        break;
      case 0x52:
        if (body.has(1)) stream.component_tag = body.u8();
        break;
      case 0x56:
        read_teletext(body, descriptor.length, stream);
        break;
      case 0x59:
        read_subtitling(body, descriptor.length, stream);
        break;
      case 0x6A:
      case 0x7A:
        // Replaces the broadcast type. settle_private_stream then leaves the stream alone, so it
        // keeps the language of its 0x0A descriptor, and is_audio accepts it.
        stream.stream_type = 129;
        break;
      case 0x02:
      case 0x03:
      case 0x06:
      case 0x0E:
        break;
      default:
        DVB_LOG(kInfo, "unsupported descriptor: 0x%02x", descriptor.tag);
        break;
    }
  }
  if (!loop.empty() || loop.short_read())
    DVB_LOG(kWarn, "PMT / ES info loop parsing proglem: desc_loop_len %zu (should be zero)", loop.left());
}

// Private streams take the language of their subtitles or teletext; one
// that only carries teletext is stored as a teletext component.
void settle_private_stream(Stream &stream) {
  // Has to run after the whole ES loop is read: the descriptors may come in any order, and one of
  // them may have turned type 6 into 129.
  if (stream.stream_type != 6) return;
  // Subtitles take precedence: a stream carrying both kinds stays type 6 and takes the subtitle
  // language. Its teletext entries are still stored by store_entries.
  if (!stream.subtitling.empty()) {
    if (stream.subtitling.size() > 1)
      DVB_LOG(kInfo, "More than ONE SUBTITLE in one component!! ONLY ONE STORED INTO DB!!");
    // Only the component row is limited to one language. The further entries stay in the vector,
    // and store_entries goes through all of them.
    std::memcpy(stream.language, stream.subtitling.front().language, sizeof stream.language);
  } else if (!stream.teletext.empty()) {
    if (stream.teletext.size() > 1)
      DVB_LOG(kInfo, "More than ONE TELETEXT in one component!! ONLY ONE STORED INTO DB!!");
    // Must happen before store_stream, because matching_component compares this type with the
    // stored one, which was replaced in the same way.
    stream.stream_type = DVB_STREAM_TYPE_TELETEXT;
    std::memcpy(stream.language, stream.teletext.front().language, sizeof stream.language);
  }
}

// Subtitling and teletext rows of a component: the row of the entry's
// language is updated, a new language gets a row.
void store_entries(pemu_db *db, int32_t component_id, const Stream &stream) {
  // The rows are queried anew for each entry, so an entry sees a row inserted just before it. Two
  // entries in the same language therefore share one row, which ends up with the values of the
  // later one.
  for (const SubtitlingEntry &entry : stream.subtitling) {
    int32_t row = -1;
    Query rows;
    if (rows.run(db, format("SELECT * FROM component_subtitling WHERE component_subtitling.fk_component_id = '%d';",
                            component_id)) == 0) {
      while (rows.next())
        if (rows.s("language_code") == entry.language) row = rows.i("id");
    }
    if (row == -1)
      execute(db, format("INSERT INTO component_subtitling (fk_component_id, language_code, subtitling_type, "
                         "composition_page_id, ancillary_page_id) VALUES ('%d', '%s', '%d', '%d', '%d');",
                         component_id, entry.language, entry.type, entry.composition_page, entry.ancillary_page));
    else
      execute(db, format("UPDATE component_subtitling SET subtitling_type = '%d', composition_page_id = '%d', "
                         "ancillary_page_id = '%d' WHERE component_subtitling.id = '%d';",
                         entry.type, entry.composition_page, entry.ancillary_page, row));
  }
  // A row matches only if language, type, magazine and page all agree, so one language can have
  // several rows, such as an initial page and a subtitle page. A matching row has nothing left to
  // change, hence no update here.
  for (const TeletextEntry &entry : stream.teletext) {
    int32_t row = -1;
    Query rows;
    if (rows.run(db, format("SELECT * FROM component_teletext WHERE component_teletext.fk_component_id = '%d';",
                            component_id)) == 0) {
      while (rows.next())
        if (rows.s("language_code") == entry.language && rows.i("type") == entry.type &&
            rows.i("magazine_number") == entry.magazine && rows.i("page_number") == entry.page)
          row = rows.i("id");
    }
    if (row == -1)
      execute(db, format("INSERT INTO component_teletext (fk_component_id, language_code, type, magazine_number, "
                         "page_number) VALUES ('%d', '%s', '%d', '%d', '%d');",
                         component_id, entry.language, entry.type, entry.magazine, entry.page));
  }
}

int insert_component(pemu_db *db, int32_t program_id, const Stream &stream) {
  DVB_LOG(kInfo, "psi monitor: new component for program (id) %d, stream_type %d, pid %d, ctag %d, lcode %s",
          program_id, stream.stream_type, stream.pid, stream.component_tag, stream.language);
  if (execute(db, format("INSERT INTO component (fk_program_id, stream_type, pid, component_tag, language_code, "
                         "audio_type, present) VALUES ('%d', '%d', '%d', '%d', '%s', '%d', '1');",
                         program_id, stream.stream_type, stream.pid, stream.component_tag, stream.language,
                         stream.audio_type)) != 0) {
    DVB_LOG(kError, "Error inserting component");
    return 1;
  }
  // The subtitling and teletext rows refer to the component by id, so the component row has to
  // exist first.
  store_entries(db, last_insert_id(db, "component"), stream);
  return 0;
}

// The stored component a stream continues: same stream type and the same
// component tag, or the same PID for streams without a tag.
int32_t matching_component(pemu_db *db, int32_t program_id, const Stream &stream, int32_t *stored_pid) {
  Query rows;
  if (rows.run(db, format("SELECT * FROM component WHERE component.fk_program_id = '%d';", program_id)) != 0)
    return -1;
  // Among several fitting rows the first one with present = 0 wins. If all of them are already
  // claimed, the last one read is returned. *stored_pid belongs to the returned row and is left
  // alone when nothing fits.
  int32_t match = -1;
  while (rows.next()) {
    // Stream type is part of the identity: a tag reused for another kind of stream does not match
    // and leads to a new component.
    if (rows.i("stream_type") != stream.stream_type) continue;
    bool same = stream.component_tag != -1 ? rows.i("component_tag") == stream.component_tag
                                           : rows.i("pid") == stream.pid && rows.i("component_tag") == -1;
    if (!same) continue;
    match = rows.i("id");
    *stored_pid = rows.i("pid");
    // The PMT handler sets all components of the program to 0 before storing, so 1 means that an
    // earlier stream of this same PMT took or created the row.
    if (rows.i("present") == 0) break;  // the row the new version has not claimed yet
  }
  return match;
}

// Stores one stream; *feeds_changed becomes true when a feed id changes.
int store_stream(pemu_db *db, int32_t program_id, const Stream &stream, bool *feeds_changed) {
  if (stream.component_tag == -1) DVB_LOG(kInfo, "component_tag is not set!");
  int32_t stored_pid = -1;
  int32_t component_id = matching_component(db, program_id, stream, &stored_pid);
  if (component_id == -1) {
    *feeds_changed = true;
    return insert_component(db, program_id, stream);
  }
  // Only a tagged stream can get here, since an untagged one was matched by its PID. The move gets
  // a new row with a new id; an old row left at present = 0 goes with the next
  // _purge_absent_programs.
  if (stored_pid != stream.pid) {
    DVB_LOG(kInfo, "psi monitor: component %d for program %d: pid changed %d -> %d", component_id, program_id,
            stored_pid, stream.pid);
    *feeds_changed = true;
    return insert_component(db, program_id, stream);
  }
  DVB_LOG(kInfo, "psi monitor: component %d for program %d: no change", component_id, program_id);
  // Setting present to 1 claims the row, so matching_component prefers another one for the next
  // similar stream. The tag is not written, as it already agrees.
  if (execute(db, format("UPDATE component SET stream_type = '%d', pid = '%d', language_code = '%s', audio_type = "
                         "'%d', present = '1' WHERE component.id = '%d';",
                         stream.stream_type, stream.pid, stream.language, stream.audio_type, component_id)) != 0)
    return 1;
  store_entries(db, component_id, stream);
  return 0;
}

// Any video outranks audio: types 2 and 3 together give 2, types 27 and 15 give 4, type 3 alone
// gives 1, and neither kind gives 0. If both video types occur, the later stream in the list
// decides.
int32_t service_class(const std::vector<Stream> &streams) {
  int32_t video = 0;
  bool audio = false;
  for (const Stream &stream : streams) {
    if (stream.stream_type == 2) video = 2;
    if (stream.stream_type == 27) video = 4;
    if (is_audio(stream.stream_type)) audio = true;
  }
  if (video) return video;
  return audio ? 1 : 0;
}

void post_feeds_changed(const mpeg2_multiplex_state *state, int32_t program_id) {
  // A task id of 0 means there is no queue to post to; the database work is done all the same.
  if (state->task_id == 0) return;
  pemu_esg_feeds_changed_event event = {};
  event.header.message_id = PEMU_ESG_FEEDS_CHANGED_EVENT;
  event.word0 = static_cast<uint32_t>(state->provider_id);
  event.object_type = PEMU_ESG_OBJECT_SERVICE;
  event.object_id = static_cast<uint32_t>(program_id);
  pemu_msg_queue_post(state->task_id, &event.header, sizeof event, 1);
}

}  // namespace

extern "C" {

PEMU_API int pemu_mpeg2_handle_pmt(const uint8_t *section, uint32_t length, pemu_db *db,
                                   mpeg2_multiplex_state *state, uint32_t pid) {
  SectionHeader header;
  SectionReader body = read_long_header(section, length, header);
  uint16_t program_number = header.table_id_extension;
  int32_t frequency = multiplex_frequency(state);
  DVB_LOG(kInfo, "psisi: PMT section: 0x%04x (%d), pid 0x%02x (%u), freq %d KHz", program_number, program_number,
          pid, pid, frequency);

  int32_t multiplex_id = -1;
  // A PMT does not name its transport stream, so the multiplex is looked up by frequency alone. It
  // is not created here: without a row from an earlier table the PMT is refused.
  if (_find_multiplex(db, -1, frequency, -1, &multiplex_id) != 0) {
    DVB_LOG(kWarn, "Did not find multiplex");
    return 1;
  }
  int32_t program_id = -1;
  if (_find_program(db, multiplex_id, program_number, &program_id) != 0) {
    // A PMT may arrive before the PAT that lists its program. The row inserted here has
    // pmt_version -1, so the version check below lets this same section through.
    DVB_LOG(kInfo, "Did not find program for this pmt, inserting program");
    if (execute(db, format("INSERT INTO program (fk_multiplex_id, program_number, pmt_pid, free_ca_mode, present, "
                           "pmt_version) VALUES ('%d', '%d', '%u', '0', '1', '-1');",
                           multiplex_id, program_number, pid)) != 0) {
      DVB_LOG(kError, "Error inserting");
      return 1;
    }
    program_id = last_insert_id(db, "program");
  }
  // Done before the version check, so that a repeated PMT with nothing new still refreshes the
  // timestamp.
  if (execute(db, format("UPDATE multiplex SET psi_timestamp = '%u' WHERE multiplex.id = '%d';", now_seconds(),
                         multiplex_id)) != 0) {
    DVB_LOG(kError, "Error updating program");
    return 1;
  }
  int32_t stored_version = column_of(db, "program", program_id, "pmt_version");
  if (stored_version == header.version) {
    DVB_LOG(kInfo, "psi monitor: PMT (%d) version %d", program_number, header.version);
    return 0;
  }
  DVB_LOG(kInfo, "psi monitor: PMT (%d) version changed (%d -> %d)!", program_number, stored_version, header.version);
  // The top three bits of the PCR PID and the top four of the length are reserved: 0xF00C means 12
  // bytes of program info.
  uint16_t pcr_pid = body.u16() & 0x1FFF;
  uint16_t program_info_length = body.u16() & 0x0FFF;
  // Past the section nothing tells where the streams begin: the service
  // keeps the streams it had rather than losing them all.
  if (program_info_length > body.left()) {
    DVB_LOG(kWarn, "PMT (%d): program info length %d runs past the section (%zu left); streams kept", program_number,
            program_info_length, body.left());
    // Neither the components nor pmt_version have been touched yet, so a later section with the
    // same version is parsed again.
    return 1;
  }
  // From here on each component counts as gone until store_stream claims it. This must come before
  // the first store_stream call, because matching_component relies on it.
  execute(db, format("UPDATE component SET present = '0' WHERE component.fk_program_id = '%d';", program_id));

  ProgramInfo info;
  read_program_info(body.take(program_info_length), info);

  std::vector<Stream> streams;
  if (body.empty()) DVB_LOG(kWarn, "ES info loop empty!!, no PID for service %d (0x%04x)", program_number, program_number);
  // A stream entry has five fixed bytes, one for the type and two each for the PID and the ES info
  // length, followed by that many descriptor bytes.
  while (body.has(5)) {
    Stream stream;
    stream.stream_type = body.u8();
    stream.pid = body.u16() & 0x1FFF;
    // The inner read fetches the length, and take then cuts out just that stretch, so a bad
    // descriptor cannot run into the next stream. For 0xF006 it is six bytes.
    read_es_info(body.take(body.u16() & 0x0FFF), stream, info.scrambled);
    settle_private_stream(stream);
    streams.push_back(stream);
  }
  if (!body.empty() || body.short_read()) DVB_LOG(kWarn, "SECT_LEN != 0 !!! %zu", body.left());

  bool feeds_changed = false;
  int status = 0;
  // Storing starts only after the whole section is read, so the stream types are settled by now.
  for (const Stream &stream : streams) {
    if (store_stream(db, program_id, stream, &feeds_changed) != 0) {
      status = 1;
      break;
    }
  }
  // The service type is worked out from all streams read, and the scrambled flag covers both
  // program and stream level. Storing the version makes further repeats of this PMT return early.
  int updated = execute(db, format("UPDATE program SET pmt_pid = '%u', pcr_pid = '%d', service_type = '%d', "
                                   "free_ca_mode = '%d', pmt_version = '%d', present = '1', parental_rating = '%d' "
                                   "WHERE program.id = '%d';",
                                   pid, pcr_pid, service_class(streams), info.scrambled ? 1 : 0, header.version,
                                   info.parental_rating, program_id));
  // Called before the result of the update is checked, because the component rows have changed
  // even if the program row could not be written.
  metadata_forget_service(db, program_id);
  if (updated != 0) {
    DVB_LOG(kError, "Error updating program");
    return 1;
  }
  DVB_LOG(kInfo, "psi monitor: sending feeds changed for program (id) %d (pmt version %d): %s", program_id,
          header.version, feeds_changed ? "feeds changed" : "only attributes changed");
  // Sent for each PMT version that gets this far; feeds_changed only selects the wording of the
  // log line above.
  post_feeds_changed(state, program_id);
  return status;
}

}  // extern "C"
