#pragma once

// Writing an image into the controller's flash through its DfuSe boot loader.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "zelk_serial/device_types.h"
#include "zelk_serial/usb_port_path.h"

namespace zelk {

// Opens the first USB device with the identity (up to 30 attempts, 250 ms apart), then writes
// the file at `address` and lets the device leave DFU mode. Nothing stays open afterwards.
[[nodiscard]] asio::awaitable<std::expected<void, SerialError>> upload_firmware(
    std::filesystem::path path, std::uint32_t address, std::uint16_t vid, std::uint16_t pid);

// The same into one board's boot loader: the first device with the identity that is plugged at
// `board` (its bus and libusb's port numbers); one with the identity elsewhere is another
// board's and never opened. When the board's port path is unknown nothing is opened: UsbError
// "cannot tell which boot loader belongs to the board: its USB port is unknown".
[[nodiscard]] asio::awaitable<std::expected<void, SerialError>> upload_firmware_to(
    std::filesystem::path path, std::uint32_t address, std::uint16_t vid, std::uint16_t pid,
    std::optional<UsbPortPath> board);

// The same with the image's bytes already in memory, so that what is written is exactly what the
// caller holds; the device is opened as for upload_firmware_to.
[[nodiscard]] asio::awaitable<std::expected<void, SerialError>> upload_image_to(
    std::vector<std::uint8_t> image, std::uint32_t address, std::uint16_t vid, std::uint16_t pid,
    std::optional<UsbPortPath> board);

}  // namespace zelk
