#pragma once

#include <expected>
#include <filesystem>

#include "updater/app_error.h"
#include "webview/ipc.h"

namespace updater {

// The application's data directory, resolved anew on every call; whether it exists is not
// looked at. Fails with FirmwareLoadError "could not access data directory: {resolver's text}".
[[nodiscard]] std::expected<std::filesystem::path, AppError> metadata_dir(
    const webview::AppHandle& app);

}  // namespace updater
