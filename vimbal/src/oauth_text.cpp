/*
 * Plain string work on "name=value" parameters: they are escaped, split, ordered, put into a
 * header line and read back from an answer body. Nothing is kept between calls. A parameter is cut
 * at its first '=', so a value may itself contain that character. Both answer readers split the
 * body at "&" and return the values still percent-encoded.
 */
#include "oauth_text.h"

namespace vimbal_internal {

// Text that is already escaped gets escaped again: "a b" gives "a%20b", and that in turn gives
// "a%2520b".
std::string oauthUrlEscape(const std::string &text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      // c is unsigned, so both halves stay within 0 to 15; byte 0xC3 gives "%C3". A signed char
      // could make a negative index here.
      escaped += digits[c >> 4];
      escaped += digits[c & 15];
    }
  }
  return escaped;
}

std::vector<std::string> oauthSplit(const std::string &text, const std::string &delimiter) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  // An empty delimiter skips the loop, leaving the whole text as one piece. "a&&b&" gives "a", "",
  // "b" and "".
  for (size_t found; !delimiter.empty() && (found = text.find(delimiter, start)) != std::string::npos;
       start = found + delimiter.size())
    pieces.push_back(text.substr(start, found - start));
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string oauthParameterName(const std::string &parameter) {
  const size_t equals = parameter.find('=');
  return equals == std::string::npos ? parameter : parameter.substr(0, equals);
}

std::string oauthParameterValue(const std::string &parameter) {
  const size_t equals = parameter.find('=');
  return equals == std::string::npos ? parameter : parameter.substr(equals + 1);
}

// The name is copied unescaped: "a=b=c" becomes "a=b%3Dc".
std::string oauthEncodeParameter(const std::string &parameter) {
  const size_t equals = parameter.find('=');
  if (equals == std::string::npos) return oauthUrlEscape(parameter);
  return parameter.substr(0, equals + 1) + oauthUrlEscape(parameter.substr(equals + 1));
}

bool oauthParameterLess(const std::string &a, const std::string &b) {
  // std::string compares char_traits<char>, which orders bytes as unsigned.
  const std::string nameA = oauthParameterName(a), nameB = oauthParameterName(b);
  if (nameA != nameB) return nameA < nameB;
  const size_t equalsA = a.find('='), equalsB = b.find('=');
  // A missing '=' counts as an empty value here, unlike in oauthParameterValue, so "a" and "a="
  // rank as equal.
  const std::string valueA = equalsA == std::string::npos ? "" : a.substr(equalsA + 1);
  const std::string valueB = equalsB == std::string::npos ? "" : b.substr(equalsB + 1);
  return valueA < valueB;
}

std::string oauthAuthorizationHeader(const std::vector<std::string> &items) {
  std::string header = "Authorization: OAuth ";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) header += ", ";
    const size_t equals = items[i].find('=');
    if (equals == std::string::npos)
      header += "\"" + items[i] + "\"";
    else
      header += items[i].substr(0, equals + 1) + "\"" + items[i].substr(equals + 1) + "\"";
  }
  return header;
}

bool oauthReadTokenAnswer(const std::string &body, std::string *token, std::string *secret) {
  // The '=' in the prefix keeps "oauth_token=" from matching a piece that starts with
  // "oauth_token_secret=".
  static const std::string tokenPrefix = "oauth_token=", secretPrefix = "oauth_token_secret=";
  bool sawToken = false, sawSecret = false;
  for (const std::string &piece : oauthSplit(body, "&")) {
    if (piece.compare(0, tokenPrefix.size(), tokenPrefix) == 0) {
      *token = piece.substr(tokenPrefix.size());
      sawToken = true;
    } else if (piece.compare(0, secretPrefix.size(), secretPrefix) == 0) {
      *secret = piece.substr(secretPrefix.size());
      sawSecret = true;
    }
  }
  // An empty value counts as seen. With only one of the two present the result is false, yet that
  // one's output has already been overwritten.
  return sawToken && sawSecret;
}

bool oauth2ReadTokenAnswer(const std::string &body, std::string *token) {
  static const std::string prefix = "access_token=";
  bool saw = false;
  for (const std::string &piece : oauthSplit(body, "&")) {
    if (piece.compare(0, prefix.size(), prefix) == 0) {
      *token = piece.substr(prefix.size());
      saw = true;
    }
  }
  return saw;
}

}  // namespace vimbal_internal
