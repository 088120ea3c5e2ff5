/*
 * Maps an asset key to a MIME type by its final extension, using a fixed table with a generic
 * binary fallback.
 */
#include "webview/content_type.h"

#include <array>
#include <utility>

namespace webview {

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/vnd.microsoft.icon"},
      {".wasm", "application/wasm"},
  }};
  // Only the last path segment is searched for a dot, so "/v1.2/app" has no extension and gets the
  // fallback instead of the extension ".2/app".
  std::size_t slash = key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot);
    // Matching is exact and case-sensitive: "/a.HTML" matches nothing, and "/a.tar.gz" is judged
    // only by ".gz", which is not listed.
    for (const auto& [suffix, type] : kTypes) {
      if (ext == suffix) return type;
    }
  }
  // Keys without a dot, or with an unlisted extension, are served as opaque bytes.
  return "application/octet-stream";
}

}  // namespace webview
