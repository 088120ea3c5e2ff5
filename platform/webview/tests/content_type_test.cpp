/*
 * Checks that content_type_for picks a MIME type from the key's extension, giving
 * "application/octet-stream" when the extension is missing or unknown.
 */
#include "webview/content_type.h"

#include <gtest/gtest.h>

namespace {

TEST(ContentType, ByExtension) {
  struct Case {
    const char* key;
    const char* type;
  };
  // "/assets.d/file" shows that a dot in a directory name is not taken as an extension.
  for (const Case& c :
       {Case{"/index.html", "text/html"}, Case{"/assets/index-B1TU-7HB.js", "text/javascript"},
        Case{"/assets/index-C05aSYy4.css", "text/css"},
        Case{"/assets/RethinkSans-Variable-BTxd3pmE.woff2", "font/woff2"},
        Case{"/assets/logo.svg", "image/svg+xml"}, Case{"/assets/banner.webp", "image/webp"},
        Case{"/assets/noextension", "application/octet-stream"},
        Case{"/assets.d/file", "application/octet-stream"}}) {
    EXPECT_EQ(webview::content_type_for(c.key), c.type) << c.key;
  }
}

}  // namespace
