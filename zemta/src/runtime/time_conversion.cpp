// Calendar conversions and the time formats of the broadcast: DVB UTC_time
// (MJD + BCD), NTP seconds and ESG date-time text with an optional offset.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "zemta/pemu_runtime.h"

namespace {

// Prints the byte as two hex digits and reads them back as a decimal
// number, stopping at the first nibble above 9 (so 0x23 gives 23).
int bcd_to_int(uint8_t value) {
  int high = value >> 4;
  int low = value & 0x0F;
  if (high > 9) return 0;
  if (low > 9) return high;
  return high * 10 + low;
}

// Adds an offset "hh:mm" found after the first 19 characters.
int64_t esg_offset_seconds(const char *text) {
  size_t length = std::strlen(text);
  if (length <= 19) return 0;
  const char *tail = text + 19;
  const char *sign = std::strchr(tail, '+');
  if (!sign) sign = std::strchr(tail, '-');
  if (!sign) return 0;
  unsigned hours = 0, minutes = 0;
  std::sscanf(sign + 1, "%u:%u", &hours, &minutes);
  int64_t offset = static_cast<int64_t>(hours) * 3600 + static_cast<int64_t>(minutes) * 60;
  return *sign == '+' ? offset : -offset;
}

int esg_time_to_seconds(const char *text, uint32_t *seconds) {
  if (!text || !seconds) return 1;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::sscanf(text, "%u-%u-%uT%u:%u:%u", &year, &month, &day, &hour, &minute, &second);
  // The text holds four year digits; more cannot be a time (and would overflow).
  if (year > 9999) return 1;
  struct tm calendar {};
  calendar.tm_year = static_cast<int>(year) - 1900;
  calendar.tm_mon = static_cast<int>(month) - 1;
  calendar.tm_mday = static_cast<int>(day);
  calendar.tm_hour = static_cast<int>(hour);
  calendar.tm_min = static_cast<int>(minute);
  calendar.tm_sec = static_cast<int>(second);
  calendar.tm_isdst = -1;
  int64_t utc = pemu_mkgmtime(&calendar) - esg_offset_seconds(text);
  *seconds = static_cast<uint32_t>(utc);
  return 0;
}

}  // namespace

extern "C" {

PEMU_API int64_t pemu_mkgmtime(struct tm *utc) {
  if (!utc) return -1;
  struct tm copy = *utc;
  return static_cast<int64_t>(timegm(&copy));
}

PEMU_API int64_t pemu_mktime(struct tm *local) {
  if (!local) return -1;
  return static_cast<int64_t>(mktime(local));
}

PEMU_API int pemu_gmtime_s(struct tm *out, int64_t seconds) {
  if (!out) return 1;
  time_t value = static_cast<time_t>(seconds);
  return gmtime_r(&value, out) ? 0 : 1;
}

PEMU_API int pemu_localtime_s(struct tm *out, int64_t seconds) {
  if (!out) return 1;
  time_t value = static_cast<time_t>(seconds);
  return localtime_r(&value, out) ? 0 : 1;
}

PEMU_API int pemu_time_to_date_time_str(uint32_t seconds, char *buffer) {
  if (!buffer) return 1;
  std::memset(buffer, 0, PEMU_DATE_TIME_STR_SIZE);
  struct tm calendar {};
  if (pemu_gmtime_s(&calendar, seconds) != 0) return 1;
  // Formatted in full first: a year past 9999 would not fit the 22 bytes.
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", calendar.tm_year + 1900,
                calendar.tm_mon + 1, calendar.tm_mday, calendar.tm_hour, calendar.tm_min, calendar.tm_sec);
  std::memcpy(buffer, text, strnlen(text, PEMU_DATE_TIME_STR_SIZE - 1));
  return 0;
}

PEMU_API int pemu_utc_time_to_pemu_time(const pemu_utc_time *utc, uint32_t *seconds) {
  if (!utc || !seconds) return 1;
  // EN 300 468 Annex C, in double precision with truncation toward zero.
  double mjd = utc->mjd;
  int y = static_cast<int>((mjd - 15078.2) / 365.25);
  int m = static_cast<int>((mjd - 14956.1 - static_cast<int>(y * 365.25)) / 30.6001);
  int d = static_cast<int>(mjd - 14956 - static_cast<int>(y * 365.25) - static_cast<int>(m * 30.6001));
  int k = (m == 14 || m == 15) ? 1 : 0;
  struct tm calendar {};
  calendar.tm_year = y + k;
  calendar.tm_mon = m - 1 - 12 * k - 1;
  calendar.tm_mday = d;
  calendar.tm_hour = bcd_to_int(utc->hour);
  calendar.tm_min = bcd_to_int(utc->minute);
  calendar.tm_sec = bcd_to_int(utc->second);
  calendar.tm_isdst = -1;
  *seconds = static_cast<uint32_t>(pemu_mkgmtime(&calendar));
  return 0;
}

PEMU_API int pemu_convert_ntp_time_to_utc_time(uint32_t ntp_seconds, uint32_t *seconds) {
  if (!seconds) return 1;
  // 2208988800 s lie between 1900 and 1970; the subtraction wraps mod 2^32.
  *seconds = ntp_seconds == 0 ? 0 : ntp_seconds - 2208988800u;
  return 0;
}

PEMU_API int pemu_convert_esg_time_to_utc_time(const char *text, uint32_t *seconds) {
  return esg_time_to_seconds(text, seconds);
}

PEMU_API int pemu_convert_esg_time_to_epoch(const char *text, uint32_t *seconds) {
  return esg_time_to_seconds(text, seconds);
}

}  // extern "C"
