#pragma once

// What kind of file-system entry stands where a plain file belongs.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

namespace updater {

// "not a regular file (directory): \"/the/path\"": names the path in its quoted debug form.
[[nodiscard]] std::string not_regular_file_text(const std::filesystem::path& path, mode_t mode);

// Succeeds when nothing is at `path` or a plain file is (a link is not followed); else the
// failure's text, which names the path.
[[nodiscard]] std::expected<void, std::string> plain_file_or_absent(
    const std::filesystem::path& path);

}  // namespace updater
