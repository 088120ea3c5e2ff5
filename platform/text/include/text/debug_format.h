#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

// A text in its quoted debug form: between double quotes, with a backslash before `"` and `\`,
// and tab, carriage return, line feed, NUL and every other control character escaped.
[[nodiscard]] std::string debug_quoted(std::string_view value);

// "None", or "Some(" + the value's debug text + ")".
template <class T, class Format>
[[nodiscard]] std::string debug_option(const std::optional<T>& value, Format&& format) {
  if (!value) return "None";
  return "Some(" + format(*value) + ")";
}

[[nodiscard]] inline std::string debug_option(const std::optional<std::string>& value) {
  return debug_option(value, [](const std::string& s) { return debug_quoted(s); });
}

}  // namespace text
