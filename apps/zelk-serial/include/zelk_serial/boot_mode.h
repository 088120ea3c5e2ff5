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
// touched board's (board_trail.h): the one that comes up at the touched port's USB port path, at
// any of the looks. Where none has come up there by the last look and the board has left that
// path, the one boot loader at a port path that no serial port held before the touch is taken; a
// boot loader of another board that was there before is never taken, nor one that came up while
// the touched board stayed at its path. Where a boot loader came up elsewhere and is not taken,
// the failure is the 30-looks one followed by ": " and the text that says why.
[[nodiscard]] asio::awaitable<std::expected<BootLoaderPort, SerialError>> request_boot_mode_located(
    DevicePort port);

}  // namespace zelk
