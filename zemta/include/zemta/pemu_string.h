/* Text helpers of the runtime: zero-terminated byte strings, conversion of
 * broadcast texts to UTF-8, UTF-8 lower-casing, Base64 and Base16.
 *
 * Lengths are byte counts without the terminator. Texts that an operation
 * allocates come from pemu_mem_calloc and are released with pemu_mem_free.
 * Unless stated otherwise an operation returns 0 for success and 1 for
 * failure; the Base64 operations return 1 for success. */
#ifndef ZEMTA_PEMU_STRING_H
#define ZEMTA_PEMU_STRING_H

#include "pemu_base.h"

PEMU_BEGIN_DECLS

/* ---- Byte strings ------------------------------------------------------- */

/* Stores a new copy of text in *out. 1 with *out untouched for a null text,
 * 1 with *out null when memory runs out. */
PEMU_API int pemu_string_duplicate(char **out, const char *text);

/* Compares at most n bytes with ASCII letters folded to upper case. The
 * comparison ends, equal, at the end of a: a acts as a prefix, so
 * ("select", "SELECT * FROM ", 6) and ("sel", "SELECT", 6) both give 0.
 * Otherwise the difference of the first folded pair that differs (bytes
 * taken as unsigned), positive when a's byte is greater. */
PEMU_API int pemu_string_ncasecmp(const char *a, const char *b, uint32_t n);

/* Position of the first occurrence of byte at or after start. 1 with
 * *position 0 when there is none or start is not inside the text. */
PEMU_API int pemu_string_index_of(char byte, const char *text, uint32_t start, uint32_t *position);

/* Removes, in place, every leading and trailing byte that is 0x20 or below,
 * 0x7F or 0x80 and above (so a multi-byte UTF-8 character at either end goes
 * too) and moves the rest to the front. 0; 1 for a null text. */
PEMU_API int pemu_string_trim(char *text);

/* Copies bytes [start, end) of text into buffer and terminates it. The
 * positions must lie within the text and buffer must hold end - start + 1
 * bytes. 1 (buffer emptied) when end is before start. */
PEMU_API int pemu_string_substring(char *buffer, const char *text, uint32_t start, uint32_t end);

/* Within the first length bytes of text, replaces every occurrence of find
 * by replacement, which may not be longer than find (else 1, nothing
 * changed); a null replacement deletes the occurrences. The rest of the
 * text, terminator included, moves left; scanning goes on after each
 * replacement. 0; 1 for a null text or an empty find. */
PEMU_API int pemu_string_replace_str_str(char *text, uint32_t length, const char *find,
                                         const char *replacement);

/* Returns *text and cuts the token there: the first byte that is one of
 * delimiters becomes 0 and *text moves past it; when the text ends first,
 * *text becomes null. Null for a null *text. */
PEMU_API char *pemu_strsep(char **text, const char *delimiters);

/* Position of the first "://" in text; 1 when there is none. */
PEMU_API int pemu_string_find_scheme_separator(const char *text, uint32_t *position);

/* ---- Character sets ----------------------------------------------------- */

/* Converts length bytes of text from the named character set (null: UTF-8)
 * into a new UTF-8 text in *out. A leading character-table selector of a
 * broadcast text (first byte 0x01 to 0x1F; three bytes for 0x10 0x00 nn) is
 * skipped without being read for the character set; a text shorter than its
 * selector gives the empty text.
 *
 * Names are ICU converter names, plus those a broadcast text decoder uses
 * that ICU does not know: "ISO 6937" (the Latin table of broadcast texts:
 * ISO/IEC 6937 with the euro sign at 0xA4; non-spacing diacritical marks
 * 0xC1 to 0xCF combine with the following letter), "ISO 10646-1" (UCS-2,
 * big-endian), "KSX1001-2004" (EUC-KR form, decoded by Windows-949, its
 * superset), "GB-2312-1980" (EUC-CN form, decoded by GB 18030, its
 * superset) and "ISO 8859-12" (never published; decoded as ISO 8859-15, the
 * fallback for unknown selectors). Names compare without regard to case,
 * blanks, "-", "_" and ".".
 *
 * 1 with *out null for a null text or out pointer, an unknown character set
 * or a failed conversion. */
PEMU_API int pemu_string_to_utf8(const char *charset, const char *text, uint32_t length, char **out);

/* Lower-cases length bytes of UTF-8 text with the default locale. Malformed
 * bytes do not stop the conversion: each becomes U+FFFD. *out receives a
 * zero-terminated text that belongs to the calling thread and stays valid
 * until that thread's next call (it is released when the thread ends);
 * *out_length its length in bytes. Threads may call it at the same time. */
PEMU_API int pemu_utf8_to_lower(const char *text, uint32_t length, char **out, uint32_t *out_length);

/* ---- Base64 (RFC 4648 alphabet, "=" padding) and Base16 ------------------ */

/* Encodes count (1 to 3) bytes into 4 characters at out, padding with "="
 * for a count of 1 or 2. 1; 0 (nothing written) for a bad count or null. */
PEMU_API int pemu_base64_encode_block(const uint8_t *bytes, char *out, uint32_t count);

/* Appends 4 characters per group of 3 bytes (a last group of 1 or 2 bytes is
 * padded) to buffer at offset *length and adds 4 per group to *length. The
 * output is not terminated; buffer must hold *length + 4 * ((count + 2) / 3)
 * bytes. A null input or a count of 0 does nothing. 0; 1 for a null buffer
 * or length. */
PEMU_API int pemu_base64_encode_array(const uint8_t *bytes, uint32_t count, char *buffer,
                                      uint32_t *length);

/* Decodes text into buffer and terminates it; *length receives the byte
 * count without the terminator. Decoding stops at the first "="; bytes
 * outside the alphabet (blanks, line breaks, bytes from 0x80 up) are
 * skipped; an incomplete last byte is dropped.
 *
 * buffer must hold strlen(text) * 3 / 4 + 1 bytes; pemu_base64_decode_n
 * takes the capacity instead.
 *
 * 1 when decoded; 0 with an empty output and *length 0 for a null text and
 * for a text whose last group holds a single character (it can encode no
 * byte). */
PEMU_API int pemu_base64_decode(const char *text, uint8_t *buffer, uint32_t *length);

/* As pemu_base64_decode, but writes at most capacity bytes, terminator
 * included. 0 (buffer emptied when capacity allows) also for a null buffer or
 * when the output does not fit; *length then receives the byte count the
 * output needs without the terminator, or 0 when the text is malformed. */
PEMU_API int pemu_base64_decode_n(const char *text, uint8_t *buffer, uint32_t capacity,
                                  uint32_t *length);

/* Decodes length hexadecimal digits (either case), two per byte, into a new
 * buffer of length / 2 bytes (followed by a 0 byte that the length does not
 * count). 1 with nothing returned for an odd length, a byte that is no
 * hexadecimal digit, null arguments or exhausted memory. */
PEMU_API int pemu_base16_decode(const char *text, uint32_t length, uint8_t **out, uint32_t *out_length);

PEMU_END_DECLS

#endif
