#pragma once

// The flash step of both installations: the image's presence check and its download into the
// boot loader over USB DFU.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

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

}  // namespace updater
