#pragma once

// Semantic versions (major.minor.patch with optional pre-release and build parts), as the
// application's version is given in its configuration.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace webview {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // after '-', empty when none
  std::string build;  // after '+', empty when none

  // The canonical text, e.g. "1.0.0" or "2.1.3-rc.1+abc".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses `text` strictly: three numbers without leading zeros, then optional "-pre" and "+build"
// of dot-separated [0-9A-Za-z-] identifiers. The error names what is wrong.
[[nodiscard]] std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace webview
