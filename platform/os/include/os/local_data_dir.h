#pragma once

#include <filesystem>
#include <optional>

namespace os {

// The user's local data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share
// ($HOME, or the password database's home folder). None when no home folder is known.
[[nodiscard]] std::optional<std::filesystem::path> local_data_dir();

}  // namespace os
