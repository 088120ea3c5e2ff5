#pragma once

// Whole files for tests. Every helper throws when the file system refuses, so a test never goes
// on with a file it did not get.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace testkit {

// Writes `content` as the whole of `file`, creating the folders above it.
void write_file(const std::filesystem::path& file, std::string_view content);
void write_file(const std::filesystem::path& file, std::span<const std::uint8_t> content);
// The same, then lets the owner run it (a script standing in for a program).
void write_executable(const std::filesystem::path& file, std::string_view content);

[[nodiscard]] std::string read_file(const std::filesystem::path& file);

// Lower-case hexadecimal SHA-256, computed independently of the code under test.
[[nodiscard]] std::string sha256_hex(std::string_view content);

// The names of the entries of `dir`, sorted, separated by spaces.
[[nodiscard]] std::string list_dir(const std::filesystem::path& dir);

}  // namespace testkit
