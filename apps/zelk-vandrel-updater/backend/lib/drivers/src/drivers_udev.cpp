/*
 * The Linux side of the driver layer. system_driver_setup names udev's rules folders, the user's
 * local data folder and pkexec. drivers_installed lists each folder in turn and compares every
 * entry's name with the rules file name in lower case.
 */
#include <algorithm>
#include <string>
#include <system_error>

#include "os/local_data_dir.h"
#include "updater/drivers.h"

namespace updater {

namespace {

// Only A to Z are lowered and every other byte passes unchanged, so "60-PLOVY.RULES" becomes
// "60-plovy.rules".
std::string ascii_lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return s;
}

// A folder that does not exist, or a path running through a file (ENOTDIR), is skipped instead of
// being treated as an error.
bool is_missing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

}  // namespace

DriverSetup system_driver_setup() {
  return DriverSetup{
      .rules_dirs = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                     "/lib/udev/rules.d"},
      .local_data_dir = os::local_data_dir(),
      .elevation_program = "pkexec",
  };
}

std::expected<bool, os::IoError> drivers_installed(const DriverSetup& setup) {
  const std::string wanted{kDriverRulesFile};
  std::optional<os::IoError> failure;
  for (const auto& dir : setup.rules_dirs) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    // increment(ec) ends the loop when listing fails partway through.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ascii_lower(it->path().filename().string()) == wanted) return true;
    }
    // Only the first real error is kept. It is returned only if no folder held the file, because a
    // match returns true at once.
    if (ec && !is_missing(ec) && !failure) failure = os::IoError::from_os(ec.value());
  }
  if (failure) return std::unexpected(*failure);
  return false;
}

}  // namespace updater
