#pragma once

// Boot-loader entry by the 1200-baud touch: the running controller restarts into its boot loader
// when its port is opened at 1200 baud and closed again.

#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <optional>

#include "zelk_serial/device_types.h"
#include "zelk_serial/usb_port_path.h"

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

// The boot loader of the touched board and where it is plugged.
struct BootLoaderPort {
  DevicePort port;
  std::optional<UsbPortPath> usb_path;  // nothing when the system does not say
};

// As request_boot_mode (the same touch, looks and failures), and the boot loader taken is the
// touched board's: the one that comes up
// at the touched port's USB port path (a board restarts on the port it is plugged into). A boot
// loader of another board, already there or appearing meanwhile, is never taken; the touched
// board's not coming up is the 30-looks failure. Only where the touched port's path is unknown
// is the boot loader the first one not listed before the touch, and its path may be unknown too.
[[nodiscard]] asio::awaitable<std::expected<BootLoaderPort, SerialError>> request_boot_mode_located(
    DevicePort port);

}  // namespace zelk
