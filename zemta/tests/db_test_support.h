// Helpers shared by the database tests.
#ifndef ZEMTA_TESTS_DB_TEST_SUPPORT_H
#define ZEMTA_TESTS_DB_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zemta/pemu_db.h"

namespace dbtest {

// A fresh scratch folder under the build tree (or /tmp), removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char *base = getenv("ZEMTA_TEST_TMP");
    std::string root = base && *base ? base : "/tmp";
    std::string mkdir = "mkdir -p '" + root + "'";
    if (std::system(mkdir.c_str()) != 0) root = "/tmp";
    std::string pattern = root + "/db_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~ScratchFolder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::vector<uint8_t> read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Runs a text and hands back (status, result); the caller frees the result.
inline int run(pemu_db *db, const std::string &text, pemu_db_result **result) {
  return pemu_db_execute(db, text.c_str(), result);
}

// Runs a text that leaves no result the caller wants.
inline int run(pemu_db *db, const std::string &text) {
  pemu_db_result *result = nullptr;
  int status = pemu_db_execute(db, text.c_str(), &result);
  pemu_db_result_free(result);
  return status;
}

inline uint32_t row_count(pemu_db_result *result) {
  uint32_t count = 0;
  pemu_db_result_num_rows(result, &count);
  return count;
}

// The values of a TEXT column over all rows of a result, in result order.
inline std::vector<std::string> texts(pemu_db_result *result, const char *column) {
  std::vector<std::string> out;
  pemu_db_result_rewind(result);
  while (pemu_db_result_next_row(result) == 0) {
    const char *text = nullptr;
    pemu_db_result_get_str(result, column, &text);
    out.emplace_back(text);
  }
  return out;
}

inline std::vector<uint32_t> uints(pemu_db_result *result, const char *column) {
  std::vector<uint32_t> out;
  pemu_db_result_rewind(result);
  while (pemu_db_result_next_row(result) == 0) {
    uint32_t value = 0;
    pemu_db_result_get_uint(result, column, &value);
    out.push_back(value);
  }
  return out;
}

// Texts of a SELECT's rows; empty with a failure when the SELECT fails.
inline std::vector<std::string> select_texts(pemu_db *db, const std::string &text, const char *column) {
  pemu_db_result *result = nullptr;
  EXPECT_EQ(run(db, text, &result), 0) << text;
  std::vector<std::string> out = texts(result, column);
  pemu_db_result_free(result);
  return out;
}

// Black height of a subtree, or -1 when a red-black or order rule is broken.
inline int check_tree(const pemu_rbtree *tree, const pemu_rbtree_node *node) {
  if (node == tree->nil) return 1;
  if (pemu_rbtree_node_is_red(node) && (pemu_rbtree_node_is_red(node->left) || pemu_rbtree_node_is_red(node->right))) return -1;
  if (node->left != tree->nil && (pemu_rbtree_node_parent(node->left) != node || tree->compare(node->left->key, node->key) == 1))
    return -1;
  if (node->right != tree->nil && (pemu_rbtree_node_parent(node->right) != node || tree->compare(node->key, node->right->key) == 1))
    return -1;
  int left = check_tree(tree, node->left);
  int right = check_tree(tree, node->right);
  if (left < 0 || left != right) return -1;
  return left + (pemu_rbtree_node_is_red(node) ? 0 : 1);
}

inline size_t count_nodes(const pemu_rbtree *tree, const pemu_rbtree_node *node) {
  return node == tree->nil ? 0 : 1 + count_nodes(tree, node->left) + count_nodes(tree, node->right);
}

// The provider database's event tables and their indexes, as dvb creates them.
inline const char *provider_event_schema() {
  return "CREATE TABLE events (id UNSIGNED INTEGER AUTOINCREMENT,fk_program_id UNSIGNED INTEGER,event_id UNSIGNED "
         "INTEGER,start_time INTEGER,end_time INTEGER,parental_rating UNSIGNED INTEGER,running_status UNSIGNED "
         "INTEGER,eit_version UNSIGNED INTEGER,section_number UNSIGNED INTEGER,table_id UNSIGNED INTEGER);"
         "CREATE TABLE events_text (id UNSIGNED INTEGER AUTOINCREMENT,fk_events_id UNSIGNED INTEGER,language_code "
         "TEXT,name TEXT,description TEXT);"
         "CREATE INDEX events_id_index ON events (id);CREATE INDEX events_text_id_index ON events_text (id);"
         "CREATE INDEX events_text_fk_events_id_index ON events_text (fk_events_id);";
}

}  // namespace dbtest

#endif
