/*
 * Flashes controller firmware through the serial library's uploader. flash_setup_file and
 * flash_runtime_file check that a path can be read and pass it to the file upload.
 * read_listed_image reads an image checked against its expected hash under a size cap, and
 * flash_image uploads bytes already in memory. Every upload targets kFlashAddress on the boot
 * loader's vendor and product ids, optionally on a given board, and any upload failure becomes a
 * FirmwareFlashError.
 */
#include "updater/firmware.h"

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "text/debug_format.h"
#include "updater/app/file_hash.h"
#include "updater/app/metadata_fetch.h"
#include "zelk_serial/identity.h"
#include "zelk_serial/upload.h"

namespace updater {

// Shared by the file flashes and by read_listed_image, so a missing setup, runtime or listed image
// gets one message shape: the image word, " not found at path: ", then the quoted path.
AppError image_not_found(std::string_view image, const std::filesystem::path& path) {
  return AppError::with_message(
      AppErrorKind::FirmwareBinaryNotFound,
      std::string(image) + " not found at path: " + text::debug_quoted(path.string()));
}

namespace {

AppError flash_error(zelk::SerialError cause) {
  return AppError::from_serial(AppErrorKind::FirmwareFlashError, std::move(cause));
}

asio::awaitable<std::expected<void, AppError>> flash_file(std::filesystem::path path,
                                                          std::string_view what,
                                                          std::optional<zelk::UsbPortPath> board) {
  // A presence check only: anything whose metadata can be read passes, a folder too.
  std::error_code ec;
  // Only ec matters: the non-throwing status sets it when the path's attributes cannot be
  // determined, a missing file included, and the returned status is discarded.
  [[maybe_unused]] const auto status = std::filesystem::status(path, ec);
  if (ec) {
    co_return std::unexpected(image_not_found(what, path));
  }
  auto uploaded = co_await zelk::upload_firmware_to(path, kFlashAddress, zelk::kLoaderVendorId,
                                                    zelk::kBootLoaderPid, std::move(board));
  if (!uploaded) co_return std::unexpected(flash_error(std::move(uploaded.error())));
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

std::expected<std::vector<std::uint8_t>, AppError> read_listed_image(
    std::string_view image, const std::filesystem::path& path, std::string_view hash) {
  // No image is larger than a download may be.
  auto read = read_verified_file(path, hash, kImageBodyLimit);
  if (!read) return std::unexpected(std::move(read.error()));
  // An empty inner value means no file stood at the path; read and hash failures already arrive as
  // the outer error and pass through unchanged.
  if (!*read) return std::unexpected(image_not_found(image, path));
  return std::move(**read);
}

asio::awaitable<std::expected<void, AppError>> flash_image(std::vector<std::uint8_t> image,
                                                           std::optional<zelk::UsbPortPath> board) {
  auto uploaded =
      co_await zelk::upload_image_to(std::move(image), kFlashAddress, zelk::kLoaderVendorId,
                                     zelk::kBootLoaderPid, std::move(board));
  if (!uploaded) co_return std::unexpected(flash_error(std::move(uploaded.error())));
  co_return std::expected<void, AppError>{};
}

}  // namespace updater
