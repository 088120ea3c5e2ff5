#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace webview {

// The user's local data folder: $XDG_DATA_HOME when it is set to an absolute path, else
// $HOME/.local/share. Fails with "unknown path" when neither can be found.
[[nodiscard]] std::expected<std::filesystem::path, std::string> local_data_dir();

// The application's local data folder: the user's local data folder joined with `identifier`.
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_local_data_dir(
    std::string_view identifier);

}  // namespace webview
