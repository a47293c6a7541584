/* The middleware's SQL database: a whole database held in memory behind a
 * handle, changed and queried with short SQL statements, written to its file
 * when the caller chooses.
 *
 * Dialect: CREATE TABLE, CREATE INDEX, INSERT, SELECT * with at most one
 * comparison (= <> > <), UPDATE and DELETE; column types INTEGER, UNSIGNED
 * INTEGER and TEXT. Text values stand between single quotes after
 * pemu_db_escape_string. Every result is freed with pemu_db_result_free
 * before the database is closed. */
#ifndef ZEMTA_PEMU_DB_H
#define ZEMTA_PEMU_DB_H

#include "pemu_base.h"
#include "pemu_list.h"
#include "pemu_rbtree.h"
#include "pemu_runtime.h"

PEMU_BEGIN_DECLS

/* ---- Limits and flags ---------------------------------------------------- */

#define PEMU_DB_PATH_SIZE 256      /* path of at most 255 bytes and a zero */
#define PEMU_DB_NAME_SIZE 64       /* table and column names: 63 bytes and a zero */
#define PEMU_DB_MAX_COLUMNS 22
#define PEMU_DB_MAX_TABLES 255     /* the file holds the table count in one byte */
#define PEMU_DB_MAX_TEXT 8191      /* longest TEXT value a file can load again */
#define PEMU_DB_MAX_ASSIGNMENTS 21 /* per UPDATE */

#define PEMU_DB_TYPE_INTEGER 'I'
#define PEMU_DB_TYPE_UNSIGNED 'U'
#define PEMU_DB_TYPE_TEXT 'S'

#define PEMU_DB_FLAG_AUTOINCREMENT 2u
#define PEMU_DB_FLAG_INDEXED 4u

/* File format. */
#define PEMU_DB_FILE_MAGIC 0xDA7ABA5Eu
#define PEMU_DB_FILE_VERSION 2u
#define PEMU_DB_SAVING_SUFFIX ".saving"

/* ---- Records --------------------------------------------------------------- */

/* One value of a row or of a value array: a number, or a text (a null text
 * in a value array stands for the empty text). */
typedef union pemu_db_value {
  int32_t i;
  uint32_t u;
  const char *s;
} pemu_db_value;

typedef struct pemu_db_column {
  uint32_t type;                /* PEMU_DB_TYPE_* */
  char name[PEMU_DB_NAME_SIZE];
  uint32_t flags;               /* PEMU_DB_FLAG_* */
  pemu_rbtree *index;           /* present once the column is indexed */
} pemu_db_column;

/* A row never changes once built; its texts live inside the same block.
 * Each column has one 32-bit word: the number itself, or for TEXT the
 * offset of the zero-terminated text from the row's start (see
 * pemu_db_row_text). */
typedef struct pemu_db_row {
  struct pemu_db_row *next;     /* table order; null at the end */
  struct pemu_db_row *prev;
  uint32_t ref_count;           /* 1 for the table, 1 per result, 1 per walk */
  uint32_t payload_length;      /* value words plus the packed texts */
  uint32_t values[];            /* one per column, then the packed texts */
} pemu_db_row;

static inline const char *pemu_db_row_text(const pemu_db_row *row, uint32_t column) {
  return (const char *)row + row->values[column];
}

typedef struct pemu_db_table {
  pemu_list_node node;          /* data: the name */
  char name[PEMU_DB_NAME_SIZE];
  uint32_t column_count;
  pemu_db_column columns[PEMU_DB_MAX_COLUMNS];
  uint32_t autoincrement;       /* next automatic value; 1 at creation */
  pemu_mutex mutex;             /* guards rows, counts, counter and indexes */
  uint32_t row_count;
  pemu_db_row *rows;            /* table order */
  pemu_db_row *last_row;
} pemu_db_table;

typedef struct pemu_db {
  char path[PEMU_DB_PATH_SIZE];
  uint32_t owner_id;            /* 0: none */
  pemu_list_node *tables;       /* creation order */
  uint32_t save_counter;
  pemu_mutex save_mutex;        /* one save at a time per handle */
} pemu_db;

typedef struct pemu_db_result {
  pemu_db_table *table;
  uint32_t row_count;
  uint32_t cursor;              /* 0 before the first row, n on the n-th */
  uint32_t capacity;
  pemu_db_row *rows[];
} pemu_db_result;

/* ---- Handle ------------------------------------------------------------------ */

/* create 1: a new, empty database (an existing file at path is removed).
 * Otherwise the file is loaded; owner_id 0 accepts any owner. A path of
 * more than 255 bytes is refused. */
PEMU_API int pemu_db_open(const char *path, pemu_db **db, uint32_t owner_id, int create);
/* Frees everything without saving; 1 for null. */
PEMU_API int pemu_db_close(pemu_db *db);
/* Same as pemu_db_save_storage. */
PEMU_API int pemu_db_save(pemu_db *db);

/* Runs the statements of the text in order; *result receives the result of
 * the last statement that leaves one (or null). 1 on any failure; statements
 * before the failing one stay applied. */
PEMU_API int pemu_db_execute(pemu_db *db, const char *statement, pemu_db_result **result);
/* Formats printf-style (no length limit), then as pemu_db_execute. */
PEMU_API int pemu_db_executef(pemu_db *db, const char *format, pemu_db_result **result, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 4)))
#endif
    ;
/* Replaces every ' by the byte 0xFF in place; 1 for null. */
PEMU_API int pemu_db_escape_string(char *string);
/* The table's AUTOINCREMENT counter minus one; unknown table: 0 and 1. */
PEMU_API int pemu_db_get_autoincrement_value(pemu_db *db, const char *table, uint32_t *value);

/* ---- Results ----------------------------------------------------------------- */

PEMU_API int pemu_db_result_num_rows(pemu_db_result *result, uint32_t *count);
/* 0 while the cursor stands on a row, 1 once it has passed the last. */
PEMU_API int pemu_db_result_next_row(pemu_db_result *result);
PEMU_API int pemu_db_result_rewind(pemu_db_result *result);
PEMU_API int pemu_db_result_get_int(pemu_db_result *result, const char *column, int32_t *value);
PEMU_API int pemu_db_result_get_uint(pemu_db_result *result, const char *column, uint32_t *value);
/* Valid until the result is freed; "" on failure. */
PEMU_API int pemu_db_result_get_str(pemu_db_result *result, const char *column, const char **text);
/* A copy the caller frees with pemu_mem_free; null on failure. */
PEMU_API int pemu_db_result_get_str_copy(pemu_db_result *result, const char *column, char **text);
/* One "table.column: value\n" line per column; cut at the buffer's end. */
PEMU_API int pemu_db_result_row_to_str(pemu_db_result *result, char *buffer, size_t size);
PEMU_API int pemu_db_result_free(pemu_db_result *result);

/* ---- Statement reader ---------------------------------------------------------- */

enum {
  PEMU_DB_TOKEN_SELECT = 1,
  PEMU_DB_TOKEN_FROM = 2,
  PEMU_DB_TOKEN_INSERT = 3,
  PEMU_DB_TOKEN_INTO = 4,
  PEMU_DB_TOKEN_UPDATE = 5,
  PEMU_DB_TOKEN_DELETE = 6,
  PEMU_DB_TOKEN_SET = 7,
  PEMU_DB_TOKEN_WHERE = 8,
  PEMU_DB_TOKEN_VALUES = 9,
  PEMU_DB_TOKEN_CREATE = 10,
  PEMU_DB_TOKEN_TABLE = 11,
  PEMU_DB_TOKEN_INTEGER = 12,
  PEMU_DB_TOKEN_TEXT = 13,
  PEMU_DB_TOKEN_AUTOINCREMENT = 14,
  PEMU_DB_TOKEN_UNSIGNED = 15,
  PEMU_DB_TOKEN_UNIQUE = 16,
  PEMU_DB_TOKEN_INDEX = 17,
  PEMU_DB_TOKEN_ON = 18,
  PEMU_DB_TOKEN_OPEN = 19,       /* ( */
  PEMU_DB_TOKEN_CLOSE = 20,      /* ) */
  PEMU_DB_TOKEN_EQUAL = 21,      /* = */
  PEMU_DB_TOKEN_NOT_EQUAL = 22,  /* <> */
  PEMU_DB_TOKEN_GREATER = 23,    /* > */
  PEMU_DB_TOKEN_LESS = 24,       /* < */
  PEMU_DB_TOKEN_SEMICOLON = 25,  /* ; */
  PEMU_DB_TOKEN_COMMA = 26,      /* , */
  PEMU_DB_TOKEN_RIGHT_QUOTE = 27, /* U+2019 in UTF-8 */
  PEMU_DB_TOKEN_APOSTROPHE = 28, /* ' */
  PEMU_DB_TOKEN_QUOTE = 29,      /* " */
  PEMU_DB_TOKEN_STAR = 30,       /* * */
  PEMU_DB_TOKEN_DOT = 31,        /* . */
  PEMU_DB_TOKEN_LITERAL = 32
};

/* Scratch space for literal copies; blocks are chained so that texts handed
 * out stay where they are when more room is needed. */
typedef struct pemu_db_scratch_block {
  struct pemu_db_scratch_block *next;
  size_t size;
  size_t used;
  char bytes[];
} pemu_db_scratch_block;

typedef struct pemu_db_lexer {
  const char *text;
  size_t length;
  size_t position;
  pemu_db_scratch_block *scratch;
} pemu_db_lexer;

typedef struct pemu_db_token {
  int id;           /* PEMU_DB_TOKEN_* */
  const char *text; /* the literal's bytes (quotes taken off); null for other tokens */
} pemu_db_token;

PEMU_API int pemu_db_init_lexer(pemu_db_lexer *lexer, const char *text);
PEMU_API int pemu_db_deinit_lexer(pemu_db_lexer *lexer);
/* 0 with a token; 45 at the end of the text; 1 for a quoted literal
 * without its closing mark or when memory runs out. */
PEMU_API int pemu_db_get_next_token(pemu_db_lexer *lexer, pemu_db_token *token);
/* As pemu_db_get_next_token, then the read position is restored. */
PEMU_API int pemu_db_peek_next_token(pemu_db_lexer *lexer, pemu_db_token *token);
/* Reads a literal (no keyword matching): 0 with its text, possibly empty;
 * 45 at the end of the text; 1 for a quoted literal without its closing mark. */
PEMU_API int pemu_db_get_literal(pemu_db_lexer *lexer, const char **literal);

/* ---- Storage engine -------------------------------------------------------------- */

/* A new table at the end of the handle's list; columns whose flags hold
 * PEMU_DB_FLAG_INDEXED get their index. 1 for 0 or more than 22 columns or
 * a 256th table. table may be null. */
PEMU_API int pemu_db_new_table(pemu_db *db, const char *name, uint32_t column_count,
                               const pemu_db_column *columns, pemu_db_table **table);
/* Indexes the column, rows already in the table included. */
PEMU_API int pemu_db_create_index(pemu_db_table *table, const char *column);
PEMU_API int pemu_db_get_table(pemu_db *db, const char *name, pemu_db_table **table);
/* Builds a row from one value per column and appends it; a text longer than
 * PEMU_DB_MAX_TEXT is refused with 28. */
PEMU_API int pemu_db_add_row(pemu_db_table *table, const pemu_db_value *values);
/* Walk with references; the caller holds the table's mutex. 1 and a null
 * cursor at the end. */
PEMU_API int pemu_db_get_next_row(pemu_db_table *table, pemu_db_row **cursor);
/* Frees every table, row and index; the handle stays. */
PEMU_API int pemu_db_free_storage(pemu_db *db);

/* ---- File ------------------------------------------------------------------------- */

/* Writes the whole database to "<path>.saving", flushes it to the disk and
 * renames it over the database file. 0; 1 on failure; 46 when the disk is
 * full. The database file is never left missing or partly written. */
PEMU_API int pemu_db_save_storage(pemu_db *db);
/* Loads the file at db->path into the empty handle; 0 or 1. */
PEMU_API int pemu_db_load_storage(pemu_db *db, uint32_t owner_id);
/* Loads a whole file image held in memory into the empty handle; 0 or 1. */
PEMU_API int pemu_db_load_storage_buffer(pemu_db *db, const uint8_t *data, size_t size,
                                         uint32_t owner_id);

PEMU_END_DECLS

#endif
