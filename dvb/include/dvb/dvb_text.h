/* DVB text fields (service, provider, network and event names and texts):
 * cleaning of control codes, the character table chosen by the leading
 * selector bytes, conversion to UTF-8. */
#ifndef DVB_DVB_TEXT_H
#define DVB_DVB_TEXT_H

#include <zemta/pemu_base.h>

PEMU_BEGIN_DECLS

/* Converter name (for pemu_string_to_utf8) of the table the text selects:
 * 0x01-0x0B ISO 8859-5 to -15, 0x10 0x00 nn ISO 8859-nn, 0x11 ISO 10646-1,
 * 0x12 KSX1001-2004, 0x13 GB-2312-1980, 0x14 UTF16-BE, 0x15 UTF-8, no
 * selector the default table ISO 6937, reserved selectors ISO 8859-15. */
PEMU_API const char *dvb_text_charset_name(const uint8_t *text, uint32_t length);

/* Cleans length bytes of a text field and converts it into a new UTF-8 text
 * (pemu_mem_free) of at most max_bytes bytes (0: no limit), cut at a
 * character boundary. Emphasis and line-break codes are removed (in the
 * two-byte and UTF-8 sets line breaks become "\n"), always as whole
 * characters of the set. 0; 1 with *out null on
 * failure. An empty field gives the empty text. */
PEMU_API int dvb_text_to_utf8(const uint8_t *text, uint32_t length, uint32_t max_bytes, char **out);

/* Copies a three-letter ISO 639 code into code (4 bytes); anything but
 * three ASCII letters gives the empty code and 1. */
PEMU_API int dvb_language_code(const uint8_t *bytes, char *code);

PEMU_END_DECLS

#endif
