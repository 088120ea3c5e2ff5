#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace text {

// Two lower-case hexadecimal digits a byte, in order: {0x0f, 0xa0} -> "0fa0".
[[nodiscard]] std::string lower_hex(std::span<const std::uint8_t> bytes);

}  // namespace text
