#pragma once

#include <string_view>

namespace webview {

// The MIME type an asset is served with, chosen by the extension of its key.
[[nodiscard]] std::string_view content_type_for(std::string_view key);

}  // namespace webview
