#include "vimbal/string_utils.h"

#include <cstdio>

namespace {
// The longest text stringf returns.
const size_t kMaxText = 4095;
}  // namespace

// One pass into a small stack buffer; a longer text is formatted once more
// straight into the result. Each pass works on its own copy of the
// arguments.
std::string vstringf(const char *format, va_list arguments) {
  if (format == nullptr) return std::string();
  char small[128];
  va_list attempt;
  va_copy(attempt, arguments);
  const int length = std::vsnprintf(small, sizeof small, format, attempt);
  va_end(attempt);
  if (length < 0) return std::string();
  if (static_cast<size_t>(length) < sizeof small) return std::string(small, static_cast<size_t>(length));

  const size_t kept = static_cast<size_t>(length) < kMaxText ? static_cast<size_t>(length) : kMaxText;
  std::string text(kept, '\0');
  va_copy(attempt, arguments);
  std::vsnprintf(&text[0], kept + 1, format, attempt);
  va_end(attempt);
  return text;
}

std::string stringf(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = vstringf(format, arguments);
  va_end(arguments);
  return text;
}

void tokenize(std::string text, std::vector<std::string> *tokens, std::string delimiters) {
  if (tokens == nullptr) return;
  size_t start = text.find_first_not_of(delimiters);
  while (start != std::string::npos) {
    const size_t end = text.find_first_of(delimiters, start);
    tokens->push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = text.find_first_not_of(delimiters, end);
  }
}
