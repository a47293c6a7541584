/* Gunzip: decompression of gzip data (RFC 1952) from a file or a buffer.
 * Every member's CRC-32 and length are checked, and its header CRC when
 * present. Members that follow the first are decompressed too; other bytes
 * after a member are ignored.
 *
 * Results: 0 success; 1 the path has no ".xx" suffix, a file cannot be
 * opened or created, the header is not a gzip header, or the data is
 * damaged, cut short or fails its CRC or length check; 28 the output would
 * exceed the limit; 46 the disk is full. On any failure the inputs are left
 * as they were and nothing is returned. */
#ifndef ZEMTA_PEMU_GUNZIP_H
#define ZEMTA_PEMU_GUNZIP_H

#include "pemu_base.h"

PEMU_BEGIN_DECLS

/* Output limit of pemu_gunzip_file and pemu_gunzip_buffer (1 GiB). */
#define PEMU_GUNZIP_DEFAULT_LIMIT ((uint64_t)1 << 30)

/* Decompresses the file at path, which must be longer than 4 bytes and end
 * in "." and two characters (such as ".gz"), into the same path without
 * those three characters (an existing file there is replaced only once the
 * output is complete), deletes the compressed file and cuts the caller's
 * path text to the new name; 0. */
PEMU_API int pemu_gunzip_file(char *path);
/* The same with an explicit output limit in bytes. */
PEMU_API int pemu_gunzip_file_limited(char *path, uint64_t max_output);

/* Decompresses input_length bytes into a new buffer (pemu_mem_calloc; the
 * caller frees it with pemu_mem_free, also when length is 0) and stores
 * its address in *output and the decompressed size in *length; 0. On
 * entry *length is the expected size, used as the first capacity of the
 * buffer (0 allowed; a size the input cannot produce is not allocated). */
PEMU_API int pemu_gunzip_buffer(const void *input, size_t input_length, uint8_t **output, size_t *length);
/* The same with an explicit output limit in bytes. */
PEMU_API int pemu_gunzip_buffer_limited(const void *input, size_t input_length, uint8_t **output,
                                        size_t *length, uint64_t max_output);

PEMU_END_DECLS

#endif
