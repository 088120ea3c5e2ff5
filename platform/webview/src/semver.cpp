/*
 * Parses and prints semantic versions of the form major.minor.patch with optional "-pre" and
 * "+build" parts. parse_semver peels off build metadata at the first '+', then a pre-release at
 * the first '-' of what remains, and validates each with check_identifiers. It then reads three
 * dot-separated numbers with parse_number. text() rebuilds the string from the fields, omitting
 * empty pre or build parts.
 */
#include "webview/semver.h"

#include <charconv>

namespace webview {
namespace {

// ASCII letters, digits and hyphen only.
bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// An empty string passes, so callers reject emptiness themselves.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view part,
                                                       std::string_view what) {
  if (part.empty())
    return std::unexpected(std::string("empty ") + std::string(what) + " version number");
  if (!all_digits(part)) {
    return std::unexpected("unexpected character in " + std::string(what) + " version number");
  }
  // "0" is accepted, while "01" is rejected.
  if (part.size() > 1 && part[0] == '0') {
    return std::unexpected("invalid leading zero in " + std::string(what) + " version number");
  }
  std::uint64_t value = 0;
  // from_chars reports out of range past the u64 maximum, e.g. "18446744073709551616".
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc{} || end != part.data() + part.size()) {
    return std::unexpected("value of " + std::string(what) + " version number exceeds u64::MAX");
  }
  return value;
}

// Splits at each dot and checks every piece: "rc.1" passes, while "rc..1" or a trailing dot leaves
// an empty piece and fails.
std::expected<void, std::string> check_identifiers(std::string_view part, std::string_view what,
                                                   bool numeric_no_leading_zero) {
  if (part.empty()) return std::unexpected("empty identifier segment in " + std::string(what));
  std::size_t start = 0;
  while (true) {
    std::size_t dot = part.find('.', start);
    std::string_view id =
        part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
    if (id.empty()) return std::unexpected("empty identifier segment in " + std::string(what));
    for (char c : id) {
      if (!is_identifier_char(c)) {
        return std::unexpected("unexpected character in " + std::string(what));
      }
    }
    // Only all-digit pieces are held to this rule: "01" fails, "0a" passes; build metadata skips
    // it entirely.
    if (numeric_no_leading_zero && id.size() > 1 && id[0] == '0' && all_digits(id)) {
      return std::unexpected("invalid leading zero in " + std::string(what));
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

std::string SemVer::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("empty string, expected a semver version"));
  SemVer version;
  std::string_view rest = text;
  // Build is split off first because it may hold hyphens: "1.0.0-rc+b-1" gives build "b-1" and pre
  // "rc".
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto ok = check_identifiers(rest.substr(plus + 1), "build metadata", false);
    if (!ok) return std::unexpected(ok.error());
    version.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  // The first '-' starts the pre-release, so "1.0.0-x-y" gives pre "x-y".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto ok = check_identifiers(rest.substr(dash + 1), "pre-release version", true);
    if (!ok) return std::unexpected(ok.error());
    version.pre = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if (i < 2 && dot == std::string_view::npos) {
      return std::unexpected(std::string("unexpected end of input while parsing ") + names[i + 1] +
                             " version number");
    }
    if (i == 2 && dot != std::string_view::npos) {
      return std::unexpected(std::string("unexpected character '.' after patch version number"));
    }
    auto number = parse_number(rest.substr(0, dot), names[i]);
    if (!number) return std::unexpected(number.error());
    *fields[i] = *number;
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  return version;
}

}  // namespace webview
