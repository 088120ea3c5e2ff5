/*
 * Formats an Error: text() appends " at line L column C" only when line is nonzero, while debug()
 * always shows message, line and column.
 */
#include "json/error.h"

#include "text/debug_format.h"

namespace records {

std::string Error::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string Error::debug() const {
  return "Error(" + text::debug_quoted(message) + ", line: " + std::to_string(line) +
         ", column: " + std::to_string(column) + ")";
}

}  // namespace records
