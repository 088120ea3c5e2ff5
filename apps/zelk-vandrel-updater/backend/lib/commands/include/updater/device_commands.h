#pragma once

// The three commands that talk to the controller, over the device link. Each turns the link's
// SerialError into an AppError.

#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "updater/app_error.h"
#include "zelk_serial/boot_mode.h"
#include "zelk_serial/device_types.h"
#include "zelk_serial/discovery.h"

namespace updater {

// The attached controller, accepted only when it runs Vandrel or sits in its boot loader. One
// discovery decides; no pause, no retry.
[[nodiscard]] asio::awaitable<
    std::expected<std::pair<zelk::DeviceInfo, zelk::DevicePort>, AppError>>
find_zelk();

// As find_zelk, with where the controller is plugged.
[[nodiscard]] asio::awaitable<std::expected<zelk::FoundDevice, AppError>> find_zelk_located();
// As find_zelk, for the board that `trail` leads to (a later step of an installation follows the
// board it started with), as the device link's find_device_following takes it at the end of a
// step's wait.
[[nodiscard]] asio::awaitable<std::expected<zelk::FoundDevice, AppError>> find_zelk_following(
    zelk::BoardTrail trail);

// The controller found as by find_zelk (Vandrel only) and the runtime version it announces on
// its port, or "-" when no valid reply came within the deadline. Each pass opens the port afresh;
// the deadline is looked at only after an open. A pass's six-byte read ends within one read
// timeout of its start, whatever the controller sends, so the command answers within the deadline,
// one more read timeout and the opens: about 13 s. Holds its worker thread throughout.
[[nodiscard]] asio::awaitable<
    std::expected<std::tuple<zelk::DeviceInfo, zelk::DevicePort, std::string>, AppError>>
get_zelk_vandrel_version();

inline constexpr std::chrono::seconds kVersionDeadline{10};
inline constexpr std::uint64_t kVersionReadTimeoutMs = 3000;

// Switches the controller on `port` into its boot loader and answers the boot loader's port.
[[nodiscard]] asio::awaitable<std::expected<zelk::DevicePort, AppError>> enter_boot_mode(
    zelk::DevicePort port);
// The same, answering the touched board's own boot loader with where it is plugged.
[[nodiscard]] asio::awaitable<std::expected<zelk::BootLoaderPort, AppError>>
enter_boot_mode_located(zelk::DevicePort port);

}  // namespace updater
