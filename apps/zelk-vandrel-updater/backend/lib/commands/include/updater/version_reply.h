#pragma once

// The six-byte version reply a running controller sends on its serial port: the header 8A 55,
// then the four version components, last one first.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace updater {

using VersionReply = std::array<std::uint8_t, 6>;

inline constexpr std::array<std::uint8_t, 2> kVersionReplyHeader{0x8A, 0x55};

[[nodiscard]] bool has_version_header(const VersionReply& reply);

// "1.2.3.4" for 8A 55 04 03 02 01.
[[nodiscard]] std::string version_text(const VersionReply& reply);

// "[8a, 55, 4, 3, 2, 1]": lower-case hexadecimal without prefix or leading zeros.
[[nodiscard]] std::string hex_list(std::span<const std::uint8_t> bytes);

// "[138, 85]"
[[nodiscard]] std::string decimal_list(std::span<const std::uint8_t> bytes);

}  // namespace updater
