#pragma once

// Writing an image file into the controller's flash through its DfuSe boot loader.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>

#include "zelk_serial/device_types.h"

namespace zelk {

// Opens the first USB device with the identity (up to 30 attempts, 250 ms apart), then writes
// the file at `address` and lets the device leave DFU mode. Nothing stays open afterwards.
[[nodiscard]] asio::awaitable<std::expected<void, SerialError>> upload_firmware(
    std::filesystem::path path, std::uint32_t address, std::uint16_t vid, std::uint16_t pid);

}  // namespace zelk
