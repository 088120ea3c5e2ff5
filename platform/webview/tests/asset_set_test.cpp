/*
 * Tests AssetSet lookup and decompress over four Brotli-compressed pages. Each Asset carries its
 * path key, its compressed bytes and the uncompressed size that decompress must reproduce exactly.
 */
#include "webview/asset_set.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> brotli(const std::string& text) {
  // The encoder lowers size to the real compressed length, which the resize keeps.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

class AssetSetTest : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> entry_ = brotli("<!doctype html>");
  std::vector<std::uint8_t> script_ = brotli("console.log(1)");
  std::vector<std::uint8_t> about_ = brotli("about");
  std::vector<std::uint8_t> docs_ = brotli("docs");
  // The sizes are the plain text lengths: "<!doctype html>" has 15 characters and "console.log(1)"
  // has 14.
  std::vector<webview::Asset> assets_{
      {"/index.html", entry_, 15},
      {"/assets/index-x.js", script_, 14},
      {"/about.html", about_, 5},
      {"/docs/index.html", docs_, 4},
  };
  webview::AssetSet set_{assets_, "'sha256-x'"};
};

TEST_F(AssetSetTest, LookupRules) {
  struct Case {
    const char* path;
    const char* key;
  };
  // Empty and "/" give the entry page; a trailing slash is dropped and a missing leading slash
  // added; "/about" finds ".html" and "/docs" finds "/docs/index.html"; anything unknown falls
  // back to "/index.html".
  for (const Case& c :
       {Case{"", "/index.html"}, Case{"/", "/index.html"}, Case{"/index.html", "/index.html"},
        Case{"/assets/index-x.js", "/assets/index-x.js"},
        Case{"/assets/index-x.js/", "/assets/index-x.js"},
        Case{"assets/index-x.js", "/assets/index-x.js"}, Case{"/about", "/about.html"},
        Case{"/docs", "/docs/index.html"}, Case{"/docs/", "/docs/index.html"},
        Case{"/assets/missing.png", "/index.html"}, Case{"/nothing/here", "/index.html"}}) {
    const webview::Asset* asset = set_.lookup(c.path);
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_EQ(asset->key, c.key) << c.path;
  }
}

TEST_F(AssetSetTest, DecompressesToTheStoredSize) {
  auto bytes = webview::decompress(*set_.find("/assets/index-x.js"));
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "console.log(1)");
}

TEST_F(AssetSetTest, RefusesASizeThatDoesNotMatch) {
  // 16 and 3 miss the real 15 bytes in both directions, and junk bytes are not a Brotli stream at
  // all.
  webview::Asset wrong{"/index.html", entry_, 16};
  EXPECT_FALSE(webview::decompress(wrong).has_value());
  webview::Asset shorter{"/index.html", entry_, 3};
  EXPECT_FALSE(webview::decompress(shorter).has_value());
  std::vector<std::uint8_t> junk{1, 2, 3, 4};
  webview::Asset not_brotli{"/index.html", junk, 4};
  EXPECT_FALSE(webview::decompress(not_brotli).has_value());
}

// Without "/index.html" there is no fallback, so even "/" finds nothing.
TEST(AssetSet, WithoutEntryUnknownPathsFindNothing) {
  webview::AssetSet empty({}, "");
  EXPECT_EQ(empty.lookup("/"), nullptr);
  EXPECT_EQ(empty.lookup("/x"), nullptr);
}

}  // namespace
