/*
 * Resolves the app's local data directory, turning a failed lookup into a FirmwareLoadError
 * carrying the lookup's own text.
 */
#include "updater/app/data_dir.h"

namespace updater {

std::expected<std::filesystem::path, AppError> metadata_dir(const webview::AppHandle& app) {
  auto dir = app.app_local_data_dir();
  if (!dir) {
    return std::unexpected(AppError::with_message(
        AppErrorKind::FirmwareLoadError, "could not access data directory: " + dir.error()));
  }
  return std::move(*dir);
}

}  // namespace updater
