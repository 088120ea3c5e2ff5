#pragma once

#include <string_view>

namespace webview {

// The shell plugin's built-in rule for what `open` may hand to the user's default handler:
// mailto:, tel:, http:// or https://, a word character, and at least one more character.
inline constexpr std::string_view kShellOpenPattern =
    R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

[[nodiscard]] bool shell_open_allowed(std::string_view target);

}  // namespace webview
