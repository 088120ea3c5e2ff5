/*
 * Builds error texts: each argument in turn replaces the next "{...}" field of the pattern, the
 * text between the braces goes to append as its spec, and whatever follows the last replaced field
 * is copied unchanged.
 */
#pragma once

// A small "{}" formatter for error texts (this tool chain's library has no std::format).
// Supports "{}" for texts, characters and integers, and "{:#0Nx}" for 0x-prefixed hex padded
// to N characters.

#include <string>
#include <string_view>
#include <type_traits>

namespace dfu {
namespace format_detail {

template <class T>
void append(std::string& out, std::string_view spec, const T& value) {
  using V = std::decay_t<T>;
  if constexpr (std::is_same_v<V, char>) {
    out += value;
  } else if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool>) {
    // The width counts the "0x" prefix: ":#010x" with 0x800 reads width 10, builds the digits
    // "800", pads them to eight as "00000800" and writes "0x00000800". Any other spec prints
    // decimal.
    if (spec.size() >= 4 && spec.starts_with(":#0") && spec.ends_with('x')) {
      int width = 0;
      for (char c : spec.substr(3, spec.size() - 4)) width = width * 10 + (c - '0');
      auto rest = static_cast<unsigned long long>(value);
      std::string digits;
      // A do-while, so that zero still yields the digit "0".
      do {
        digits.insert(digits.begin(), "0123456789abcdef"[rest & 0xf]);
        rest >>= 4;
      } while (rest != 0);
      if (static_cast<int>(digits.size()) < width - 2) {
        digits.insert(0, static_cast<std::size_t>(width - 2) - digits.size(), '0');
      }
      out += "0x";
      out += digits;
    } else if constexpr (std::is_signed_v<V>) {
      out += std::to_string(static_cast<long long>(value));
    } else {
      out += std::to_string(static_cast<unsigned long long>(value));
    }
  } else {
    out += std::string_view(value);
  }
}

}  // namespace format_detail

template <class... Args>
[[nodiscard]] std::string format(std::string_view pattern, const Args&... args) {
  std::string out;
  out.reserve(pattern.size() + 16 * sizeof...(Args));
  auto one = [&](const auto& value) {
    const auto open = pattern.find('{');
    const auto close = open == std::string_view::npos ? open : pattern.find('}', open);
    // With no complete field left in the pattern, this argument and every one after it add
    // nothing.
    if (close == std::string_view::npos) return;
    out += pattern.substr(0, open);
    format_detail::append(out, pattern.substr(open + 1, close - open - 1), value);
    pattern.remove_prefix(close + 1);
  };
  (one(args), ...);
  out += pattern;
  return out;
}

}  // namespace dfu
