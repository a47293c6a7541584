// The parental PIN: a salted SHA-256 in the system property "parental.pin"
// ("sha256:<salt>:<digest>", both hex); the text itself is never stored.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "vimbal/vimbal.h"

namespace {

const char *const kPinProperty = "parental.pin";
const char *const kDefaultPin = "5906";
const char *const kScheme = "sha256";
constexpr size_t kSaltBytes = 16;

std::string toHex(const unsigned char *bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0xF];
  }
  return text;
}

std::string digestOf(const std::string &salt, const std::string &pin) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const std::string input = salt + ":" + pin;
  if (EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha256(), nullptr) != 1) return "";
  return toHex(digest, size);
}

bool wellFormed(const std::string &pin) {
  return pin.size() >= 4 && pin.size() <= 8 &&
         std::all_of(pin.begin(), pin.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool sameText(const std::string &a, const std::string &b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool Vimbal::checkParentalPin(const std::string &pin) {
  const std::string stored = getSystemProperty(kPinProperty);
  if (stored.empty()) return sameText(pin, kDefaultPin);
  const size_t first = stored.find(':');
  const size_t second = first == std::string::npos ? first : stored.find(':', first + 1);
  if (second == std::string::npos || stored.compare(0, first, kScheme) != 0) return false;
  const std::string salt = stored.substr(first + 1, second - first - 1);
  const std::string digest = digestOf(salt, pin);
  return !digest.empty() && sameText(digest, stored.substr(second + 1));
}

bool Vimbal::setParentalPin(const std::string &oldPin, const std::string &newPin) {
  if (!wellFormed(newPin) || !checkParentalPin(oldPin)) return false;
  unsigned char saltBytes[kSaltBytes];
  if (RAND_bytes(saltBytes, sizeof saltBytes) != 1) return false;
  const std::string salt = toHex(saltBytes, sizeof saltBytes);
  const std::string digest = digestOf(salt, newPin);
  if (digest.empty()) return false;
  return setSystemProperty(kPinProperty, std::string(kScheme) + ":" + salt + ":" + digest);
}
