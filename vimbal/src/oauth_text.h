// Text handling shared by the OAuth clients: percent-encoding, parameter
// lists, the Authorization header and the token answers of a provider.
#ifndef VIMBAL_SRC_OAUTH_TEXT_H
#define VIMBAL_SRC_OAUTH_TEXT_H

#include <string>
#include <vector>

namespace vimbal_internal {

// RFC 3986 percent-encoding, byte by byte, upper-case digits.
std::string oauthUrlEscape(const std::string &text);
// Pieces between the delimiters, empty ones included; "" gives none.
std::vector<std::string> oauthSplit(const std::string &text, const std::string &delimiter);
// Text before the first '=' (all of it without one) and after it.
std::string oauthParameterName(const std::string &parameter);
std::string oauthParameterValue(const std::string &parameter);
// "name=" + escaped value; a parameter without '=' is all value.
std::string oauthEncodeParameter(const std::string &parameter);
// Byte-wise by name, then by value.
bool oauthParameterLess(const std::string &a, const std::string &b);
// "Authorization: OAuth " and name="value" items joined by ", ".
std::string oauthAuthorizationHeader(const std::vector<std::string> &items);
// Reads "oauth_token" and "oauth_token_secret"; true when both occurred.
// Values are taken as sent; a later piece wins.
bool oauthReadTokenAnswer(const std::string &body, std::string *token, std::string *secret);
// Reads "access_token"; true when it occurred. A later piece wins.
bool oauth2ReadTokenAnswer(const std::string &body, std::string *token);

}  // namespace vimbal_internal

#endif
