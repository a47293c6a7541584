// Feeds answer headers from a server to the redirect-location reader. The
// first line of the input is the address that answered.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vimbal/ce_http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const size_t newline = input.find('\n');
  const std::string base = newline == std::string::npos ? "http://127.0.0.1/" : input.substr(0, newline);
  const std::string headers = newline == std::string::npos ? input : input.substr(newline + 1);
  std::string target;
  if (CeHttpClient::readRedirectLocation(headers, base, &target)) {
    // A followed location is always an absolute http or https address.
    if (target.compare(0, 7, "http://") != 0 && target.compare(0, 8, "https://") != 0) __builtin_trap();
  }
  return 0;
}
