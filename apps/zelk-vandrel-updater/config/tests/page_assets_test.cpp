// The embedded page as the program carries it: stored Brotli-compressed, found by the web view's
// request paths, complete, served with the right types, and its script's recorded hash.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <webview/content_type.h>

#include <regex>
#include <set>
#include <string>

#include "updater/app_context.h"

namespace {

// Looks up the exact key and decompresses it. A missing key or a failed decompression records a
// non-fatal failure and gives an empty text, so later checks fail instead of crashing.
std::string text_of(const webview::AssetSet& set, std::string_view key) {
  const webview::Asset* asset = set.find(key);
  EXPECT_NE(asset, nullptr) << key;
  if (asset == nullptr) return {};
  auto bytes = webview::decompress(*asset);
  EXPECT_TRUE(bytes.has_value()) << key;
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Collects the first capture group of every match, without duplicates.
std::set<std::string> matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    out.insert((*it)[1].str());
  }
  return out;
}

// Formats a digest as a content-security-policy source. SHA-256 gives 32 bytes, which
// base64-encode to 44 characters ending in one '='. With the 'sha256- prefix and the closing
// quote, the result is 53 characters long. The 64-byte buffer holds those 44 characters plus the
// terminating zero that EVP_EncodeBlock writes.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

// Members initialise in declaration order: first the set, then the entry page read from it, then
// the script and style paths found in that page. A path that is not found stays empty.
class PageAssets : public ::testing::Test {
 protected:
  webview::AssetSet set_ = updater::page_assets();
  std::string entry_ = text_of(set_, "/index.html");
  std::string script_key_ = [this] {
    std::smatch m;
    // The attributes must appear in exactly this order and quoting; any other form leaves the key
    // empty.
    std::regex_search(entry_, m,
                      std::regex(R"re(<script type="module" crossorigin src="([^"]+)")re"));
    return m.empty() ? std::string() : m[1].str();
  }();
  std::string style_key_ = [this] {
    std::smatch m;
    std::regex_search(entry_, m,
                      std::regex(R"re(<link rel="stylesheet" crossorigin href="([^"]+)")re"));
    return m.empty() ? std::string() : m[1].str();
  }();
};

TEST_F(PageAssets, EveryKeyDecompressesToItsStoredSize) {
  ASSERT_FALSE(set_.assets().empty());
  for (const webview::Asset& asset : set_.assets()) {
    EXPECT_TRUE(asset.key.starts_with("/")) << asset.key;
    auto bytes = webview::decompress(asset);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    // The stored size is the uncompressed length.
    EXPECT_EQ(bytes->size(), asset.size) << asset.key;
  }
}

TEST_F(PageAssets, RootEmptyAndUnknownPathsGiveTheEntry) {
  // Expects the root, the empty path and any path not in the set to fall back to the entry page. A
  // key that is in the set must be found as itself.
  for (const char* path :
       {"/", "", "/index.html", "/assets/not-in-the-set.png", "/settings", "/assets/", "/a/b/c"}) {
    const webview::Asset* asset = set_.lookup(path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->key, "/index.html") << path;
  }
  ASSERT_FALSE(script_key_.empty());
  EXPECT_EQ(set_.lookup(script_key_)->key, script_key_);
}

TEST_F(PageAssets, EntryIsThePageDocument) {
  EXPECT_TRUE(entry_.starts_with("<!doctype html>") || entry_.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(entry_.find(R"(<html lang="en">)"), std::string::npos);
  EXPECT_NE(entry_.find(R"(<meta charset="utf-8")"), std::string::npos);
  EXPECT_NE(entry_.find(R"(<meta name="viewport" content="width=device-width, initial-scale=1")"),
            std::string::npos);
  EXPECT_NE(entry_.find(R"(<meta name="theme-color" content="#000000")"), std::string::npos);
  EXPECT_NE(entry_.find("<title>ZELK VANDREL Updater</title>"), std::string::npos);
  EXPECT_NE(entry_.find(R"(<body id="root"></body>)"), std::string::npos);
  ASSERT_FALSE(script_key_.empty()) << "no module script with crossorigin";
  ASSERT_FALSE(style_key_.empty()) << "no style sheet with crossorigin";
  EXPECT_LT(entry_.find(script_key_), entry_.find(style_key_)) << "script comes before the style";
  // The name must be index-, then eight letters, digits, '_' or '-', then the extension.
  EXPECT_TRUE(std::regex_match(script_key_, std::regex(R"(/assets/index-[A-Za-z0-9_-]{8}\.js)")));
  EXPECT_TRUE(std::regex_match(style_key_, std::regex(R"(/assets/index-[A-Za-z0-9_-]{8}\.css)")));
}

TEST_F(PageAssets, EveryFileTheAssetsNameIsInTheSet) {
  // Gathers root-relative paths from the entry's src and href attributes, from url() references in
  // the style sheet and from quoted /assets/ strings in the script. Relative and full-URL
  // references are not matched.
  std::set<std::string> named = matches(entry_, std::regex(R"re((?:src|href)="(/[^"]+)")re"));
  const std::string style = text_of(set_, style_key_);
  for (const auto& path : matches(style, std::regex(R"re(url\(\s*["']?(/[^"')]+))re"))) {
    named.insert(path);
  }
  const std::string script = text_of(set_, script_key_);
  for (const auto& path : matches(script, std::regex(R"re(["'`](/assets/[^"'`]+))re"))) {
    named.insert(path);
  }
  EXPECT_TRUE(named.contains(script_key_));
  EXPECT_TRUE(named.contains(style_key_));
  for (const std::string& path : named) {
    EXPECT_NE(set_.find(path), nullptr) << path << " is named but not in the set";
  }
}

TEST_F(PageAssets, ContentTypesByKind) {
  for (const webview::Asset& asset : set_.assets()) {
    std::string_view type = webview::content_type_for(asset.key);
    struct Kind {
      const char* suffix;
      const char* type;
    };
    for (const Kind& kind : {Kind{".html", "text/html"}, Kind{".js", "text/javascript"},
                             Kind{".css", "text/css"}, Kind{".woff2", "font/woff2"},
                             Kind{".svg", "image/svg+xml"}, Kind{".webp", "image/webp"}}) {
      // Suffixes outside this table are only required not to fall back to
      // application/octet-stream.
      if (asset.key.ends_with(kind.suffix)) {
        EXPECT_EQ(type, kind.type) << asset.key;
      }
    }
    EXPECT_NE(type, "application/octet-stream") << asset.key;
  }
}

TEST_F(PageAssets, RecordsTheHashOfThePageScript) {
  std::string_view hash = set_.script_hash();
  EXPECT_EQ(hash.size(), 53u);
  EXPECT_TRUE(std::regex_match(std::string(hash), std::regex(R"('sha256-[A-Za-z0-9+/]{43}=')")));
  // The recorded value is compared with a hash computed here from the decompressed script, so it
  // must match the bytes actually shipped.
  EXPECT_EQ(hash, sha256_source(text_of(set_, script_key_)));
}

}  // namespace
