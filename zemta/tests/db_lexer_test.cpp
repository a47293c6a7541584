// The statement reader: keyword matching without word boundaries, literals,
// quoting, and the scratch copies handed out.
#include <string>
#include <vector>

#include "db_test_support.h"

namespace {

// "id" for keyword tokens, "id:text" for literals; "!" for a reader error.
std::vector<std::string> tokens_of(const char *text) {
  // The text of a literal goes into a std::string before the lexer is deinitialised, so the
  // returned list does not depend on the lexer's storage.
  pemu_db_lexer lexer;
  EXPECT_EQ(pemu_db_init_lexer(&lexer, text), 0);
  std::vector<std::string> out;
  // A reader that stopped moving forward would loop without end, so the guard gives up after 100
  // tokens and the comparison with the expected list fails instead.
  for (int guard = 0; guard < 100; ++guard) {
    pemu_db_token token;
    int status = pemu_db_get_next_token(&lexer, &token);
    // PEMU_ERR_NO_ROW is the normal end of the text and adds nothing, which is why empty or blank
    // input gives an empty list rather than "!".
    if (status == PEMU_ERR_NO_ROW) break;
    if (status != 0) {
      out.push_back("!");
      break;
    }
    std::string item = std::to_string(token.id);
    if (token.id == PEMU_DB_TOKEN_LITERAL) item += ":" + std::string(token.text);
    out.push_back(item);
    if (token.id == PEMU_DB_TOKEN_LITERAL && token.text[0] == '\0') break;  // an empty literal does not move
  }
  pemu_db_deinit_lexer(&lexer);
  return out;
}

// A keyword needs no boundary after it: "online" gives 18 and then the literal "line", and
// "INTEGERS" gives 12 and "S". Matching ignores case, while the rest that becomes a literal keeps
// its own. A star is token 30 on its own but stays part of a literal that has already begun, as in
// "a_1*b". "-5" yields an empty literal, where tokens_of has to stop.
TEST(DbLexer, KeywordsMatchByPrefixInTableOrder) {
  struct {
    const char *text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"SELECT * FROM t;", {"1", "30", "2", "32:t", "25"}},
      {"select\t*\nfrom\rt", {"1", "30", "2", "32:t"}},
      {"online", {"18", "32:line"}},
      {"settings", {"7", "32:tings"}},
      {"table_id", {"11", "32:_id"}},
      {"UNSIGNED INTEGER AUTOINCREMENT", {"15", "12", "14"}},
      {"INTEGERS", {"12", "32:S"}},
      {"INTO INDEX INSERT", {"4", "17", "3"}},
      {"<> < > = ( ) , .", {"22", "24", "23", "21", "19", "20", "26", "31"}},
      {"UNIQUE VALUES WHERE TEXT CREATE DELETE UPDATE SET", {"16", "9", "8", "13", "10", "6", "5", "7"}},
      {"' \" \xE2\x80\x99", {"28", "29", "27"}},
      {"a_1*b c", {"32:a_1*b", "32:c"}},
      {"-5", {"32:"}},
      {"", {}},
      {" \f\v ", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

// A doubled quote is no escape here: it closes one literal and opens the next, so 'it''s' is read
// as "it" and then "s". Each peek must leave the position alone, since the get_literal after it
// still has to find the opening quote or the whole of "online".
TEST(DbLexer, LiteralsQuotesAndPeeking) {
  const char *text = "  'it''s' \"say 'x'\" online 'open";
  pemu_db_lexer lexer;
  ASSERT_EQ(pemu_db_init_lexer(&lexer, text), 0);
  const char *literal = nullptr;
  ASSERT_EQ(pemu_db_get_literal(&lexer, &literal), 0);
  EXPECT_STREQ(literal, "it");
  const char *first = literal;
  pemu_db_token token;
  ASSERT_EQ(pemu_db_peek_next_token(&lexer, &token), 0);
  EXPECT_EQ(token.id, PEMU_DB_TOKEN_APOSTROPHE);
  ASSERT_EQ(pemu_db_get_literal(&lexer, &literal), 0);
  EXPECT_STREQ(literal, "s");
  ASSERT_EQ(pemu_db_get_literal(&lexer, &literal), 0);
  EXPECT_STREQ(literal, "say 'x'");
  // Where a name is expected no keyword is matched.
  ASSERT_EQ(pemu_db_peek_next_token(&lexer, &token), 0);
  EXPECT_EQ(token.id, PEMU_DB_TOKEN_ON);
  ASSERT_EQ(pemu_db_get_literal(&lexer, &literal), 0);
  EXPECT_STREQ(literal, "online");
  EXPECT_EQ(pemu_db_get_literal(&lexer, &literal), 1);  // no closing quote
  EXPECT_STREQ(first, "it");                             // earlier copies stay put
  pemu_db_deinit_lexer(&lexer);

  ASSERT_EQ(pemu_db_init_lexer(&lexer, "   "), 0);
  EXPECT_EQ(pemu_db_get_literal(&lexer, &literal), PEMU_ERR_NO_ROW);
  EXPECT_EQ(pemu_db_peek_next_token(&lexer, &token), PEMU_ERR_NO_ROW);
  pemu_db_deinit_lexer(&lexer);
  // Init answers a null lexer or a null text with 1, so nothing needs deinitialising after these
  // two calls.
  EXPECT_EQ(pemu_db_init_lexer(nullptr, "x"), 1);
  EXPECT_EQ(pemu_db_init_lexer(&lexer, nullptr), 1);
}

// With three peeks and one read for each of 50 literals of 100 characters, about 20 KB of copies
// pile up in one lexer.
TEST(DbLexer, ManyPeekedLiteralsOutgrowTheFirstScratchBlock) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += std::string(100, static_cast<char>('a' + i % 26)) + " ";
  pemu_db_lexer lexer;
  ASSERT_EQ(pemu_db_init_lexer(&lexer, text.c_str()), 0);
  std::vector<const char *> copies;
  for (int i = 0; i < 50; ++i) {
    const char *literal = nullptr;
    // Every peek copies the literal again.
    for (int peek = 0; peek < 3; ++peek) {
      pemu_db_token token;
      ASSERT_EQ(pemu_db_peek_next_token(&lexer, &token), 0);
      ASSERT_EQ(token.id, PEMU_DB_TOKEN_LITERAL);
    }
    ASSERT_EQ(pemu_db_get_literal(&lexer, &literal), 0);
    copies.push_back(literal);
  }
  // The texts are compared only after the last read, so a scratch area that moved or overwrote
  // older copies while growing would be noticed here.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(std::string(copies[i]), std::string(100, static_cast<char>('a' + i % 26)));
  pemu_db_deinit_lexer(&lexer);
}

}  // namespace
