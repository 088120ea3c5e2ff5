#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "os/local_data_dir.h"

namespace os {

namespace {

// The base-directory rules take only absolute paths; a relative value is ignored as if unset.
std::optional<std::filesystem::path> absolute_or_none(const char* value) {
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_or_none(std::getenv("HOME"))) return home;
  // No usable HOME: ask the password database, as a login shell would have.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return absolute_or_none(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> local_data_dir() {
  if (auto xdg = absolute_or_none(std::getenv("XDG_DATA_HOME"))) return xdg;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

}  // namespace os
