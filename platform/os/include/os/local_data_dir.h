#pragma once

#include <filesystem>
#include <optional>

namespace os {

// The user's local data folder, by the XDG base-directory rules: $XDG_DATA_HOME, else
// ~/.local/share with the home folder from $HOME, else from the password database. Relative
// values count as unset. None when no absolute home folder is known. Read anew on every call.
[[nodiscard]] std::optional<std::filesystem::path> local_data_dir();

}  // namespace os
