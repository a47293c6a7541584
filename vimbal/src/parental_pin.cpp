// The parental PIN: a salted SHA-256 in the system property "parental.pin"
// ("sha256:<salt>:<digest>", both hex); the text itself is never stored.
// Wrong PINs in a row and the time the next may be tried are kept in
// "parental.pin.tries" ("<count>:<seconds since the epoch>").
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "vimbal/vimbal.h"

namespace {

const char *const kPinProperty = "parental.pin";
const char *const kTriesProperty = "parental.pin.tries";
// Accepted only as long as no PIN has been stored.
const char *const kDefaultPin = "5906";
const char *const kScheme = "sha256";
// Takes up 32 characters in the property, two hex digits per byte.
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

// The salt enters the hash as its hex text, not as raw bytes. Changing this input would make
// stored digests stop matching. An empty result means that hashing failed, and callers must check
// for it.
std::string digestOf(const std::string &salt, const std::string &pin) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const std::string input = salt + ":" + pin;
  if (EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha256(), nullptr) != 1) return "";
  return toHex(digest, size);
}

// Four to eight digits. The character is taken as unsigned because isdigit is undefined for
// negative values.
bool wellFormed(const std::string &pin) {
  return pin.size() >= 4 && pin.size() <= 8 &&
         std::all_of(pin.begin(), pin.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The comparison takes equally long wherever the first difference lies; only a difference in
// length ends it early.
bool sameText(const std::string &a, const std::string &b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

int64_t systemSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// The wait calculations read the time through this pointer, so setPinClock can replace it.
int64_t (*pinClock)() = &systemSeconds;

// One check at a time: the count is read, changed and written back.
std::mutex &triesLock() {
  static std::mutex lock;
  return lock;
}

struct Tries {
  long wrong = 0;
  int64_t nextAt = 0;
};

// "3:1700" gives 3 wrong tries and the time 1700. Text without a colon, such as an unset property,
// counts as no wrong tries, and a negative count becomes zero.
Tries parseTries(const std::string &text) {
  Tries tries;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return tries;
  tries.wrong = std::max(0L, std::strtol(text.c_str(), nullptr, 10));
  tries.nextAt = std::strtoll(text.c_str() + colon + 1, nullptr, 10);
  return tries;
}

int64_t waitAfter(long wrong) {
  if (wrong < Vimbal::kPinFreeTries) return 0;
  int64_t wait = Vimbal::kPinFirstWaitSeconds;
  // Reaching the limit of free tries costs the first wait, and each further wrong PIN doubles it.
  // Stopping at the longest wait also keeps a huge count from overflowing the product.
  for (long i = Vimbal::kPinFreeTries; i < wrong && wait < Vimbal::kPinLongestWaitSeconds; ++i) wait *= 2;
  return std::min<int64_t>(wait, Vimbal::kPinLongestWaitSeconds);
}

// A clock set back never makes the wait longer than the longest one.
int remainingWait(const Tries &tries) {
  const int64_t left = tries.nextAt - pinClock();
  return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left, Vimbal::kPinLongestWaitSeconds)));
}

}  // namespace

// Null brings the system clock back.
void Vimbal::setPinClock(int64_t (*now)()) { pinClock = now != nullptr ? now : &systemSeconds; }

int Vimbal::parentalPinWaitSeconds() {
  std::lock_guard<std::mutex> hold(triesLock());
  return remainingWait(parseTries(getSystemProperty(kTriesProperty)));
}

bool Vimbal::checkParentalPin(const std::string &pin) {
  std::lock_guard<std::mutex> hold(triesLock());
  Tries tries = parseTries(getSystemProperty(kTriesProperty));
  // Comes before the PIN is looked at: during a wait even the right PIN is refused, and the
  // attempt is not counted.
  if (remainingWait(tries) > 0) return false;
  // A text no PIN can be is no guess.
  if (!wellFormed(pin)) return false;
  const bool right = pinMatches(pin);
  // With no wrong tries recorded there is nothing to reset, so the property is not written.
  if (right && tries.wrong == 0) return true;
  tries.wrong = right ? 0 : tries.wrong + 1;
  // Uses the count already raised on the line above, so this wrong PIN is included in its own
  // wait.
  tries.nextAt = right ? 0 : pinClock() + waitAfter(tries.wrong);
  setSystemProperty(kTriesProperty, std::to_string(tries.wrong) + ":" + std::to_string(tries.nextAt));
  return right;
}

// Compares only; waiting and counting are the work of checkParentalPin. A stored text in another
// format matches no PIN and does not fall back to the default.
bool Vimbal::pinMatches(const std::string &pin) {
  const std::string stored = getSystemProperty(kPinProperty);
  if (stored.empty()) return sameText(pin, kDefaultPin);
  const size_t first = stored.find(':');
  const size_t second = first == std::string::npos ? first : stored.find(':', first + 1);
  if (second == std::string::npos || stored.compare(0, first, kScheme) != 0) return false;
  // For "sha256:ab:cd" the colons are at 6 and 9, which gives the salt "ab" and leaves "cd" as the
  // digest.
  const std::string salt = stored.substr(first + 1, second - first - 1);
  const std::string digest = digestOf(salt, pin);
  // Without the first test a failed hash would match a stored text whose digest part is empty.
  return !digest.empty() && sameText(digest, stored.substr(second + 1));
}

bool Vimbal::setParentalPin(const std::string &oldPin, const std::string &newPin) {
  // The new PIN is checked first, so a malformed one costs no try. The old one goes through
  // checkParentalPin, so wrong guesses here count and wait too; that call takes the tries lock,
  // which must not be held already.
  if (!wellFormed(newPin) || !checkParentalPin(oldPin)) return false;
  unsigned char saltBytes[kSaltBytes];
  // Each change gets a fresh random salt. If none can be had, the stored PIN stays as it was.
  if (RAND_bytes(saltBytes, sizeof saltBytes) != 1) return false;
  const std::string salt = toHex(saltBytes, sizeof saltBytes);
  const std::string digest = digestOf(salt, newPin);
  if (digest.empty()) return false;
  return setSystemProperty(kPinProperty, std::string(kScheme) + ":" + salt + ":" + digest);
}
