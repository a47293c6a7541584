// Service, feed and language queries, the service filter and the look-ups
// of the DVB task.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <zemta/pemu_manager.h>
#include <zemta/pemu_runtime.h>

#include "dvb/dvb_metadata.h"
#include "si/db_access.h"
#include "si/metadata_common.h"
#include "si/psi_internal.h"

namespace zemta::dvb {
namespace {

// Answers questions about stored services, feeds and languages by querying the program, multiplex,
// component and related tables, and hands out integers or newly allocated copies. Getters that
// need only the few attributes in ServiceCache go through service_of, which loads and copies them
// under a lock; the others run their own queries, those for feeds mostly by way of component_of.
// The service list is the present programs that pass the filter, an atomic bit mask. The cached
// service is not read again while its database, table and id match, so a changed program row needs
// metadata_forget_service.
std::atomic<dvb_property_reader> g_property_reader{pemu_manager_get_property};
// Atomic because the playability test reads it without holding the service lock.
std::atomic<uint32_t> g_service_filter{DVB_SERVICE_FILTER_ALL};

// Attributes of the service looked up last; answers only for that database
// and id, and is emptied when a look-up finds no row.
struct ServiceCache {
  pemu_db *db = nullptr;
  // Compared along with the handle, since the same handle may later stand for another database.
  pemu_db_table *table = nullptr;
  int32_t id = -1;
  int32_t free_ca_mode = -1;
  int32_t service_class = 0;
  int32_t logical_channel_number = -1;
  int32_t multiplex_id = -1;
};

std::mutex g_service_mutex;
ServiceCache g_service;

pemu_db_table *program_table(pemu_db *db) {
  pemu_db_table *table = nullptr;
  if (pemu_db_get_table(db, "program", &table) != 0) return nullptr;
  return table;
}

// Fills the cache for the service; false when it has no row. Called with
// the service lock held.
bool load_service(pemu_db *db, uint32_t service_id) {
  pemu_db_table *table = program_table(db);
  // The null test keeps an empty cache, whose table is null as well, from passing as a hit when
  // the table cannot be found.
  if (g_service.db == db && g_service.table == table && g_service.id == static_cast<int32_t>(service_id) &&
      table != nullptr)
    return true;
  // Emptied before the query, so that a failed look-up leaves nothing of the former service
  // behind.
  g_service = ServiceCache();
  Query row;
  if (!table || row.run(db, format("SELECT * FROM program WHERE program.id = '%u';", service_id)) != 0 || !row.next())
    return false;
  g_service.db = db;
  g_service.table = table;
  g_service.id = static_cast<int32_t>(service_id);
  g_service.free_ca_mode = row.i("free_ca_mode");
  // Used as a set of class bits by the filter and the type tests below, not as a running number.
  g_service.service_class = row.i("service_type");
  g_service.logical_channel_number = row.i("logical_channel_number");
  g_service.multiplex_id = row.i("fk_multiplex_id");
  return true;
}

}  // namespace

// A program_id of -1 drops whichever service is cached for this database; an entry of another
// database stays.
void metadata_forget_service(pemu_db *db, int32_t program_id) {
  std::lock_guard<std::mutex> lock(g_service_mutex);
  if (g_service.db == db && (program_id == -1 || g_service.id == program_id)) g_service = ServiceCache();
}

namespace {

// A copy of the cached service, or false when the service is unknown.
bool service_of(pemu_db *db, uint32_t service_id, ServiceCache *out) {
  // The caller gets a copy because another thread may refill the global entry as soon as the lock
  // is released.
  std::lock_guard<std::mutex> lock(g_service_mutex);
  if (!load_service(db, service_id)) return false;
  *out = g_service;
  return true;
}

int set_int(void *out, int32_t value) {
  if (!out) return 1;
  *static_cast<int32_t *>(out) = value;
  return 0;
}

// The caller receives its own allocated copy; when allocation fails it gets null and the result is
// 1.
int set_text(void *out, const std::string &text) {
  if (!out) return 1;
  char *copy = copy_text(text);
  *static_cast<char **>(out) = copy;
  return copy ? 0 : 1;
}

// Column of the program's multiplex row; false when either is missing.
bool multiplex_column(pemu_db *db, uint32_t service_id, const char *column, int32_t *value) {
  Query program;
  if (program.run(db, format("SELECT * FROM program WHERE program.id = '%u';", service_id)) != 0 || !program.next()) {
    DVB_LOG(kWarn, "program (%u) not found", service_id);
    return false;
  }
  int32_t multiplex_id = program.i("fk_multiplex_id");
  Query multiplex;
  if (multiplex.run(db, format("SELECT * FROM multiplex WHERE multiplex.id = '%d';", multiplex_id)) != 0 ||
      !multiplex.next()) {
    DVB_LOG(kWarn, "multiplex (%d) not found", multiplex_id);
    return false;
  }
  *value = multiplex.i(column);
  return true;
}

// These are stream_type values of the PMT: 3 and 4 are MPEG-1 and MPEG-2 audio, 17 is AAC in LATM,
// and 129 lies in the user-private range.
bool is_audio_type(int32_t stream_type) {
  return stream_type == 3 || stream_type == 4 || stream_type == 17 || stream_type == 129;
}

// Distinct three-letter codes of a column, in order of first appearance.
int languages_of(pemu_db *db, const std::string &statement, bool audio_only, char **codes, uint32_t *count) {
  if (!codes || !count) return 1;
  *codes = nullptr;
  *count = 0;
  Query rows;
  if (rows.run(db, statement) != 0) return 1;
  // Codes are packed without separators: rows eng, deu, eng give "engdeu" and a count of 2.
  std::string packed;
  while (rows.next()) {
    if (audio_only && !is_audio_type(rows.i("stream_type"))) continue;
    std::string code = rows.s("language_code");
    // Other lengths would break the fixed stride of three on which the search, the count and the
    // caller's reading depend.
    if (code.size() != 3) continue;
    bool seen = false;
    // Steps by whole codes, so that "gde" is not taken as present in "engdeu".
    for (size_t at = 0; at < packed.size(); at += 3)
      if (packed.compare(at, 3, code) == 0) seen = true;
    if (!seen) packed += code;
  }
  // Finding no code is a success, with a null array and count 0.
  if (packed.empty()) return 0;
  *codes = static_cast<char *>(pemu_mem_calloc(packed.size() + 1));
  if (!*codes) return 1;
  std::memcpy(*codes, packed.data(), packed.size());
  *count = static_cast<uint32_t>(packed.size() / 3);
  return 0;
}

struct Component {
  int32_t pid = -1;
  int32_t stream_type = -1;
  int32_t program_id = -1;
  std::string language;
};

// Components are not cached, so each call runs a query. On failure the output keeps what it held.
bool component_of(pemu_db *db, uint32_t feed_id, Component *component) {
  Query row;
  if (row.run(db, format("SELECT * FROM component WHERE component.id = '%u';", feed_id)) != 0 || !row.next())
    return false;
  component->pid = row.i("pid");
  component->stream_type = row.i("stream_type");
  component->program_id = row.i("fk_program_id");
  component->language = row.s("language_code");
  return true;
}

}  // namespace

std::string preferred_language() {
  // Read once into a local, so that a reader swapped in meanwhile cannot come between the null
  // test and the call.
  dvb_property_reader reader = g_property_reader.load();
  if (!reader) return std::string();
  char *text = nullptr;
  // The text is released on failure too, since the reader may have set it before reporting an
  // error.
  if (reader(1, &text) != 0 || !text) {
    pemu_mem_free(text);
    return std::string();
  }
  std::string language(text);
  pemu_mem_free(text);
  // Callers compare this with the first three characters of a row's code. A shorter setting such
  // as "en" stays as it is and does not match "eng".
  return language.substr(0, 3);
}

// The extra byte is not written here: the copy relies on zeroed memory for its terminator.
char *copy_text(const std::string &text) {
  auto *copy = static_cast<char *>(pemu_mem_calloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.data(), text.size());
  return copy;
}

// The count is set only after the array is filled, so a failed allocation leaves a null array and
// count 0 along with the result 1.
int hand_out_ids(const std::vector<uint32_t> &ids, uint32_t **out, uint32_t *count) {
  if (!out || !count) return 1;
  *out = nullptr;
  *count = 0;
  if (ids.empty()) return 0;
  *out = static_cast<uint32_t *>(pemu_mem_calloc(ids.size() * sizeof(uint32_t)));
  if (!*out) return 1;
  std::memcpy(*out, ids.data(), ids.size() * sizeof(uint32_t));
  *count = static_cast<uint32_t>(ids.size());
  return 0;
}

// A failed query yields an empty list, which callers cannot tell from a result without rows.
std::vector<uint32_t> row_ids(pemu_db *db, const std::string &statement) {
  std::vector<uint32_t> ids;
  Query rows;
  if (rows.run(db, statement) != 0) return ids;
  while (rows.next()) ids.push_back(static_cast<uint32_t>(rows.i("id")));
  return ids;
}

}  // namespace zemta::dvb

using namespace zemta::dvb;

extern "C" {

// Null is accepted: preferred_language then reports no preference.
PEMU_API void dvb_metadata_set_property_reader(dvb_property_reader reader) { g_property_reader = reader; }

PEMU_API int pemu_mpeg2_services_get(pemu_db *db, uint32_t **ids, uint32_t *count) {
  std::vector<uint32_t> playable;
  // The ids are collected first, so the list query is finished before the tests start. Each test
  // can cost one more query and replaces the cached service.
  for (uint32_t id : row_ids(db, "SELECT * FROM program where program.present = 1;"))
    if (pemu_mpeg2_service_is_playable(db, id)) playable.push_back(id);
  return hand_out_ids(playable, ids, count);
}

PEMU_API int pemu_mpeg2_service_is_playable(pemu_db *db, uint32_t service_id) {
  ServiceCache service;
  if (!service_of(db, service_id, &service)) return 0;
  uint32_t filter = g_service_filter.load();
  int32_t service_class = service.service_class;
  // All class bits must be in the filter. A free_ca_mode of 0 then passes; another value must
  // equal the filter shifted right by three. With filter 15 the shift gives 1, so mode 1 passes;
  // with filter 7 it gives 0 and only mode 0 does. A filter bit above these four would change the
  // shifted value: 31 gives 3, and mode 1 would be hidden.
  bool shown = service_class != 0 && service_class != -1 &&
               (static_cast<uint32_t>(service_class) & filter) == static_cast<uint32_t>(service_class) &&
               (service.free_ca_mode == 0 || service.free_ca_mode == static_cast<int32_t>(filter >> 3));
  DVB_LOG(kInfo, shown ? "service filter: %d & 0x%02x (service added)" : "service filter: %d & 0x%02x (service hidden)",
          service_class, filter);
  return shown ? 1 : 0;
}

PEMU_API int pemu_mpeg2_service_is_tv(pemu_db *db, uint32_t service_id) {
  ServiceCache service;
  // The value -1 has to be ruled out first, because all its bits are set and -1 & 6 would be 6.
  return service_of(db, service_id, &service) && service.service_class != -1 && (service.service_class & 6) != 0;
}

PEMU_API int pemu_mpeg2_service_is_radio(pemu_db *db, uint32_t service_id) {
  ServiceCache service;
  // Tests for equality, not for a bit, so a class that carries further bits is not radio.
  return service_of(db, service_id, &service) && service.service_class == DVB_SERVICE_CLASS_RADIO;
}

PEMU_API int pemu_mpeg2_service_is_tv_or_radio(pemu_db *db, uint32_t service_id) {
  // For a known service the second test is normally answered from the cache that the first one
  // filled.
  return pemu_mpeg2_service_is_tv(db, service_id) || pemu_mpeg2_service_is_radio(db, service_id);
}

PEMU_API int pemu_mpeg2_service_name_get(pemu_db *db, uint32_t service_id, void *out) {
  if (!out) return 1;
  *static_cast<char **>(out) = nullptr;
  std::string preferred = preferred_language();
  Query rows;
  if (rows.run(db, format("SELECT * FROM program_text WHERE program_text.fk_program_id = '%u';", service_id)) != 0)
    return 0;
  // The preferred language's name, else the default (language-less) name,
  // else the first one.
  bool found = false, have_default = false, have_any = false;
  std::string name;
  // With "deu" preferred and rows eng, no language, fra, the name is first the English one, then
  // the language-less one, and fra changes nothing. A deu row anywhere would end the loop and win.
  while (rows.next()) {
    std::string language = rows.s("language_code");
    if (!preferred.empty() && language.compare(0, 3, preferred) == 0) {
      name = rows.s("name");
      found = true;
      break;
    }
    if (language.empty() && !have_default) {
      name = rows.s("name");
      have_default = true;
    } else if (!have_any && !have_default) {
      name = rows.s("name");
    }
    have_any = true;
  }
  // A service without text rows is no error: the result is 0 and the output stays null.
  if (!found && !have_default && !have_any) return 0;
  return set_text(out, name);
}

// Reads the row directly instead of the cache. For an unknown program it returns 0 and leaves the
// output unwritten, whereas pemu_mpeg2_service_is_protected returns 1.
PEMU_API int pemu_mpeg2_service_is_free(pemu_db *db, uint32_t service_id, void *out) {
  Query row;
  if (row.run(db, format("SELECT * FROM program WHERE program.id = '%u';", service_id)) != 0 || !row.next()) {
    DVB_LOG(kWarn, "program (%u) not found", service_id);
    return 0;
  }
  return set_int(out, row.i("free_ca_mode") == 0 ? 1 : 0);
}

PEMU_API int pemu_mpeg2_service_is_protected(pemu_db *db, uint32_t service_id, void *out) {
  ServiceCache service;
  if (!service_of(db, service_id, &service)) return 1;
  return set_int(out, service.free_ca_mode != 0 ? 1 : 0);
}

PEMU_API int pemu_mpeg2_service_type_get(pemu_db *db, uint32_t service_id, void *out) {
  // The output is a pair of pointers, one for the array and one for its length. Both targets are
  // written only after allocation has succeeded.
  auto *pair = static_cast<dvb_int_array_out *>(out);
  if (!pair || !pair->array || !pair->count) return 1;
  ServiceCache service;
  if (!service_of(db, service_id, &service)) return 1;
  auto *array = static_cast<int32_t *>(pemu_mem_calloc(sizeof(int32_t)));
  if (!array) return 1;
  // Turns the "unknown" value -1 into 0, since the mask below would otherwise report it as
  // television.
  int32_t service_class = service.service_class == -1 ? 0 : service.service_class;
  // Yields 1 for television, 2 for radio and 0 for the rest. Class 4 gives 4 & 6 = 4 and so 1; a
  // class with both video and radio bits also counts as television.
  array[0] = (service_class & 6) != 0 ? 1 : service_class == DVB_SERVICE_CLASS_RADIO ? 2 : 0;
  *pair->array = array;
  *pair->count = 1;
  return 0;
}

PEMU_API int pemu_mpeg2_logical_channel_number_get(pemu_db *db, uint32_t service_id, void *out) {
  ServiceCache service;
  if (!service_of(db, service_id, &service)) return 1;
  return set_int(out, service.logical_channel_number);
}

PEMU_API int pemu_mpeg2_service_source_get(pemu_db *db, uint32_t service_id, void *out) {
  if (!out) return 1;
  ServiceCache service;
  if (!service_of(db, service_id, &service)) return 1;
  // The source of a service is the row id of its multiplex.
  return set_int(out, service.multiplex_id);
}

// Quality is kept per multiplex, so services that share one report the same value.
PEMU_API int pemu_mpeg2_service_signal_quality_get(pemu_db *db, uint32_t service_id, void *out) {
  int32_t quality = -1;
  if (!multiplex_column(db, service_id, "quality", &quality)) return 1;
  return set_int(out, quality);
}

PEMU_API int pemu_mpeg2_service_network_get(pemu_db *db, uint32_t service_id, void *out) {
  int32_t network = -1;
  // Takes the original network id, not the nw_id column that pemu_mpeg2_get_feed_info also reads.
  if (!multiplex_column(db, service_id, "on_id", &network)) return 1;
  return set_int(out, network);
}

// The broadcast service id (program_number) as decimal text.
PEMU_API int pemu_mpeg2_service_id_get(pemu_db *db, uint32_t service_id, void *out) {
  if (!out) return 1;
  *static_cast<char **>(out) = nullptr;
  Query row;
  if (row.run(db, format("SELECT * FROM program WHERE program.id = '%u';", service_id)) != 0 || !row.next()) return 1;
  return set_text(out, std::to_string(row.i("program_number")));
}

// Refuses every request and leaves the output untouched.
PEMU_API int pemu_mpeg2_service_logo_filename_get(pemu_db *, uint32_t, void *) { return PEMU_ERR_BAD_ARGS; }

PEMU_API int pemu_mpeg2_service_parental_rating_get(pemu_db *db, uint32_t service_id, void *out) {
  Query row;
  if (row.run(db, format("SELECT * FROM program WHERE program.id = '%u';", service_id)) != 0 || !row.next()) {
    DVB_LOG(kWarn, "program (id %u) not found", service_id);
    return 1;
  }
  int32_t rating = row.i("parental_rating");
  // A stored rating is the minimum age minus 3, so 9 becomes "12". Zero and negative values give
  // "0", meaning no limit.
  return set_text(out, rating > 0 ? std::to_string(rating + 3) : std::string("0"));
}

PEMU_API int pemu_mpeg2_check_services_for_conflicts(pemu_db *db, uint32_t service_id, uint32_t other_service_id,
                                                     uint32_t) {
  // A program that is not found keeps frequency 0: two unknown programs compare equal, while one
  // unknown beside a tuned one counts as a conflict.
  int32_t frequencies[2] = {0, 0};
  uint32_t services[2] = {service_id, other_service_id};
  for (int i = 0; i < 2; ++i) {
    Query program;
    if (program.run(db, format("SELECT * FROM program WHERE program.id = '%u';", services[i])) != 0 ||
        !program.next()) {
      DVB_LOG(kWarn, "program (%u) not found", services[i]);
      continue;
    }
    int32_t multiplex_id = program.i("fk_multiplex_id");
    Query multiplex;
    if (multiplex.run(db, format("SELECT * FROM multiplex WHERE multiplex.id = '%d';", multiplex_id)) != 0 ||
        !multiplex.next()) {
      DVB_LOG(kWarn, "multiplex (%d) not found", multiplex_id);
      // Without a multiplex row there is no frequency to compare, so a conflict is reported at
      // once.
      return 1;
    }
    frequencies[i] = multiplex.i("frequency");
  }
  // Services on the same frequency do not conflict, even if their multiplex rows differ.
  return frequencies[0] == frequencies[1] ? 0 : 1;
}

PEMU_API int pemu_mpeg2_feeds_get(pemu_db *db, uint32_t, uint32_t service_id, uint32_t **ids, uint32_t *count) {
  Query rows;
  std::vector<uint32_t> feeds;
  // Tells a service without any components from one whose components are all absent; only the
  // first case is logged as a failure.
  bool any = false;
  if (rows.run(db, format("SELECT * FROM component WHERE component.fk_program_id = '%u';", service_id)) == 0) {
    while (rows.next()) {
      any = true;
      if (rows.i("present") != 1) continue;
      DVB_LOG(kInfo, "feeds_get: %d pid 0x%04x", rows.i("id"), rows.i("pid"));
      feeds.push_back(static_cast<uint32_t>(rows.i("id")));
    }
  }
  if (!any) DVB_LOG(kInfo, "failed to find component(s) for service %u", service_id);
  DVB_LOG(kInfo, "feeds_get, returing %zu feeds", feeds.size());
  // The caller has to go by the count, which stays 0 when no array was handed out; the function
  // itself returns 0 either way.
  hand_out_ids(feeds, ids, count);
  return 0;
}

PEMU_API int pemu_mpeg2_feed_stream_type_get(pemu_db *db, uint32_t feed_id, void *out) {
  Component component;
  if (!component_of(db, feed_id, &component)) {
    DVB_LOG(kWarn, "failed to find componented %u!", feed_id);
    // Writes 0 on failure as well, so the output holds a defined value beside the error.
    set_int(out, 0);
    return 1;
  }
  return set_int(out, component.stream_type);
}

// The PID of the clock references of the feed's program.
PEMU_API int pemu_mpeg2_feed_pcr_pid_get(pemu_db *db, uint32_t feed_id, void *out) {
  Component component;
  if (!component_of(db, feed_id, &component)) return 1;
  Query row;
  if (row.run(db, format("SELECT * FROM program WHERE program.id = '%d';", component.program_id)) != 0 || !row.next())
    return 1;
  const int32_t pid = row.i("pcr_pid");
  // PID 0x1FFF belongs to null packets and in a PMT says that the program has no clock reference.
  // Accepted values are 1 to 0x1FFE.
  if (pid <= 0 || pid >= 0x1FFF) return 1;
  return set_int(out, pid);
}

// The DVB subtitling (0x59) and teletext (0x56) descriptors of the
// component, as the PMT carried them, in hexadecimal; no value without any.
PEMU_API int pemu_mpeg2_feed_descriptors_get(pemu_db *db, uint32_t feed_id, void *out) {
  if (!out) return 1;
  *static_cast<char **>(out) = nullptr;
  std::vector<uint8_t> subtitling;
  Query rows;
  // An entry takes 8 bytes: language 3, type 1, two page ids of 2 each. The descriptor's length is
  // a single byte, so at most 31 entries (248 bytes) fit and further rows are left out.
  if (rows.run(db, format("SELECT * FROM component_subtitling WHERE component_subtitling.fk_component_id = '%u';",
                          feed_id)) == 0)
    while (rows.next() && subtitling.size() + 8 <= 255) {
      // Pads or cuts to exactly three characters: "en" becomes "en" and a space, an empty code
      // three spaces.
      const std::string language = (rows.s("language_code") + "   ").substr(0, 3);
      subtitling.insert(subtitling.end(), language.begin(), language.end());
      subtitling.push_back(static_cast<uint8_t>(rows.i("subtitling_type")));
      for (const char *column : {"composition_page_id", "ancillary_page_id"}) {
        const int32_t page = rows.i(column);
        // Page ids go out with the high byte first: 0x0102 becomes 01 02.
        subtitling.push_back(static_cast<uint8_t>(page >> 8));
        subtitling.push_back(static_cast<uint8_t>(page));
      }
    }
  std::vector<uint8_t> teletext;
  Query pages;
  // Teletext entries take 5 bytes, so up to 51 of them fill the 255 bytes of the descriptor.
  if (pages.run(db, format("SELECT * FROM component_teletext WHERE component_teletext.fk_component_id = '%u';",
                           feed_id)) == 0)
    while (pages.next() && teletext.size() + 5 <= 255) {
      const std::string language = (pages.s("language_code") + "   ").substr(0, 3);
      teletext.insert(teletext.end(), language.begin(), language.end());
      // The type occupies the upper five bits and the magazine the lower three: type 2 in magazine
      // 1 gives 0x11. Magazine 8 is coded as 0, which the mask produces.
      teletext.push_back(static_cast<uint8_t>(((pages.i("type") & 0x1F) << 3) | (pages.i("magazine_number") & 0x07)));
      teletext.push_back(static_cast<uint8_t>(pages.i("page_number")));
    }
  std::string text;
  auto put = [&text](uint8_t tag, const std::vector<uint8_t> &body) {
    if (body.empty()) return;
    static const char kDigits[] = "0123456789abcdef";
    // Tag, length, body: one entry "eng" of type 0x10 with both pages 1 comes out as
    // 5908656e671000010001.
    std::vector<uint8_t> bytes = {tag, static_cast<uint8_t>(body.size())};
    bytes.insert(bytes.end(), body.begin(), body.end());
    for (uint8_t byte : bytes) {
      text.push_back(kDigits[byte >> 4]);
      text.push_back(kDigits[byte & 0x0F]);
    }
  };
  // The descriptors follow each other without a separator; the length byte tells a reader where
  // the second one starts.
  put(0x59, subtitling);
  put(0x56, teletext);
  if (text.empty()) return 1;
  return set_text(out, text);
}

PEMU_API int pemu_mpeg2_feed_type_get(pemu_db *db, uint32_t feed_id, void *out) {
  Component component;
  if (!component_of(db, feed_id, &component)) {
    DVB_LOG(kWarn, "failed to find componented %u!", feed_id);
    return 1;
  }
  int32_t type = 0;
  switch (component.stream_type) {
    case 2:
    case 26:
    case 27:
      type = 2;
      break;
    case 3:
    case 4:
    case 15:
    case 17:
    case 129:
      type = 1;
      break;
    case 6:
      // Stream type 6 is private PES data, which can carry several kinds of content. It gets 3
      // without a look at the subtitling rows.
      type = 3;
      break;
    case DVB_STREAM_TYPE_TELETEXT: {
      Query pages;
      // The first teletext row alone decides: type 5 gives 12, any other type 11. Without a row
      // the result stays 0.
      if (pages.run(db, format("SELECT * FROM component_teletext WHERE component_teletext.fk_component_id = '%u';",
                               feed_id)) == 0 &&
          pages.next()) {
        if (pages.i("type") == 5) {
          DVB_LOG(kInfo, "TELETEXT SUBTITLING, feed id = %u", feed_id);
          type = 12;
        } else {
          DVB_LOG(kInfo, "TELETEXT, feed id = %u", feed_id);
          type = 11;
        }
      }
      break;
    }
    default:
      // An unlisted stream type is logged, and the call still succeeds with type 0.
      DVB_LOG(kInfo, "Unknown stream_type: %d", component.stream_type);
      break;
  }
  return set_int(out, type);
}

PEMU_API int pemu_mpeg2_feed_pid_get(pemu_db *db, uint32_t feed_id, void *out) {
  Component component;
  if (!component_of(db, feed_id, &component)) {
    DVB_LOG(kWarn, "failed to find component %u!", feed_id);
    return 1;
  }
  return set_int(out, component.pid);
}

PEMU_API int pemu_mpeg2_feed_language_get(pemu_db *db, uint32_t feed_id, void *out) {
  if (!out) return 1;
  *static_cast<char **>(out) = nullptr;
  Component component;
  if (!component_of(db, feed_id, &component)) {
    DVB_LOG(kWarn, "failed to find component %u!", feed_id);
    return 1;
  }
  // A component without a language code is reported as an error with a null output, not as an
  // empty text.
  if (component.language.empty()) return 1;
  return set_text(out, component.language);
}

PEMU_API int pemu_mpeg2_feed_multiplex_id_get(pemu_db *db, uint32_t feed_id, void *out) {
  int32_t pid = -1, stream_type = -1;
  mpeg2_multiplex_state state{};
  // The null arguments skip the PMT PID and the radio test, which are not needed here.
  if (pemu_mpeg2_get_feed_info(db, feed_id, &pid, &stream_type, &state, nullptr, nullptr) != 0) {
    set_int(out, -1);
    return 1;
  }
  return set_int(out, state.multiplex_id);
}

PEMU_API int pemu_mpeg2_available_esg_languages_get(pemu_db *db, char **codes, uint32_t *count) {
  // Goes through the text rows of all stored events, so the cost grows with the size of the guide.
  return languages_of(db, "SELECT * FROM events_text;", false, codes, count);
}

PEMU_API int pemu_mpeg2_available_subtitle_languages_get(pemu_db *db, char **codes, uint32_t *count) {
  return languages_of(db, "SELECT * FROM component_subtitling;", false, codes, count);
}

PEMU_API int pemu_mpeg2_available_audio_languages_get(pemu_db *db, char **codes, uint32_t *count) {
  // The component table also holds video and other streams, hence the audio-only flag.
  return languages_of(db, "SELECT * FROM component;", true, codes, count);
}

PEMU_API int pemu_mpeg2_get_feed_info(pemu_db *db, uint32_t feed_id, int32_t *pid, int32_t *stream_type,
                                      mpeg2_multiplex_state *state, int32_t *pmt_pid, int32_t *radio) {
  // pmt_pid and radio may be null. The PID and stream type are written before the program and
  // multiplex are looked up, so they can be set even when the result is 1; the state is filled
  // only after both were found.
  if (!pid || !stream_type || !state) return 1;
  Component component;
  if (!component_of(db, feed_id, &component)) {
    DVB_LOG(kWarn, "component (id %u) not found", feed_id);
    return 1;
  }
  *pid = component.pid;
  *stream_type = component.stream_type;
  if (radio) *radio = pemu_mpeg2_service_is_radio(db, static_cast<uint32_t>(component.program_id));
  Query program;
  if (program.run(db, format("SELECT * FROM program WHERE program.id = '%d';", component.program_id)) != 0 ||
      !program.next()) {
    DVB_LOG(kWarn, "program (id %d) for component (id %u) not found", component.program_id, feed_id);
    return 1;
  }
  if (pmt_pid) *pmt_pid = program.i("pmt_pid");
  int32_t multiplex_id = program.i("fk_multiplex_id");
  Query multiplex;
  if (multiplex.run(db, format("SELECT * FROM multiplex WHERE multiplex.id = '%d';", multiplex_id)) != 0 ||
      !multiplex.next()) {
    DVB_LOG(kWarn, "multiplex (id %d) not found", multiplex_id);
    return 1;
  }
  state->frequency = multiplex.i("frequency");
  state->frequency_offset = 0;
  state->bandwidth = multiplex.i("bandwidth");
  state->modulation = multiplex.i("modulation");
  state->symbol_rate = multiplex.i("symbolrate");
  state->orbital_position = multiplex.i("orbital_position");
  state->inner_fec_rate = multiplex.i("hp_inner_fec_rate");
  state->polarisation = multiplex.i("polarisation");
  state->multiplex_id = multiplex_id;
  state->network_id = multiplex.i("nw_id");
  state->transport_stream_id = multiplex.i("ts_id");
  state->original_network_id = multiplex.i("on_id");
  state->cell_id = multiplex.i("cell_id");
  return 0;
}

PEMU_API int pemu_mpeg2_get_pmt_pids(pemu_db *db, const mpeg2_multiplex_state *state, dvb_pmt_pid **triples,
                                     uint32_t *count) {
  if (!state || !triples || !count) return 1;
  *triples = nullptr;
  *count = 0;
  int32_t multiplex_id = state->multiplex_id;
  // A multiplex id of -1 means the caller knows only the frequency, from which the id is then
  // looked up.
  if (multiplex_id == -1 && pemu_mpeg2_get_multiplex_id(db, state->frequency, &multiplex_id) != 0) return 1;
  Query programs;
  if (programs.run(db, format("SELECT * FROM program WHERE program.fk_multiplex_id = '%d';", multiplex_id)) != 0)
    return 1;
  std::vector<dvb_pmt_pid> found;
  while (programs.next())
    found.push_back({programs.i("program_number"), programs.i("pmt_pid"), programs.i("pmt_version")});
  // A multiplex without programs is an error here, unlike the empty lists of hand_out_ids.
  if (found.empty()) {
    DVB_LOG(kWarn, "programs (multiplex id %d) not found", multiplex_id);
    return 1;
  }
  *triples = static_cast<dvb_pmt_pid *>(pemu_mem_calloc(found.size() * sizeof(dvb_pmt_pid)));
  if (!*triples) {
    DVB_LOG(kError, "failed to allocate memory");
    return 1;
  }
  std::memcpy(*triples, found.data(), found.size() * sizeof(dvb_pmt_pid));
  *count = static_cast<uint32_t>(found.size());
  return 0;
}

PEMU_API int pemu_mpeg2_get_multiplex_id(pemu_db *db, int32_t frequency, int32_t *multiplex_id) {
  Query row;
  // If several multiplexes share the frequency, the first row returned is taken.
  if (row.run(db, format("SELECT * FROM multiplex WHERE multiplex.frequency = '%d';", frequency)) != 0 ||
      !row.next()) {
    DVB_LOG(kWarn, "multiplex (frequency %d) not found", frequency);
    return 1;
  }
  // The output may be null, in which case the call only tests whether the frequency is known.
  if (multiplex_id) *multiplex_id = row.i("id");
  return 0;
}

PEMU_API int pemu_mpeg2_metadata_update_service_filter(uint32_t property_id, int32_t hide) {
  uint32_t bit = 0;
  switch (property_id) {
    case 12: bit = DVB_SERVICE_CLASS_MPEG2_VIDEO; break;
    case 13: bit = DVB_SERVICE_CLASS_H264_VIDEO; break;
    case 14: bit = DVB_SERVICE_FILTER_PROTECTED; break;
    case 15: bit = DVB_SERVICE_CLASS_RADIO; break;
    default: return 1;
  }
  // Only the value 1 hides; any other shows the class again. Property 15 with hide 1 clears the
  // radio bit, and radio services are missing from the next pemu_mpeg2_services_get.
  if (hide == 1)
    g_service_filter &= ~bit;
  else
    g_service_filter |= bit;
  return 0;
}

PEMU_API uint32_t pemu_mpeg2_metadata_service_filter(void) { return g_service_filter.load(); }

PEMU_API int pemu_mpeg2_metadata_init_state(void) {
  {
    // The block releases the service lock before the event cache takes its own. The filter and the
    // property reader keep their values.
    std::lock_guard<std::mutex> lock(g_service_mutex);
    g_service = ServiceCache();
  }
  pemu_mpeg2_metadata_reset_event_cache();
  return 0;
}

}  // extern "C"
