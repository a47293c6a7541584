// Loads arbitrary bytes as an OAuth token store and runs the reconciliation,
// the reads and a write on it; the first byte also feeds the provider-answer
// readers the rest as a token response.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "oauth_text.h"
#include "oauth_token_store.h"

namespace fs = std::filesystem;
using namespace vimbal_internal;

namespace {
const fs::path &scratch() {
  static const fs::path made = [] {
    std::string pattern = (fs::temp_directory_path() / "token-store-fuzz-XXXXXX").string();
    if (::mkdtemp(&pattern[0]) == nullptr) abort();
    return fs::path(pattern);
  }();
  return made;
}

OauthRecord record(const std::string &user, const std::string &service) {
  OauthRecord r;
  r.userId = user;
  r.serviceId = service;
  r.consumerKey = "ck";
  r.consumerSecret = "cs";
  return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  std::string token, secret;
  oauthReadTokenAnswer(input, &token, &secret);
  if (oauth2ReadTokenAnswer(input, &token) && input.find("access_token=") == std::string::npos) __builtin_trap();

  const fs::path file = scratch() / "ce_oauthdb.dat";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  OauthTokenStore store("ce_oauthdb.dat");
  store.setDataDir(scratch().string());
  if (store.open(true)) {
    OauthRecord a = record("ab", "xyz"), b = record("1:ab", "xyz");
    store.synchronize(&a);
    store.load(&b);
    a.tokenKey = "t'k";
    a.state = 2;
    store.writeTokens(a);
    store.store(b);
    store.clearUserService("ab", "xyz");
  }
  return 0;
}
