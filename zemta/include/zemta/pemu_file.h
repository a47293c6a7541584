/* Files and directories: open modes, read, write, seek, size, read-only
 * memory maps, directory listing and creation, deletion, copying, renaming,
 * path joining and the repair of names the file system would refuse.
 *
 * Paths are zero-terminated byte strings (UTF-8 on this platform). Both "/"
 * and "\\" separate components: every operation that takes a path turns "\\"
 * into "/" before it reaches the system. Paths up to 4095 bytes are taken
 * whole; a longer path is refused (result 1) rather than cut, so that an
 * operation never lands on another file than the one named.
 *
 * No operation logs anything; failures are the result codes below. */
#ifndef ZEMTA_PEMU_FILE_H
#define ZEMTA_PEMU_FILE_H

#include "pemu_base.h"

PEMU_BEGIN_DECLS

/* Longest path (bytes, without the terminating zero) the operations accept. */
#define PEMU_FILE_PATH_MAX 4095u
/* Size of the name field of a listing record. */
#define PEMU_FILE_NAME_SIZE 256u

/* States of a file record. */
#define PEMU_FILE_CLOSED 0u
#define PEMU_FILE_OPEN 1u
#define PEMU_FILE_FAILED 2u

/* Open-file record, owned by the caller (usually on its stack). Only the
 * state tells whether fd is valid. Callers read size directly after
 * pemu_file_open, pemu_file_get_size or pemu_file_map. */
typedef struct pemu_file {
  int fd;                /* system file descriptor while open or mapped */
  size_t mapping_length; /* bytes mapped at view (mapped files only) */
  uint32_t state;        /* PEMU_FILE_CLOSED, PEMU_FILE_OPEN or PEMU_FILE_FAILED */
  const void *view;      /* address of the read-only view (mapped files only) */
  uint32_t size;         /* low 32 bits of the file size, or the mapped size */
} pemu_file;

/* Types of a listed entry. */
#define PEMU_FILE_TYPE_DIRECTORY 1u
#define PEMU_FILE_TYPE_FILE 2u

/* Listing record, owned by the caller and zeroed before the first call. */
typedef struct pemu_file_directory {
  void *handle;                   /* open listing; null before the first call */
  uint32_t type;                  /* PEMU_FILE_TYPE_DIRECTORY or PEMU_FILE_TYPE_FILE */
  char name[PEMU_FILE_NAME_SIZE]; /* current entry's name, zero-terminated */
} pemu_file_directory;

/* ---- Open files ---------------------------------------------------------- */

/* Zeroes the record, repairs a copy of the path (pemu_file_legalize_filename
 * in path mode) and opens it; new files get mode 0644 (less the umask).
 *
 *   "r"        read                    existing file only
 *   "w", "w+"  write                   emptied or created
 *   "rw"       read and write          emptied or created
 *   "a"        write, position at end  opened or created
 *
 * The position starts at 0 except for "a" (writes still go to the current
 * position, so a seek works as expected). A directory is never opened. Other
 * processes are not kept from the file: this platform has no share modes.
 * On success the state is 1 and size holds the file size (0 when it cannot
 * be read); on failure, also for any other mode text, the state is 2 and the
 * result 1. */
PEMU_API int pemu_file_open(pemu_file *file, const char *path, const char *mode);
/* As pemu_file_open with "w", except that a file already at path is removed
 * first and the new one is made with the permission bits of like (0644 when
 * like is null or names no file), less the umask: a copy of a private file
 * is private from its first byte. */
PEMU_API int pemu_file_create_like(pemu_file *file, const char *path, const char *like);
/* Closes the record: state 0 and result 0 (also for a record that is not
 * open); when the system reports a failure, state 2 and 1. A mapped record
 * is unmapped. */
PEMU_API int pemu_file_close(pemu_file *file);
/* 0 with *count_read set when at least one byte was read; 1 at the end of
 * the file or on error (then *count_read is not written). */
PEMU_API int pemu_file_read(pemu_file *file, void *buffer, uint32_t count, uint32_t *count_read);
/* Writes all count bytes at the current position: 0 when the system took
 * them all. When the file system is full (or the disk quota is used up) the
 * bytes this write added beyond the old end of the file are cut off again,
 * the position goes back to where the write began and the result is 46, so
 * that the caller finds the file as it was before the call; 1 on any other
 * failure. */
PEMU_API int pemu_file_write(pemu_file *file, const void *data, uint32_t count);
/* Sets the position to offset bytes from the start; 1 on failure. */
PEMU_API int pemu_file_seek(pemu_file *file, uint32_t offset);
/* Refreshes the size field; on failure the size becomes 0 and the result 1. */
PEMU_API int pemu_file_get_size(pemu_file *file);
/* Writes the file's data through to the disk (fsync); 0 or 1. */
PEMU_API int pemu_file_flush(pemu_file *file);

/* ---- Read-only maps ------------------------------------------------------- */

/* Repairs the path (path mode) and maps the file read-only. When the file
 * cannot be opened and size is not 0, a new file of exactly size bytes
 * (zeros) is created; an existing file is never replaced. size 0 maps the
 * whole existing file; a size beyond the end of an existing file fails.
 * Two maps of one file share its pages. The record receives the descriptor,
 * the view and in size the mapped size (low 32 bits); state 1. Any failure
 * returns 36 and releases whatever the call had opened (state 2). */
PEMU_API int pemu_file_map(pemu_file *file, const char *path, uint32_t size);
/* Unmaps the view, closes the file and zeroes the record; 0. */
PEMU_API int pemu_file_unmap(pemu_file *file);

/* ---- Whole files ---------------------------------------------------------- */

/* 0 when pemu_file_open in mode "r" succeeds (the file is closed again at
 * once); 1 otherwise, also for a directory and an unreadable file. */
PEMU_API int pemu_file_exists(const char *path);
/* 0 when anything stands at the path (file, directory, link), readable or
 * not; 1 when nothing does. */
PEMU_API int pemu_file_present(const char *path);
/* Deletes a file (not a directory); 0 or 1. */
PEMU_API int pemu_file_remove(const char *path);
/* Copies a file. An existing target is replaced only when overwrite is 1,
 * otherwise the copy fails. The copy is written beside the target and moved
 * into place at the end, so a failed copy leaves any old target intact;
 * the copy keeps the source's permission bits. 0 or 1. */
PEMU_API int pemu_file_copy(const char *source, const char *target, int overwrite);
/* Moves a file or directory to a new path that must not exist: when
 * something exists there the call fails with 1 and leaves it untouched
 * (checked atomically by the system). 0 on success. */
PEMU_API int pemu_file_rename(const char *old_path, const char *new_path);
/* Moves a file to a new path, atomically replacing whatever file is there:
 * a reader sees either the old or the new file, never none, and the old
 * file is never deleted first. The containing directory is then synced so
 * the replacement survives a crash. 0 or 1. */
PEMU_API int pemu_file_replace(const char *old_path, const char *new_path);

/* ---- Directories ---------------------------------------------------------- */

/* Creates one directory (mode 0755 less the umask); 0 also when a directory
 * of that path already exists; 1 otherwise (also when a file is in the
 * way). */
PEMU_API int pemu_file_directory_create(const char *path);
/* Removes one empty directory; 0 or 1. */
PEMU_API int pemu_file_directory_remove(const char *path);
/* Repairs the text in place (path mode), then creates every directory of
 * the path up to its last "/": "data/sub/file.dat" creates data/ and
 * data/sub/, "C:/x/" creates only C:/x/. A leading "/" and a drive prefix
 * "X:/" are never created. 0 when each exists afterwards; 1 at the first
 * one that cannot be created. */
PEMU_API int pemu_file_path_create(char *path);
/* Deletes everything inside the directory, files and subdirectories, but
 * not the directory itself. Symbolic links are removed, never followed, so
 * nothing outside the directory is touched. 0 when all is gone; 1 when
 * something could not be removed (the rest is still removed), for a
 * missing directory and for a null path. */
PEMU_API int pemu_file_path_remove(const char *path);
/* Gives the next entry of a directory: 0 with type and name set; 1 when no
 * entry is left or the directory cannot be listed (then handle stays null
 * when it was the first call). Directories ("." and ".." included) have
 * type 1, regular files type 2; symbolic links are listed as what they
 * point to, other entries are skipped. The record must be closed with
 * pemu_file_directory_close also after the call that returned 1. */
PEMU_API int pemu_file_directory_read(const char *path, pemu_file_directory *directory);
/* Ends the listing and clears the handle; 0. */
PEMU_API int pemu_file_directory_close(pemu_file_directory *directory);

/* ---- Names and paths ------------------------------------------------------ */

/* Repairs up to length bytes of the text in place (stops at the zero) and
 * returns 0. Control bytes (below 0x20, and 0x7F) and * ? " < > | % # $ , ; &
 * become "_"; bytes from 0x80 up (UTF-8) are kept. With path_mode 1, "\\"
 * becomes "/" and ":" is kept only as the second byte (a drive letter);
 * otherwise "\\", "/" and ":" become "_" as well. Space and "." stay. */
PEMU_API int pemu_file_legalize_filename(char *text, uint32_t length, int path_mode);
/* Replaces every "\\" within the first length bytes by "/"; 0. */
PEMU_API int pemu_file_legalize_pathname(char *text, uint32_t length);
/* 0 when the name holds none of : * ? " < > space % # $ , ; &, else 1. */
PEMU_API int pemu_file_is_legal_filename(const char *name);
/* The current directory as UTF-8; 1 when it cannot be obtained or does not
 * fit the buffer. */
PEMU_API int pemu_file_get_current_directory(char *buffer, uint32_t buffer_size);
/* Writes first and then "/" and each further component up to the null
 * pointer. Output that does not fit is cut and stays zero-terminated; the
 * result is then 28. 1 when first is null, 2 for a null or empty buffer,
 * else 0. */
PEMU_API int pemu_file_path_join(char *buffer, uint32_t buffer_size, const char *first, ...)
#if defined(__GNUC__)
    __attribute__((sentinel))
#endif
    ;

PEMU_END_DECLS

#endif
