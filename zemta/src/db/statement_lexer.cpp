// Statement reader: keywords and punctuation by prefix match in a fixed
// order (no word-boundary test), everything else a literal copied into
// scratch blocks owned by the reader.
#include <cstring>

#include "zemta/pemu_db.h"

namespace {

// One fixed spelling and its token. The spelling must be in upper case, since match_token_row
// raises only the statement's bytes.
struct TokenRow {
  const char *text;
  size_t length;
  int id;
};

// sizeof counts the terminating zero, hence the - 1: "SELECT" gives 7 - 1 = 6, and the three-byte
// right quote gives 3.
#define TOKEN(text, id) {text, sizeof(text) - 1, id}
// The first matching row wins, so "<>" has to stand before "<". As no word boundary is tested,
// "online" reads as ON followed by the literal "line".
const TokenRow kTokenRows[] = {
    TOKEN("AUTOINCREMENT", PEMU_DB_TOKEN_AUTOINCREMENT),
    TOKEN("UNSIGNED", PEMU_DB_TOKEN_UNSIGNED),
    TOKEN("INTEGER", PEMU_DB_TOKEN_INTEGER),
    TOKEN("SELECT", PEMU_DB_TOKEN_SELECT),
    TOKEN("INSERT", PEMU_DB_TOKEN_INSERT),
    TOKEN("UPDATE", PEMU_DB_TOKEN_UPDATE),
    TOKEN("VALUES", PEMU_DB_TOKEN_VALUES),
    TOKEN("CREATE", PEMU_DB_TOKEN_CREATE),
    TOKEN("DELETE", PEMU_DB_TOKEN_DELETE),
    TOKEN("TABLE", PEMU_DB_TOKEN_TABLE),
    TOKEN("WHERE", PEMU_DB_TOKEN_WHERE),
    TOKEN("FROM", PEMU_DB_TOKEN_FROM),
    TOKEN("TEXT", PEMU_DB_TOKEN_TEXT),
    TOKEN("INTO", PEMU_DB_TOKEN_INTO),
    TOKEN("SET", PEMU_DB_TOKEN_SET),
    TOKEN("UNIQUE", PEMU_DB_TOKEN_UNIQUE),
    TOKEN("INDEX", PEMU_DB_TOKEN_INDEX),
    TOKEN("ON", PEMU_DB_TOKEN_ON),
    TOKEN("<>", PEMU_DB_TOKEN_NOT_EQUAL),
    TOKEN("\"", PEMU_DB_TOKEN_QUOTE),
    TOKEN("(", PEMU_DB_TOKEN_OPEN),
    TOKEN(")", PEMU_DB_TOKEN_CLOSE),
    TOKEN("=", PEMU_DB_TOKEN_EQUAL),
    TOKEN(">", PEMU_DB_TOKEN_GREATER),
    TOKEN("<", PEMU_DB_TOKEN_LESS),
    TOKEN(";", PEMU_DB_TOKEN_SEMICOLON),
    TOKEN(",", PEMU_DB_TOKEN_COMMA),
    TOKEN("\xE2\x80\x99", PEMU_DB_TOKEN_RIGHT_QUOTE),
    TOKEN("*", PEMU_DB_TOKEN_STAR),
    TOKEN("'", PEMU_DB_TOKEN_APOSTROPHE),
    TOKEN(".", PEMU_DB_TOKEN_DOT),
};
#undef TOKEN

// Kept apart from the plain error 1, so that a caller can tell a text that ended from one that
// could not be read.
constexpr int kEndOfText = PEMU_ERR_NO_ROW;
constexpr size_t kScratchSlack = 1000;
constexpr size_t kScratchMinimumBlock = 4096;

bool is_blank(unsigned char c) {
  return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v';
}

// The star is included so that a literal can be a lone "*", as DELETE FROM * needs. A minus sign
// is not, so a negative number has to be quoted.
bool is_literal_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '*';
}

unsigned char to_upper_ascii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Skips blanks; false when the text ends.
bool skip_blanks(pemu_db_lexer *lexer) {
  while (lexer->position < lexer->length && is_blank(static_cast<unsigned char>(lexer->text[lexer->position])))
    lexer->position++;
  return lexer->position < lexer->length;
}

constexpr size_t kRowCount = sizeof kTokenRows / sizeof kTokenRows[0];
// A ninth row with the same first byte would be written past its array, so raise this when adding
// tokens.
constexpr size_t kMostRowsPerByte = 8;  // "I" begins four rows

// For every (upper-cased) first byte, the rows that begin with it, in
// matching order; a byte no row begins with reads as a literal at once.
struct RowsByFirstByte {
  uint8_t count[256] = {};
  uint8_t rows[256][kMostRowsPerByte] = {};
  RowsByFirstByte() {
    for (size_t i = 0; i < kRowCount; ++i) {
      auto first = static_cast<unsigned char>(kTokenRows[i].text[0]);
      // Rows are entered in table order, which keeps "<>" ahead of "<" within the list for that
      // byte.
      rows[first][count[first]++] = static_cast<uint8_t>(i);
    }
  }
};
const RowsByFirstByte kRowsByFirstByte;

// Needs at least one byte at the read position, so blanks are skipped and the end is tested
// beforehand. It does not move the position; the caller adds the row's length.
const TokenRow *match_token_row(const pemu_db_lexer *lexer) {
  const char *at = lexer->text + lexer->position;
  size_t left = lexer->length - lexer->position;
  unsigned char first = to_upper_ascii(static_cast<unsigned char>(at[0]));
  for (uint8_t n = 0; n < kRowsByFirstByte.count[first]; ++n) {
    const TokenRow &row = kTokenRows[kRowsByFirstByte.rows[first][n]];
    // Leaves out rows longer than the remaining text, which keeps the comparison below inside it.
    if (row.length > left) continue;
    size_t i = 1;
    while (i < row.length && to_upper_ascii(static_cast<unsigned char>(at[i])) == static_cast<unsigned char>(row.text[i]))
      ++i;
    if (i == row.length) return &row;
  }
  return nullptr;
}

pemu_db_scratch_block *new_scratch_block(size_t size) {
  auto *block = static_cast<pemu_db_scratch_block *>(pemu_mem_calloc(sizeof(pemu_db_scratch_block) + size));
  if (block) block->size = size;
  return block;
}

// Copies bytes into the scratch area with a terminating zero. Earlier
// copies never move: a new block is chained in when the current one is full.
char *scratch_copy(pemu_db_lexer *lexer, const char *bytes, size_t length) {
  pemu_db_scratch_block *block = lexer->scratch;
  if (!block || block->size - block->used < length + 1) {
    size_t size = length + 1 > kScratchMinimumBlock ? length + 1 : kScratchMinimumBlock;
    // The first block is sized from the whole text: 200 bytes give the minimum of 4096, 10000
    // bytes give 11000. Most literals then fit without another block.
    if (!block) size = lexer->length + kScratchSlack > size ? lexer->length + kScratchSlack : size;
    pemu_db_scratch_block *fresh = new_scratch_block(size);
    if (!fresh) return nullptr;
    // The full block stays in the chain behind the new one, so pemu_db_deinit_lexer can free both
    // and the literals in it stay readable.
    fresh->next = block;
    lexer->scratch = block = fresh;
  }
  char *copy = block->bytes + block->used;
  std::memcpy(copy, bytes, length);
  copy[length] = '\0';
  block->used += length + 1;
  return copy;
}

// Reads a literal at the read position (blanks already skipped).
int read_literal(pemu_db_lexer *lexer, const char **literal) {
  const char *start = lexer->text + lexer->position;
  char mark = *start;
  size_t length = 0;
  size_t consumed = 0;
  // A quoted literal runs to the next mark of the same kind, and the other kind may appear inside.
  // There is no escape sequence: an apostrophe within apostrophes has to arrive as the byte that
  // pemu_db_escape_string puts in.
  if (mark == '\'' || mark == '"') {
    const char *end = static_cast<const char *>(
        std::memchr(start + 1, mark, lexer->length - lexer->position - 1));
    if (!end) return 1;
    length = static_cast<size_t>(end - start - 1);
    // Both marks are consumed but neither is copied: 'abc' has length 3 and moves the position by
    // 5.
    consumed = length + 2;
    ++start;
  } else {
    while (lexer->position + length < lexer->length && is_literal_byte(static_cast<unsigned char>(start[length])))
      ++length;
    consumed = length;
  }
  const char *copy = scratch_copy(lexer, start, length);
  if (!copy) return 1;
  // Moved only once the copy exists, so a failed read leaves the position where it was.
  lexer->position += consumed;
  *literal = copy;
  return 0;
}

}  // namespace

extern "C" {

// Keeps a pointer to the text, which must therefore outlive the reader. It also forgets any
// scratch blocks, so a reader in use goes through pemu_db_deinit_lexer before it is set up again.
PEMU_API int pemu_db_init_lexer(pemu_db_lexer *lexer, const char *text) {
  if (!lexer || !text) return 1;
  lexer->text = text;
  lexer->length = std::strlen(text);
  lexer->position = 0;
  lexer->scratch = nullptr;
  return 0;
}

// Ends the life of every literal this reader returned. scratch is null afterwards, so a second
// call does nothing.
PEMU_API int pemu_db_deinit_lexer(pemu_db_lexer *lexer) {
  if (!lexer) return 1;
  while (lexer->scratch) {
    pemu_db_scratch_block *next = lexer->scratch->next;
    pemu_mem_free(lexer->scratch);
    lexer->scratch = next;
  }
  return 0;
}

// Tries the fixed tokens first and a literal only if none fits. A quoted text therefore yields the
// token of its opening mark here; names and values are read with pemu_db_get_literal.
PEMU_API int pemu_db_get_next_token(pemu_db_lexer *lexer, pemu_db_token *token) {
  if (!lexer || !token) return 1;
  token->id = 0;
  token->text = nullptr;
  if (!skip_blanks(lexer)) return kEndOfText;
  if (const TokenRow *row = match_token_row(lexer)) {
    lexer->position += row->length;
    token->id = row->id;
    return 0;
  }
  const char *literal = nullptr;
  if (read_literal(lexer, &literal) != 0) return 1;
  token->id = PEMU_DB_TOKEN_LITERAL;
  token->text = literal;
  return 0;
}

// Restores only the position. A literal that was peeked at keeps its scratch copy until the reader
// is released.
PEMU_API int pemu_db_peek_next_token(pemu_db_lexer *lexer, pemu_db_token *token) {
  if (!lexer || !token) return 1;
  size_t position = lexer->position;
  int status = pemu_db_get_next_token(lexer, token);
  lexer->position = position;
  return status;
}

// Does not look at the token rows, so a column called "index" or "text" is read whole and not as a
// keyword.
PEMU_API int pemu_db_get_literal(pemu_db_lexer *lexer, const char **literal) {
  if (!lexer || !literal) return 1;
  *literal = nullptr;
  if (!skip_blanks(lexer)) return kEndOfText;
  return read_literal(lexer, literal);
}

}  // extern "C"
