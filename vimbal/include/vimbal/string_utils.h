// Text helpers of the catalogue.
#ifndef VIMBAL_STRING_UTILS_H
#define VIMBAL_STRING_UTILS_H

#include <cstdarg>
#include <string>
#include <vector>

#include "vimbal/vimbal_export.h"

// printf-style formatting into a string; a result longer than 4095
// characters is cut to its first 4095.
VIMBAL_API std::string stringf(const char *format, ...) __attribute__((format(printf, 1, 2)));
VIMBAL_API std::string vstringf(const char *format, va_list arguments)
    __attribute__((format(printf, 1, 0)));

// Appends to tokens the pieces of text between runs of delimiter
// characters; never an empty piece.
VIMBAL_API void tokenize(std::string text, std::vector<std::string> *tokens, std::string delimiters);

#endif
