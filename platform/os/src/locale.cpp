/*
 * Turns the POSIX locale environment into a name such as "en-US". user_locale_name takes the first
 * of LC_ALL, LC_MESSAGES and LANG that is set and not empty, and passes it through
 * locale_name_from_posix. That variable alone decides, so a value that names no language is an
 * error rather than a reason to try the next one.
 */
#include "os/locale.h"

#include <algorithm>
#include <cstdlib>

#include "text/debug_format.h"

namespace os {
namespace {

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_alnum(char c) {
  return is_ascii_alpha(c) || (c >= '0' && c <= '9');
}

}  // namespace

std::optional<std::string> locale_name_from_posix(std::string_view value) {
  // language[_territory][.codeset][@modifier]: only language and territory make the name.
  value = value.substr(0, value.find_first_of(".@"));
  // For example, "de_AT.UTF-8@euro" is cut to "de_AT", giving language "de" and region "AT", so
  // the result is "de-AT".
  const auto separator = value.find('_');
  const std::string_view language = value.substr(0, separator);
  const std::string_view region =
      separator == std::string_view::npos ? std::string_view{} : value.substr(separator + 1);

  // ISO 639 codes have two or three letters, so "C" and "POSIX" fall out here too.
  if (language.size() < 2 || language.size() > 3 ||
      !std::ranges::all_of(language, is_ascii_alpha)) {
    return std::nullopt;
  }
  if (separator == std::string_view::npos) return std::string(language);
  // The region may hold digits too, so "es_419" gives "es-419"; a bare "en_" leaves an empty
  // region and fails.
  if (region.size() < 2 || region.size() > 3 || !std::ranges::all_of(region, is_ascii_alnum)) {
    return std::nullopt;
  }
  return std::string(language) + "-" + std::string(region);
}

std::expected<std::string, IoError> user_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    if (auto name = locale_name_from_posix(value)) return *std::move(name);
    return std::unexpected(IoError::custom(
        IoErrorKind::NotFound,
        std::string(variable) + " is " + text::debug_quoted(value) + ", which names no language"));
  }
  return std::unexpected(
      IoError::custom(IoErrorKind::NotFound, "no locale set in LC_ALL, LC_MESSAGES or LANG"));
}

}  // namespace os
