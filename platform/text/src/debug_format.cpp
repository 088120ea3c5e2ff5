/*
 * Builds the quoted debug form of a text, byte by byte.
 */
#include "text/debug_format.h"

#include <cstdio>

namespace text {

std::string debug_quoted(std::string_view value) {
  std::string out;
  // The reserve covers the two quotes; escapes may grow the string further.
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (char c : value) {
    // Unsigned, so bytes of 0x80 and above pass through unchanged and UTF-8 sequences stay whole.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", byte);
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace text
