/*
 * Checks both text forms of an IoError: one built from errno shows its system message and code,
 * while a custom one keeps its text and, in the debug form, quotes it again.
 */
#include "os/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(IoError, OsErrorTextAndDebugForm) {
  const auto e = os::IoError::from_os(ENOENT);
  EXPECT_EQ(e.kind(), os::IoErrorKind::NotFound);
  EXPECT_EQ(e.text(), "No such file or directory (os error 2)");
  EXPECT_EQ(e.debug(), R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
}

TEST(IoError, CustomErrorQuotesItsTextOnceMore) {
  const auto e = os::IoError::custom(os::IoErrorKind::NotFound,
                                     R"(drivers directory not found at path: "/x/drivers")");
  EXPECT_EQ(e.text(), R"(drivers directory not found at path: "/x/drivers")");
  // Quoting the custom text a second time puts a backslash before each of its own quotes.
  EXPECT_EQ(
      e.debug(),
      R"(Custom { kind: NotFound, error: "drivers directory not found at path: \"/x/drivers\"" })");
}

}  // namespace
