#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace webview {

// The application's local data folder: the user's local data folder (os::local_data_dir, the XDG
// rules) joined with `identifier`. Fails with "unknown path" when the user's folder is not known.
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_local_data_dir(
    std::string_view identifier);

// The folder inside the application's local data folder where the web engine keeps its own data
// (storage, caches), so that its files and the application's never meet.
inline constexpr std::string_view kWebEngineDataFolder = "webview";

}  // namespace webview
