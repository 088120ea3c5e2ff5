#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "os/io_error.h"

namespace os {

// The user's locale as a language-region name such as "it-IT" (or a bare language, "it").
// Read from the POSIX locale environment: the first non-empty of LC_ALL, LC_MESSAGES and LANG
// decides. Fails when none is set or the one that decides names no language ("C", "POSIX").
[[nodiscard]] std::expected<std::string, IoError> user_locale_name();

// "it_IT.UTF-8" -> "it-IT", "sr_RS@latin" -> "sr-RS", "it" -> "it"; nothing for "C", "POSIX" and
// values that are not a language with an optional region.
[[nodiscard]] std::optional<std::string> locale_name_from_posix(std::string_view value);

}  // namespace os
