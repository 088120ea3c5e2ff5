#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "updater/app_error.h"

namespace updater {

// Hashes the file with SHA-256 in 8 KiB blocks and compares the 64 lower-case hexadecimal
// digits with `expected_hash` byte for byte: no trimming, no case folding. Every failure is
// InvalidHash: the system error's text, or "computed hash does not match the expected one".
[[nodiscard]] std::expected<void, AppError> verify_file_hash(const std::filesystem::path& file,
                                                             std::string_view expected_hash);

// The whole content of the file, read once and checked as verify_file_hash checks it: the bytes
// answered are the bytes whose hash matched, whatever the file holds afterwards. Nothing when no
// plain file is at the path (none, a link, a folder, a pipe...). A file longer than `limit` bytes
// never matches; it is read only one byte past the limit.
[[nodiscard]] std::expected<std::optional<std::vector<std::uint8_t>>, AppError> read_verified_file(
    const std::filesystem::path& file, std::string_view expected_hash, std::size_t limit);

}  // namespace updater
