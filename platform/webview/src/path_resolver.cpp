#include "webview/path_resolver.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace webview {
namespace {

std::string home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  // No usable HOME: ask the password database, as a login shell would have.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  return {};
}

}  // namespace

std::expected<std::filesystem::path, std::string> local_data_dir() {
  // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  std::string home = home_dir();
  if (home.empty()) return std::unexpected(std::string("unknown path"));
  return std::filesystem::path(home) / ".local" / "share";
}

std::expected<std::filesystem::path, std::string> app_local_data_dir(std::string_view identifier) {
  auto base = local_data_dir();
  if (!base) return std::unexpected(base.error());
  return *base / std::string(identifier);
}

}  // namespace webview
