#pragma once

#include <cstddef>
#include <string_view>

namespace records {

// Length of the well-formed UTF-8 sequence at the start of `bytes` (1 to 4), or 0 when it is
// not one: truncated, overlong, a surrogate, or above U+10FFFF.
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view bytes);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

}  // namespace records
