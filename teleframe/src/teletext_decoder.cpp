// Teletext decoder: transport-stream packets to PES, PES data units to
// teletext packets, packets to pages in the magazine buffers, complete
// pages to the page store.
#include "teletext_decoder.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "glyphs.h"
#include "teletext_coding.h"

namespace teleframe {
namespace {

constexpr uint32_t kTsPacketSize = 188;
constexpr uint8_t kSyncByte = 0x47;
constexpr uint8_t kFramingCode = 0xE4;
// With the 9 fixed bytes before it and the data identifier after it, this header length puts the
// first data unit at byte 46 of the PES.
constexpr uint32_t kPesHeaderDataLength = 0x24;
constexpr uint8_t kUnitNonSubtitle = 0x02;
constexpr uint8_t kUnitSubtitle = 0x03;
// The 44 bytes are one byte that is not read here, the framing code, two address bytes and 40 data
// bytes.
constexpr uint8_t kTeletextUnitLength = 0x2C;
constexpr int kUnitDataBytes = 40;

const uint32_t kStatus = PEMU_DEBUG_STATUS;
const uint32_t kInfo = PEMU_DEBUG_INFO;
const uint32_t kWarn = PEMU_DEBUG_WARN;

// ---- Bytes of one data unit ------------------------------------------------

bool hamming84(uint8_t byte, uint8_t *value) {
  // Corrected bytes count as good and are only logged; on failure the caller's value stays as it
  // was.
  Hamming84 result = decode_hamming84(byte);
  if (result.status == CodeStatus::failed) {
    PEMU_LOG(log_mask(kStatus), "DOUBLE ERROR, Hamming 8/4 decode failed for %d", byte);
    return false;
  }
  if (result.status == CodeStatus::corrected) {
    PEMU_LOG(log_mask(kStatus), "One bit error, recoverable");
    if (result.corrected_bit) PEMU_LOG(log_mask(kStatus), "Error in D%d", result.corrected_bit);
  }
  *value = result.value;
  return true;
}

bool hamming2418(const uint8_t *bytes, uint32_t *value) {
  Hamming2418 result = decode_hamming2418(bytes);
  if (result.status == CodeStatus::failed) {
    PEMU_LOG(log_mask(kStatus), "Hamming 24/18 decode failed!");
    return false;
  }
  if (result.status == CodeStatus::corrected)
    PEMU_LOG(log_mask(kStatus),
             "Not all correct Not correct Single error Complement bit in error!!");
  *value = result.value;
  return true;
}

bool odd_parity(uint8_t byte, uint8_t *character) {
  int value = decode_odd_parity(byte);
  if (value < 0) {
    PEMU_LOG(log_mask(kStatus), "Odd parity check failed for %d", byte);
    return false;
  }
  *character = static_cast<uint8_t>(value);
  return true;
}

// ---- Pages -------------------------------------------------------------------

void choose_page_g0(pemu_mpeg2_teletext *decoder, Page &page) {
  G0Set set;
  if (choose_g0_set(page.national_option, page.family, &set)) {
    // The decoder remembers the last set chosen, so a page whose option chooses nothing is drawn
    // with the set of the page before it instead of an undefined one.
    decoder->active_g0 = set;
  } else {
    PEMU_LOG(log_mask(kStatus), "Could not set national character sub set. Unknown subset!");
  }
  page.g0 = decoder->active_g0;
}

// The digits come from Hamming nibbles and can reach 15.
bool is_decimal_page(const Page &page) { return page.units <= 9 && page.tens <= 9; }

// Serials are unique across decoders: released pictures are shared by all
// of them, and a picture recycled from another channel's page of the same
// number must not pass for this one's.
uint64_t next_page_serial() {
  static std::atomic<uint64_t> serial{1};
  // Relaxed order is enough, because only the uniqueness of the number matters and no other data
  // is published through it.
  return serial.fetch_add(1, std::memory_order_relaxed);
}

// Ends the reception of a page: numbers and stores it if it can be shown, and in each case empties
// the magazine buffer for the next one.
void commit_page(pemu_mpeg2_teletext *decoder, Page &page) {
  page.complete = true;
  if (page.number >= 100 && page.number < 900) decoder->last_received_page = page.number;
  // With tens 0xF and units 0 in magazine 1 the number works out as 100 + 150 + 0 = 250, the same
  // as that of the real page 250.
  if (!is_decimal_page(page)) {
    // Pages with hex digits carry tables, not text; numbered as decimals
    // they would take the place of real pages.
    PEMU_LOG(log_mask(kStatus), "page %u%X%X is not displayable, not stored", page.magazine % 8,
             page.tens, page.units);
  } else {
    // Must be set before put, which stores a copy of the page as it is at that moment.
    page.serial = next_page_serial();
    if (!decoder->pages.put(page)) PEMU_LOG(log_mask(kWarn), "subs: out of memory, page dropped");
  }
  clear_page(page);
}

// Gathers the flags scattered over four header nibbles into one word. C4 to C11 go to the bit of
// their own number, but C12 to C14 are placed in reverse, so that bits 12 to 14 read as a number
// with C12 on top: C14 alone counts 1 and C12 alone counts 4.
uint32_t control_bits_of(uint8_t s2, uint8_t s4, uint8_t c7_10, uint8_t c11_14) {
  uint32_t bits = 0;
  if (s2 & 0x8) bits |= 1u << 4;        // C4
  if (s4 & 0x4) bits |= 1u << 5;        // C5
  if (s4 & 0x8) bits |= 1u << 6;        // C6
  bits |= uint32_t{c7_10 & 0xFu} << 7;  // C7 to C10
  if (c11_14 & 0x1) bits |= 1u << 11;   // C11
  if (c11_14 & 0x2) bits |= 1u << 14;   // C12
  if (c11_14 & 0x4) bits |= 1u << 13;   // C13
  if (c11_14 & 0x8) bits |= 1u << 12;   // C14
  return bits;
}

void log_control_bits(uint32_t bits) {
  static const struct {
    uint32_t bit;
    const char *name;
  } kNames[] = {{PEMU_TELETEXT_ERASE_PAGE, "TELETEXT_ERASE_PAGE"},
                {PEMU_TELETEXT_NEWS_FLASH, "TELETEXT_NEWS_FLASH"},
                {PEMU_TELETEXT_SUBTITLE, "TELETEXT_SUBTITLE"},
                {PEMU_TELETEXT_SUPPRESS_HEADER, "TELETEXT_SUPPRESS_HEADER"},
                {PEMU_TELETEXT_UPDATE_INDICATOR, "TELETEXT_UPDATE_INDICATOR"},
                {PEMU_TELETEXT_INTERRUPTED_SEQUENCE, "TELETEXT_INTERRUPTED_SEQUENCE"},
                {PEMU_TELETEXT_INHIBIT_DISPLAY, "TELETEXT_INHIBIT_DISPLAY"},
                {PEMU_TELETEXT_MAGAZINE_SERIAL, "TELETEXT_MAGAZINE_SERIAL"}};
  PEMU_LOG(log_mask(kStatus), "Control bits after mask = 0x%x", bits);
  for (const auto &name : kNames)
    if (bits & name.bit) PEMU_LOG(log_mask(kStatus), "cntrl bit: %s", name.name);
}

// The header text goes to row 0: its first word, up to and including the
// first space, from cell 1; four blank cells; then what follows up to cell
// 31. The last four characters (the broadcaster's clock) are not used: the
// renderer draws the decoder's clock there.
void place_header_text(Page &page, const uint8_t *data) {
  // The header packet has 32 characters after its 8 coded bytes; leaving out the last four gives
  // 28.
  constexpr int kUsedCharacters = 28;
  constexpr int kLastCell = 31;
  uint8_t *row = page.cells[0];
  int cell = 1, i = 0;
  // Copies the first word. The space that ends it is stored and counted as well, so the second
  // loop goes on with the character after it.
  while (i < kUsedCharacters && cell <= kLastCell) {
    uint8_t character;
    if (!odd_parity(data[i], &character)) {
      PEMU_LOG(log_mask(kStatus), "Decoding failed in handle_page_header: page = %u subpage =%u",
               page.number, page.subpage);
      // The rest of the row keeps the spaces that clear_page put there, and the page itself stays
      // valid.
      return;
    }
    row[cell++] = character;
    ++i;
    if (character == ' ') break;
  }
  // For a first word of three letters the space lands in cell 4 and the text resumes in cell 9.
  // Because of the gap, at most 27 of the 28 characters find a place when a space was met.
  cell += 4;
  while (i < kUsedCharacters && cell <= kLastCell) {
    uint8_t character;
    if (!odd_parity(data[i], &character)) {
      PEMU_LOG(log_mask(kStatus), "Decoding failed in handle_page_header: page = %u subpage =%u",
               page.number, page.subpage);
      return;
    }
    row[cell++] = character;
    ++i;
  }
}

void handle_page_header(pemu_mpeg2_teletext *decoder, uint32_t magazine, Page &page,
                        const uint8_t *data) {
  uint8_t units, tens;
  // The finished page has already been committed and cleared by the caller, so on a failure the
  // buffer has no header. Rows that follow are collected in it but never stored, and the next good
  // header wipes them.
  if (!hamming84(data[0], &units) || !hamming84(data[1], &tens)) {
    PEMU_LOG(log_mask(kStatus), "Decoding failed in handle_page_header: page = %u subpage =%u",
             page.number, page.subpage);
    return;
  }
  // Page FF is a filler that carries no page. Its flag makes handle_teletext_unit skip the rows of
  // this magazine until a header with another number arrives.
  if (units == 0xF && tens == 0xF) {
    decoder->time_filling[magazine - 1] = true;
    return;
  }
  decoder->time_filling[magazine - 1] = false;
  uint8_t subcode[6];
  // The six nibbles are S1 to S4, then C7 to C10 and C11 to C14. All of them must decode before
  // the page is touched.
  for (int i = 0; i < 6; ++i) {
    if (!hamming84(data[2 + i], &subcode[i])) {
      PEMU_LOG(log_mask(kStatus), "STORE CONTROL BITS, DECODING FAILED, BITS LEFT = %d", 6 - i);
      return;
    }
  }
  // Rows may have gathered here without a header, and they must not show up in the new page.
  clear_page(page);
  page.magazine = magazine;
  page.units = units;
  page.tens = tens;
  // Magazine 1 with tens 2 and units 3 gives 123.
  page.number = magazine * 100 + tens * 10u + units;
  page.has_header = true;
  page.row_received[0] = 1;
  // The top bit of the second nibble is C4, so it is masked off. S1 = 2 and S2 = 1 give subpage
  // 12; S3 and S4 do not enter the number.
  page.subpage = subcode[0] + 10u * (subcode[1] & 0x7);
  page.control_bits = control_bits_of(subcode[1], subcode[3], subcode[4], subcode[5]);
  log_control_bits(page.control_bits);
  decoder->national_option = (page.control_bits >> PEMU_TELETEXT_NATIONAL_OPTION_SHIFT) & 7;
  page.national_option = decoder->national_option;
  // The family seen last is assumed for the new page. If its own packet 28 follows,
  // handle_packet28 corrects the family and chooses the set again.
  page.family = decoder->family;
  choose_page_g0(decoder, page);
  PEMU_LOG(log_mask(kStatus), "Page NUMBER %u, Subcodes: S1 = %d, S2 = %d, S3 = %d, S4 = %d",
           page.number, subcode[0], subcode[1] & 7, subcode[2], subcode[3] & 3);
  PEMU_LOG(log_mask(kStatus), "PAGE HEADER, PAGE NUMBER =%u", page.number);
  // The two page digits and six subcode nibbles take the first 8 bytes.
  place_header_text(page, data + 8);
}

// Expects packet numbers 1 to 24, which serve directly as the row index. Characters are stored as
// they decode, so a parity failure in column 10 leaves columns 0 to 9 new and the rest of the row
// as it was.
void handle_row(Page &page, uint32_t packet, const uint8_t *data) {
  for (int column = 0; column < kUnitDataBytes; ++column) {
    uint8_t character;
    if (!odd_parity(data[column], &character)) {
      PEMU_LOG(log_mask(kStatus),
               "Decoding failed in handle_data_packet, page = %u/%u, packet = %u ", page.number,
               page.subpage, packet);
      return;
    }
    page.cells[packet][column] = character;
  }
}

// Only logs what the packet holds; the page is not changed. One designation byte and 13 triplets
// of 3 bytes fill the 40 data bytes.
void handle_packet26(const uint8_t *data) {
  uint8_t designation;
  if (!hamming84(data[0], &designation)) return;
  PEMU_LOG(log_mask(kStatus), "26_X packet");
  PEMU_LOG(log_mask(kStatus), "26_X designation code: =%d", designation);
  for (int triplet = 0; triplet < 13; ++triplet) {
    uint32_t value;
    if (!hamming2418(data + 1 + 3 * triplet, &value)) return;
    PEMU_LOG(log_mask(kStatus), "26_X %dth triplet value=%u", triplet + 1, value);
  }
}

const char *page_function_name(uint32_t function) {
  static const char *const kNames[] = {
      "Basic Level 1 Teletext page (LOP)",
      "Data broadcasting page coded according to EN 300 708 [2], clause 4",
      "Global Object definition page (GPOP)",
      "Normal Object definition page (POP)",
      "Global DRCS downloading page (GDRCS)",
      "Normal DRCS downloading page (DRCS)",
      "Magazine Organization table (MOT)",
      "Magazine Inventory page (MIP)",
      "Basic TOP table (BTT)",
      "Additional Information Table (AIT)",
      "Multi-page table (MPT)",
      "Multi-page extension table (MPT-EX)",
      "Page contain trigger messages defined"};
  // The nibble can reach 15 but the table ends at 12, so 13 to 15 take the fallback text.
  return function < sizeof kNames / sizeof kNames[0] ? kNames[function] : "reserved page function";
}

// The character-set family is the one value kept from this packet; the other fields are read for
// the log. Designations 0, 3 and 4 are accepted as having the same first two triplets.
void handle_packet28(pemu_mpeg2_teletext *decoder, Page &page, const uint8_t *data) {
  uint8_t designation;
  if (!hamming84(data[0], &designation)) return;
  PEMU_LOG(log_mask(kStatus), "28_x packet");
  PEMU_LOG(log_mask(kStatus), "28 DESIGNATION CODE = %d", designation);
  if (designation == 1) {
    PEMU_LOG(log_mask(kStatus), "28 /1 PACKET!!!");
    return;
  }
  if (designation != 0 && designation != 3 && designation != 4) return;
  uint32_t first, second;
  // Both triplets must decode before the family changes, so a damaged packet leaves the current
  // one in force.
  if (!hamming2418(data + 1, &first) || !hamming2418(data + 4, &second)) return;
  uint32_t function = first & 0xF;
  uint32_t coding = (first >> 4) & 0x7;
  uint32_t default_set = (first >> 7) & 0x7F;
  // This field straddles the triplets: its low 4 bits end the first one and its upper 3 bits start
  // the second.
  uint32_t second_set = ((first >> 14) & 0xF) | (second & 0x7) << 4;
  PEMU_LOG(log_mask(kStatus), "%s", page_function_name(function));
  if (coding == 0)
    PEMU_LOG(log_mask(kStatus),
             "All 8-bit bytes, each comprising 7 data bits and 1 odd parity bit");
  else
    PEMU_LOG(log_mask(kStatus), "DECODING NOT IMPLEMENTED!! %u", coding);
  // The upper 4 of the 7 bits are the family, so 0x25 gives 4. The low 3 bits are not used,
  // because the national option is taken from the page header.
  decoder->family = default_set >> 3;
  PEMU_LOG(log_mask(kStatus),
           "Default G0 and G2 Character Set Designation and National Option Selection = 0x%x",
           default_set);
  PEMU_LOG(log_mask(kStatus), "Second G0 Set Designation and National Option Selection = 0x%x",
           second_set);
  PEMU_LOG(log_mask(kStatus), "Left Side panel: %u", (second >> 3) & 1);
  PEMU_LOG(log_mask(kStatus), "Right Side panel: %u", (second >> 4) & 1);
  PEMU_LOG(log_mask(kStatus), "2nd triplet 0x%x", second);
  // The family belongs to the page being received as well.
  if (page.has_header) {
    page.family = decoder->family;
    choose_page_g0(decoder, page);
  }
}

// Digits of packet 8/30 are sent each incremented by 1.
bool digit_of(uint32_t nibble, uint32_t *digit) {
  // Accepts 1 to 10 for the digits 0 to 9 and leaves the output alone otherwise.
  if (nibble < 1 || nibble > 10) return false;
  *digit = nibble - 1;
  return true;
}

// Sets the decoder's clock from the UTC time and local offset in the packet. The clock fields are
// written only after each check has passed, so a bad packet leaves the previous time standing.
void handle_packet830(pemu_mpeg2_teletext *decoder, uint32_t magazine, const uint8_t *data) {
  PEMU_LOG(log_mask(kStatus), "broadcast service packet");
  uint8_t designation;
  if (!hamming84(data[0], &designation)) return;
  if (designation > 1) return;  // format 2 carries programme labels, not time
  uint8_t initial[6];
  for (int i = 0; i < 6; ++i)
    if (!hamming84(data[1 + i], &initial[i])) return;
  // The three magazine bits of the initial page are spread over the top bits of two subcode
  // nibbles.
  uint32_t address = ((initial[3] >> 3) & 1) | ((initial[5] >> 2) & 3) << 1;
  // The address is relative to the magazine that carries the packet. For magazine 8 the masked
  // value is 0, so the address stands unchanged, and 0 again means 8.
  uint32_t initial_magazine = (magazine & 7) ^ address;
  if (initial_magazine == 0) initial_magazine = 8;
  PEMU_LOG(log_mask(kStatus), "Initial teletext page = %u, magazine_address = %u",
           initial_magazine * 100 + initial[1] * 10u + initial[0], address);

  // From here on the bytes are read without Hamming or parity decoding, so range checks on the
  // values take its place. Bits 1 to 5 count half hours and bit 6 is the sign: 0x04 means +60
  // minutes and 0x42 means -30.
  uint8_t offset = data[9];
  uint32_t half_hours = (offset >> 1) & 0x1F;
  uint32_t negative = (offset >> 6) & 1;
  PEMU_LOG(log_mask(kStatus), "8_30 TIME offset code = 0x%x, offset polarity = %u", offset,
           negative);

  uint32_t mjd_digits[5];
  bool mjd_valid =
      digit_of(data[10] & 0xF, &mjd_digits[0]) && digit_of(data[11] >> 4, &mjd_digits[1]) &&
      digit_of(data[11] & 0xF, &mjd_digits[2]) && digit_of(data[12] >> 4, &mjd_digits[3]) &&
      digit_of(data[12] & 0xF, &mjd_digits[4]);
  // The date only goes to the log, and a date that does not decode does not keep the time from
  // being used.
  if (mjd_valid) {
    uint32_t mjd = 0;
    for (uint32_t digit : mjd_digits) mjd = mjd * 10 + digit;
    PEMU_LOG(log_mask(kStatus), "8_30 MJD = %u", mjd);
  }

  uint32_t d[6];
  // Each byte holds two digits, both sent one too high: 0x23 stands for 12.
  for (int i = 0; i < 3; ++i) {
    if (!digit_of(data[13 + i] >> 4, &d[2 * i]) || !digit_of(data[13 + i] & 0xF, &d[2 * i + 1])) {
      PEMU_LOG(log_mask(kStatus), "8_30 time is not coded as digits");
      return;
    }
  }
  uint32_t hours = d[0] * 10 + d[1], minutes = d[2] * 10 + d[3], seconds = d[4] * 10 + d[5];
  // A seconds value of 60 is let through for a leap second.
  if (hours > 23 || minutes > 59 || seconds > 60) {
    PEMU_LOG(log_mask(kStatus), "8_30 time %u:%u:%u out of range", hours, minutes, seconds);
    return;
  }
  // Local time = UTC + offset, counted in minutes so that half hours carry
  // into the hour in both directions.
  constexpr int kMinutesPerDay = 24 * 60;
  int local = static_cast<int>(hours * 60 + minutes);
  int shift = static_cast<int>(half_hours) * 30;
  local += negative ? -shift : shift;
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again. 00:15 with an offset of -30 minutes gives -15, then 1425, which is 23:45.
  local = ((local % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
  decoder->hours = static_cast<uint32_t>(local / 60);
  decoder->minutes = static_cast<uint32_t>(local % 60);
  // The offset is a whole number of minutes, so the seconds need no change.
  decoder->seconds = seconds;
  PEMU_LOG(log_mask(kStatus), "8_30 Time: %u.%u:%u", decoder->hours, decoder->minutes,
           decoder->seconds);
}

// Handles one 44-byte data unit: checks its framing, decodes the address, closes the magazine's
// old page when a new header comes, and passes the 40 data bytes to the handler of the packet
// number. The caller has checked the length.
void handle_teletext_unit(pemu_mpeg2_teletext *decoder, const uint8_t *unit) {
  uint8_t framing = reverse_bits(unit[1]);
  if (framing != kFramingCode) {
    PEMU_LOG(log_mask(kStatus), "Invalid framing code 0x%x != 0xE4", framing);
    return;
  }
  uint8_t address[2];
  if (!hamming84(reverse_bits(unit[2]), &address[0]) ||
      !hamming84(reverse_bits(unit[3]), &address[1])) {
    PEMU_LOG(log_mask(kStatus), "Decoding failed in handle_teletext_packet");
    return;
  }
  uint32_t magazine = address[0] & 0x7;
  if (magazine == 0) magazine = 8;
  // The top bit of the first nibble is the lowest bit of the packet number and the second nibble
  // supplies the other four. Nibbles 9 and 2 mean magazine 1, packet 5; the range is 0 to 31.
  uint32_t packet = (address[0] >> 3) | uint32_t{address[1]} << 1;
  PEMU_LOG(log_mask(kStatus), "MAGAZINE = %u, PACKET = %u", magazine, packet);
  // Time filling holds per magazine: in parallel transmission the other
  // magazines go on with their pages. It covers the rows of a page only:
  // packets 29 to 31 (the clock of 8/30 among them) belong to no page.
  if (decoder->time_filling[magazine - 1] && packet != 0 && packet <= 28) return;

  uint8_t data[kUnitDataBytes];
  // The order is turned once here, so that the handlers below can work in teletext bit numbering.
  for (int i = 0; i < kUnitDataBytes; ++i) data[i] = reverse_bits(unit[4 + i]);

  Page &page = decoder->magazines[magazine - 1];
  // Nothing marks the end of a page, so it counts as complete when the next header of its magazine
  // arrives, a time-filling header included. This must come before handle_page_header, which
  // clears the buffer.
  if (packet == 0 && page.has_header && page.number != 0 &&
      !(page.units == 0xF && page.tens == 0xF))
    commit_page(decoder, page);
  // Comes after the commit, which would wipe the mark. It says that the packet arrived, not that
  // all its characters decoded.
  if (packet < static_cast<uint32_t>(kPageRows)) page.row_received[packet] = 1;

  if (packet > 24) PEMU_LOG(log_mask(kStatus), "NON DISPLAYABLE PACKET: %u", packet);
  switch (packet) {
    case 0:
      handle_page_header(decoder, magazine, page, data);
      break;
    case 25:
      break;
    case 26:
      handle_packet26(data);
      break;
    case 27:
      PEMU_LOG(log_mask(kStatus), "page linking packet");
      break;
    case 28:
      handle_packet28(decoder, page, data);
      break;
    case 29:
      PEMU_LOG(log_mask(kStatus), "29_x packet");
      break;
    case 30:
      // Packet 30 carries the broadcast service data only in magazine 8, so in other magazines it
      // is ignored.
      if (magazine == 8) handle_packet830(decoder, magazine, data);
      break;
    case 31:
      PEMU_LOG(log_mask(kStatus), "31 packet");
      break;
    // What remains is 1 to 24, since a packet number cannot exceed 31 and the cases above take 0
    // and 25 to 31. This keeps the row index inside the page.
    default:
      handle_row(page, packet, data);
      break;
  }
}

// ---- PES ---------------------------------------------------------------------

void decode_pes(pemu_mpeg2_teletext *decoder, const uint8_t *pes, uint32_t size) {
  // Byte 8, which is read next, has to exist.
  if (size <= 9) {
    PEMU_LOG(log_mask(kInfo), "subs: data length %u !! ignoring..", size);
    return;
  }
  uint32_t header_length = pes[8];
  if (header_length != kPesHeaderDataLength) {
    PEMU_LOG(log_mask(kInfo), "pes header data length 0x%x != 0x24 !!!", header_length);
    return;
  }
  // With the fixed header length this is 9 + 36 + 1 = 46.
  uint32_t at = 9 + header_length + 1;  // past the data identifier
  if (at > size) return;
  PEMU_LOG(log_mask(kStatus), "NUM PACKETS OF TELETEXT DATA = %u", (size - at) / 46);
  while (at + 2 <= size) {
    uint8_t unit_id = pes[at];
    uint32_t unit_length = pes[at + 1];
    at += 2;
    // The loop condition keeps at within size, so this subtraction cannot wrap.
    if (unit_length > size - at) {
      PEMU_LOG(log_mask(kInfo), "data unit of %u bytes runs past the PES", unit_length);
      return;
    }
    // Units with other identifiers are stepped over by their length. A teletext unit with the
    // wrong length ends the whole PES, since the positions after it can no longer be relied on.
    if (unit_id == kUnitNonSubtitle || unit_id == kUnitSubtitle) {
      if (unit_length != kTeletextUnitLength) {
        PEMU_LOG(log_mask(kInfo), "data_unit_length 0x%x != 0x2C !!!", unit_length);
        return;
      }
      handle_teletext_unit(decoder, pes + at);
    }
    at += unit_length;
  }
}

// Drops the collected bytes. With pes_active off, continuing packets are ignored until one starts
// a new PES.
void reset_pes(pemu_mpeg2_teletext *decoder) {
  decoder->pes_active = false;
  decoder->pes_fill = 0;
}

bool append_payload(pemu_mpeg2_teletext *decoder, const uint8_t *payload, uint32_t length) {
  // Written as a subtraction because pes_fill never exceeds the capacity, so it cannot wrap as a
  // sum might.
  if (length > kPesCapacity - decoder->pes_fill) {
    PEMU_LOG(log_mask(kInfo), "pes: PES longer than %u bytes, dropped", kPesCapacity);
    reset_pes(decoder);
    return false;
  }
  std::memcpy(decoder->pes + decoder->pes_fill, payload, length);
  decoder->pes_fill += length;
  return true;
}

// Decodes the PES once it is complete (its length + 6 header bytes).
void finish_pes_when_complete(pemu_mpeg2_teletext *decoder) {
  const uint8_t *pes = decoder->pes;
  // The length field ends at byte 5, so with less data the PES simply waits for the next packet.
  if (decoder->pes_fill < 6) {
    PEMU_LOG(log_mask(kStatus), "pes: less than 5 bytes of data.. dont know length yet.");
    return;
  }
  if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1) {
    PEMU_LOG(log_mask(kInfo), "pes: no start code, dropped");
    reset_pes(decoder);
    return;
  }
  // The field counts the bytes after itself, high byte first. A length of 178 makes 184 in total,
  // which just fills one transport packet without an adaptation field.
  uint32_t length = uint32_t{pes[4]} << 8 | pes[5];
  uint32_t total = length + 6;
  // A length of 0 leaves the end of the PES unknown, and a total above the capacity could never be
  // collected.
  if (length == 0 || total > kPesCapacity) {
    PEMU_LOG(log_mask(kInfo), "pes: length %u not allowed for teletext, dropped", length);
    reset_pes(decoder);
    return;
  }
  if (decoder->pes_fill < total) return;
  // Passes the stated total and not pes_fill, so bytes after the end of the PES are not parsed as
  // data units.
  decode_pes(decoder, pes, total);
  reset_pes(decoder);
}

// Takes one 188-byte packet and adds its payload to the PES being collected, or drops that PES
// when the sequence is broken. The packet identifier is not looked at, so the caller must pass the
// packets of one teletext stream only.
void handle_one_ts_packet(pemu_mpeg2_teletext *decoder, const uint8_t *packet) {
  if (packet[0] != kSyncByte) {
    PEMU_LOG(log_mask(kInfo), "pes: no sync byte");
    reset_pes(decoder);
    return;
  }
  if (packet[1] & 0x80) {  // transport error: the PES cannot be trusted
    reset_pes(decoder);
    return;
  }
  bool unit_start = (packet[1] & 0x40) != 0;
  uint32_t adaptation_control = (packet[3] >> 4) & 0x3;
  uint8_t continuity = packet[3] & 0xF;
  uint32_t offset = 4;
  if (adaptation_control == 0) return;  // reserved
  if (adaptation_control & 0x2) {
    uint32_t adaptation_length = packet[4];
    // Returns before the continuity check, because the counter does not advance on packets without
    // payload.
    if (!(adaptation_control & 0x1)) {
      PEMU_LOG(log_mask(kStatus), "pes: skipping adaptation field (whole packet)");
      return;
    }
    // The 4 header bytes, the length byte and 182 more make 187, which leaves at least one byte of
    // payload.
    if (adaptation_length > 182) {
      PEMU_LOG(log_mask(kInfo), "pes: adaptation field of %u bytes is too long", adaptation_length);
      reset_pes(decoder);
      return;
    }
    PEMU_LOG(log_mask(kStatus), "pes: skipping adaptation field (%u bytes)", adaptation_length);
    // The extra 1 is the length byte itself: a field of 10 bytes puts the payload at 15 and leaves
    // 173 bytes.
    offset += 1 + adaptation_length;
  }
  const uint8_t *payload = packet + offset;
  uint32_t payload_length = kTsPacketSize - offset;

  if (unit_start) {
    if (decoder->pes_active)
      PEMU_LOG(log_mask(kInfo), "pes: new PES before the last was complete (%u bytes dropped)",
               decoder->pes_fill);
    reset_pes(decoder);
    decoder->pes_active = true;
    // The counter of a starting packet is taken as it comes, because nothing collected before it
    // is kept.
    decoder->last_continuity = continuity;
  } else {
    if (!decoder->pes_active) return;
    // Adding the same payload twice would shift all data units behind it, so the repeat is passed
    // over without dropping the PES.
    if (continuity == decoder->last_continuity) return;  // a repeated packet
    // The counter has 4 bits, so 15 is followed by 0.
    uint8_t expected = (decoder->last_continuity + 1) & 0xF;
    if (continuity != expected) {
      PEMU_LOG(log_mask(kInfo), "pes: CC error, discarding data (%d != %d)", continuity, expected);
      reset_pes(decoder);
      return;
    }
    decoder->last_continuity = continuity;
  }
  // Completeness is tested after each packet, so a PES is decoded as soon as its last byte is in
  // and not when the next one starts.
  if (append_payload(decoder, payload, payload_length)) finish_pes_when_complete(decoder);
}

// ---- Service cache -----------------------------------------------------------

ServiceEntry &entry_for_saving(pemu_mpeg2_teletext *decoder) {
  // Picks the slot in a fixed order: the one the current service already has, then an unused one,
  // then the least used. Looking for the own slot first keeps a service from taking two. A use
  // count of 0 marks a slot as free.
  for (ServiceEntry &entry : decoder->services)
    if (entry.use_count != 0 && entry.service_id == decoder->current_service) return entry;
  for (ServiceEntry &entry : decoder->services)
    if (entry.use_count == 0) return entry;
  ServiceEntry *least = &decoder->services[0];
  // The strict comparison lets the earliest slot win among equal counts.
  for (ServiceEntry &entry : decoder->services)
    if (entry.use_count < least->use_count) least = &entry;
  least->pages.clear();
  return *least;
}

}  // namespace

// A time source that has been set replaces the runtime tick completely. Its result is returned
// unscaled, while the tick is divided by 1000 first.
uint32_t decoder_now(const pemu_mpeg2_teletext *decoder) {
  if (decoder->time_source) return decoder->time_source(decoder->time_user);
  return pemu_time_get_tick(nullptr) / 1000;
}

}  // namespace teleframe

using namespace teleframe;

extern "C" {

// Returns 0 with a new decoder in *out, or 1 with *out null when memory or the lock cannot be had.
// The result must be released with pemu_mpeg2_teletext_destroy.
int pemu_mpeg2_teletext_init(pemu_mpeg2_teletext **out, uint32_t flag) {
  if (!out) return 1;
  *out = nullptr;
  void *memory = pemu_mem_calloc(sizeof(pemu_mpeg2_teletext));
  if (!memory) return 1;
  // The object is constructed in memory from the runtime's allocator, so it can't be released with
  // delete: its destructor has to be called by hand before the memory is freed.
  auto *decoder = new (memory) pemu_mpeg2_teletext();
  PEMU_LOG(log_mask(kInfo), "subs: initializing decoder %p", static_cast<void *>(decoder));
  decoder->pes = static_cast<uint8_t *>(pemu_mem_calloc(kPesCapacity));
  if (!decoder->pes || pemu_mutex_init(&decoder->lock) != 0 || !decoder->lock) {
    // Reached at different stages of set-up, so the lock is destroyed only if it came into being.
    if (decoder->lock) pemu_mutex_destroy(&decoder->lock);
    pemu_mem_free(decoder->pes);
    decoder->~pemu_mpeg2_teletext();
    pemu_mem_free(memory);
    return 1;
  }
  decoder->flag = flag;
  g0_glyphs(G0Set::english);  // builds the glyph tables once per process
  for (Page &page : decoder->magazines) clear_page(page);
  G0Set set = G0Set::english;
  // Option 0 with family 0 gives English, the set in use until a header chooses another.
  choose_g0_set(0, 0, &set);
  decoder->active_g0 = set;
  decoder->saved_g0 = set;
  // Stays in place until the first page header brings an option.
  decoder->national_option = kNoNationalOption;
  decoder->current_page = kFirstPage;
  PEMU_LOG(log_mask(kInfo), "decoder initialized");
  *out = decoder;
  return 0;
}

// Frees the pages under the lock, then the lock and the decoder itself. No other thread may still
// use or wait for the decoder, because the lock it would need goes as well.
int pemu_mpeg2_teletext_destroy(pemu_mpeg2_teletext *decoder) {
  if (!decoder) return 2;
  pemu_mutex_lock(&decoder->lock);
  for (ServiceEntry &entry : decoder->services) entry.pages.clear();
  decoder->pages.clear();
  pemu_mutex_unlock(&decoder->lock);
  pemu_mutex_destroy(&decoder->lock);
  pemu_mem_free(decoder->pes);
  decoder->~pemu_mpeg2_teletext();
  pemu_mem_free(decoder);
  return 0;
}

// Puts the pages of the old service in the cache and brings back those of the new one if it was
// saved earlier. Selecting the current service again moves its pages out and straight back, but
// still drops whatever was being received.
int pemu_mpeg2_teletext_set_current_service(pemu_mpeg2_teletext *decoder, uint32_t service_id) {
  if (!decoder) return 2;
  DecoderLock lock(decoder);
  // Must run before current_service changes, since the slot is looked up by the service being
  // left.
  ServiceEntry &saved = entry_for_saving(decoder);
  // A raised count marks the slot as used and weighs in the choice of the slot to give up: a
  // service left twice has 6 and outlasts one left once with 3.
  saved.use_count += 3;
  saved.service_id = decoder->current_service;
  saved.pages = std::move(decoder->pages);
  // Half-received pages and PES bytes belong to the old stream and would mix with the new one.
  for (Page &page : decoder->magazines) clear_page(page);
  reset_pes(decoder);
  for (bool &filling : decoder->time_filling) filling = false;
  decoder->current_service = service_id;
  for (ServiceEntry &entry : decoder->services) {
    if (entry.use_count != 0 && entry.service_id == service_id) {
      // The slot keeps its service and count while its pages are out, so the next save finds it
      // again. Without a matching slot the service starts with the empty store left by the move
      // above.
      decoder->pages = std::move(entry.pages);
      break;
    }
  }
  return 0;
}

int pemu_mpeg2_teletext_handle_ts_packet(pemu_mpeg2_teletext *decoder, const uint8_t *bytes,
                                         uint32_t length) {
  // A null pointer is accepted along with length 0, and the call then does nothing.
  if (!decoder || (!bytes && length)) return 2;
  DecoderLock lock(decoder);
  uint32_t at = 0;
  // The buffer must start on a packet boundary, as no search for the sync byte is made. 400 bytes
  // give two packets and 24 bytes that are not kept for the next call.
  for (; length - at >= kTsPacketSize; at += kTsPacketSize)
    handle_one_ts_packet(decoder, bytes + at);
  if (at != length)
    PEMU_LOG(log_mask(kInfo), "pes: %u bytes after the last whole packet ignored", length - at);
  // Damaged packets are dropped and logged inside, so they do not change the result.
  return 0;
}

// A null source brings back the runtime tick. The user pointer is handed to the source on each
// call, so it must stay valid as long as the source is set.
int pemu_mpeg2_teletext_set_time_source(pemu_mpeg2_teletext *decoder,
                                        pemu_teletext_time_source source, void *user) {
  if (!decoder) return 2;
  DecoderLock lock(decoder);
  decoder->time_source = source;
  decoder->time_user = user;
  return 0;
}

}  // extern "C"
