#pragma once

// The page files a program carries inside itself, each stored Brotli-compressed under its path on
// the application's origin ("/index.html", "/assets/...").

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webview {

struct Asset {
  std::string_view key;                  // path on the application's origin, starting with '/'
  std::span<const std::uint8_t> brotli;  // stored form
  std::size_t size;                      // bytes after decompression
};

class AssetSet {
 public:
  // `assets` must outlive the set (the generated tables are static). `script_hash` is the
  // recorded hash source of the page script, "'sha256-<Base64>'".
  AssetSet(std::span<const Asset> assets, std::string_view script_hash)
      : assets_(assets), script_hash_(script_hash) {}

  // The asset answering a request for `path`: the key equal to the path without its trailing
  // slash (the empty path meaning the page entry), else the path with ".html", else the path with
  // "/index.html", else the page entry. Null only when the set holds no page entry.
  [[nodiscard]] const Asset* lookup(std::string_view path) const;

  // The asset stored exactly under `key`, or null.
  [[nodiscard]] const Asset* find(std::string_view key) const;

  [[nodiscard]] std::span<const Asset> assets() const { return assets_; }
  [[nodiscard]] std::string_view script_hash() const { return script_hash_; }

  static constexpr std::string_view kEntry = "/index.html";

 private:
  std::span<const Asset> assets_;
  std::string_view script_hash_;
};

// Decompresses one asset; fails when the stored bytes are not Brotli or do not give `size` bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> decompress(const Asset& asset);

}  // namespace webview
