#include "updater/firmware.h"

#include <string>
#include <string_view>
#include <system_error>

#include "text/debug_format.h"
#include "zelk_serial/identity.h"
#include "zelk_serial/upload.h"

namespace updater {

AppError image_not_found(std::string_view image, const std::filesystem::path& path) {
  return AppError::with_message(
      AppErrorKind::FirmwareBinaryNotFound,
      std::string(image) + " not found at path: " + text::debug_quoted(path.string()));
}

namespace {

asio::awaitable<std::expected<void, AppError>> flash_file(std::filesystem::path path,
                                                          std::string_view what,
                                                          std::optional<zelk::UsbPortPath> board) {
  // A presence check only: anything whose metadata can be read passes, a folder too.
  std::error_code ec;
  [[maybe_unused]] const auto status = std::filesystem::status(path, ec);
  if (ec) {
    co_return std::unexpected(image_not_found(what, path));
  }
  auto uploaded = co_await zelk::upload_firmware_to(path, kFlashAddress, zelk::kLoaderVendorId,
                                                    zelk::kBootLoaderPid, std::move(board));
  if (!uploaded) {
    co_return std::unexpected(
        AppError::from_serial(AppErrorKind::FirmwareFlashError, std::move(uploaded.error())));
  }
  co_return std::expected<void, AppError>{};
}

}  // namespace

asio::awaitable<std::expected<void, AppError>> flash_setup_file(
    std::filesystem::path path, std::optional<zelk::UsbPortPath> board) {
  co_return co_await flash_file(std::move(path), "setup", std::move(board));
}

asio::awaitable<std::expected<void, AppError>> flash_runtime_file(
    std::filesystem::path path, std::optional<zelk::UsbPortPath> board) {
  co_return co_await flash_file(std::move(path), "runtime", std::move(board));
}

}  // namespace updater
