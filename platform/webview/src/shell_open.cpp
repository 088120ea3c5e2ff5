/*
 * Accepts a target when kShellOpenPattern matches anywhere in it, since regex_search needs no full
 * match.
 */
#include "webview/shell_open.h"

#include <regex>
#include <string>

namespace webview {

bool shell_open_allowed(std::string_view target) {
  static const std::regex pattern(std::string(kShellOpenPattern), std::regex::ECMAScript);
  return std::regex_search(target.begin(), target.end(), pattern);
}

}  // namespace webview
