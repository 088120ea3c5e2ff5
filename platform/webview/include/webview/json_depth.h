#pragma once

#include <cstddef>
#include <string_view>

namespace webview {

// The deepest nesting of arrays and objects in the JSON text `text` (0 for a scalar), counted in
// one pass without recursion. Stops at the first level past `limit` and answers `limit` + 1.
[[nodiscard]] std::size_t json_depth(std::string_view text, std::size_t limit);

}  // namespace webview
