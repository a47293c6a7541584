// One-shot SHA-1 and HMAC-SHA1 for request signing. Internal to the library.
#ifndef VIMBAL_SRC_SHA1_H
#define VIMBAL_SRC_SHA1_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vimbal_internal {

// The digest of the whole buffer, result words most significant byte first.
void sha1(const uint8_t *data, size_t length, uint8_t digest[20]);
// HMAC-SHA1 of message under key, Base64 with '=' padding (28 characters).
std::string hmacSha1Base64(const std::string &key, const std::string &message);

}  // namespace vimbal_internal

#endif
