#include "webview/path_resolver.h"

#include "os/local_data_dir.h"

namespace webview {

std::expected<std::filesystem::path, std::string> app_local_data_dir(std::string_view identifier) {
  auto base = os::local_data_dir();
  if (!base) return std::unexpected(std::string("unknown path"));
  return *base / std::string(identifier);
}

}  // namespace webview
