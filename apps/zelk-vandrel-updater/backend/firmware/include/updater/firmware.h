#pragma once

// The flash step of both installations: the image's presence check and its download into the
// boot loader over USB DFU, from its file or from bytes read and checked before.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "updater/app_error.h"
#include "zelk_serial/usb_port_path.h"

namespace updater {

// Where both images go in flash. The boot loader that takes them is found by its USB identity at
// the board's port.
inline constexpr std::uint32_t kFlashAddress = 0x08040000;

// The presence check's failure for `image` ("setup" or "runtime") at `path`.
[[nodiscard]] AppError image_not_found(std::string_view image, const std::filesystem::path& path);

// Writes the setup program at `path` into the boot loader of the board plugged at `board` only
// (the device link's upload_firmware_to); a board whose port path is unknown is not written.
// FirmwareBinaryNotFound ("setup not found at path: ...") when nothing is at the path,
// FirmwareFlashError with the device link's error when the download fails.
[[nodiscard]] asio::awaitable<std::expected<void, AppError>> flash_setup_file(
    std::filesystem::path path, std::optional<zelk::UsbPortPath> board);

// The same for the runtime image ("runtime not found at path: ...").
[[nodiscard]] asio::awaitable<std::expected<void, AppError>> flash_runtime_file(
    std::filesystem::path path, std::optional<zelk::UsbPortPath> board);

// The image `image` ("setup" or "runtime") at `path` as a release lists it: the file read once,
// whole, and its SHA-256 checked against `hash`, so that what is written is what was checked.
// The presence check's failure when no plain file is there (a link is not followed). InvalidHash
// with the system's text when it cannot be read, and "computed hash does not match the expected
// one" when it holds other bytes (a file larger than any image never matches).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, AppError> read_listed_image(
    std::string_view image, const std::filesystem::path& path, std::string_view hash);

// Writes bytes already read into the boot loader of the board plugged at `board` only, as the
// flash_*_file do (the device link's upload_image_to), with the same FirmwareFlashError.
[[nodiscard]] asio::awaitable<std::expected<void, AppError>> flash_image(
    std::vector<std::uint8_t> image, std::optional<zelk::UsbPortPath> board);

}  // namespace updater
