#pragma once

// UTF-8 checks and encoding, shared by every reader of outside text (JSON documents, file paths,
// USB string descriptors).

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Length of the well-formed UTF-8 sequence at the start of `bytes` (1 to 4), or 0 when it is
// not one: truncated, overlong, a surrogate, or above U+10FFFF.
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view bytes);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Appends `code` (a Unicode scalar value, at most U+10FFFF) in UTF-8.
void append_utf8(std::string& out, char32_t code);

}  // namespace text
