/*
 * Resolves request paths to stored page files and expands them. lookup normalizes a path and tries
 * find with several suffixes before falling back to the page entry; decompress turns one found
 * asset into its bytes and checks the result against the recorded size.
 */
#include "webview/asset_set.h"

#include <brotli/decode.h>

namespace webview {

// Linear scan in table order; the first asset with an equal key wins, so a later duplicate key is
// never returned.
const Asset* AssetSet::find(std::string_view key) const {
  for (const Asset& asset : assets_) {
    if (asset.key == key) return &asset;
  }
  return nullptr;
}

const Asset* AssetSet::lookup(std::string_view path) const {
  std::string wanted(path);
  if (!wanted.empty() && wanted.back() == '/') wanted.pop_back();
  if (wanted.empty()) return find(kEntry);
  // A path without a leading slash gets one, so "about" is looked up as "/about".
  if (wanted.front() != '/') wanted.insert(wanted.begin(), '/');
  // Example: "/docs/" becomes "/docs", then "/docs", "/docs.html" and "/docs/index.html" are tried
  // in turn before the page entry.
  if (const Asset* hit = find(wanted)) return hit;
  if (const Asset* hit = find(wanted + ".html")) return hit;
  if (const Asset* hit = find(wanted + "/index.html")) return hit;
  return find(kEntry);
}

std::expected<std::vector<std::uint8_t>, std::string> decompress(const Asset& asset) {
  // The buffer is sized to the recorded size, so the decoder can write at most asset.size bytes
  // and reports how many it wrote in decoded_size.
  std::vector<std::uint8_t> out(asset.size);
  std::size_t decoded_size = out.size();
  BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded_size, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::unexpected("asset " + std::string(asset.key) + " is not valid Brotli data");
  }
  // Output shorter than recorded is refused as well.
  if (decoded_size != asset.size) {
    return std::unexpected("asset " + std::string(asset.key) + " decompressed to " +
                           std::to_string(decoded_size) + " bytes, expected " +
                           std::to_string(asset.size));
  }
  return out;
}

}  // namespace webview
