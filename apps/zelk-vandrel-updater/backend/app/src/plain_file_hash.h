#pragma once

// The hash check of a file of our own making, which must stand at its own name.

#include <expected>
#include <filesystem>
#include <string_view>

#include "updater/app_error.h"

namespace updater {

// As verify_file_hash, but a link at `file` is never followed: it fails as a file that is not a
// plain file, "not a regular file (symbolic link): {the path}".
[[nodiscard]] std::expected<void, AppError> verify_plain_file_hash(
    const std::filesystem::path& file, std::string_view expected_hash);

}  // namespace updater
