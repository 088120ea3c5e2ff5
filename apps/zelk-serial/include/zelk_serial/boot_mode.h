#pragma once

// Boot-loader entry by the 1200-baud touch: the running controller restarts into its boot loader
// when its port is opened at 1200 baud and closed again.

#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>

#include "zelk_serial/device_types.h"

namespace zelk {

inline constexpr int boot_touch_baud_rate = 1200;
inline constexpr std::chrono::milliseconds boot_touch_hold{500};
inline constexpr int boot_loader_looks = 30;
inline constexpr std::chrono::milliseconds boot_loader_look_interval{250};

// Touches `port` (whatever its isDfu says) and waits for the boot loader's port to be listed.
// Returns that port, or BootModeFail with the library's text when the touch could not open the
// port, or "Failed to enter boot mode after 30 attempts". The waits suspend; the open, the close
// and the listings block the worker thread.
[[nodiscard]] asio::awaitable<std::expected<DevicePort, SerialError>> request_boot_mode(
    DevicePort port);

}  // namespace zelk
