#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "updater/app_error.h"

namespace updater {

// Hashes the file with SHA-256 in 8 KiB blocks and compares the 64 lower-case hexadecimal
// digits with `expected_hash` byte for byte: no trimming, no case folding. Every failure is
// InvalidHash: the system error's text, or "computed hash does not match the expected one".
[[nodiscard]] std::expected<void, AppError> verify_file_hash(const std::filesystem::path& file,
                                                             std::string_view expected_hash);

}  // namespace updater
