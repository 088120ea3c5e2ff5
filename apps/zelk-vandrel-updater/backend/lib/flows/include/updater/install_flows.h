#pragma once

// The two installation commands: write the setup program and follow its progress frames, or
// write the runtime image and look for the controller again. Both report their steps as
// "install-status" events, all of them before the command answers.

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "updater/app_error.h"
#include "webview/ipc.h"

namespace updater {

// The event and the numbers the back end sends itself; the setup program's own numbers are
// passed on as they arrive.
inline constexpr std::string_view kInstallStatusEvent = "install-status";
inline constexpr std::uint8_t kMemoryInitStart = 32;
inline constexpr std::uint8_t kMemoryInitSuccess = 33;
inline constexpr std::uint8_t kFirmwareInstallStart = 48;
inline constexpr std::uint8_t kFirmwareInstallSuccess = 49;
inline constexpr std::uint8_t kFirmwareInstallError = 50;

// The frame tag that carries a progress number in its `arg`.
inline constexpr std::uint16_t kProgressTag = 9;

// The flows' waits.
struct FlowTimes {
  // Pause after a successful download, while the controller restarts.
  std::chrono::steady_clock::duration after_flash = std::chrono::seconds(3);
  // Longest time without a progress frame before the setup fails.
  std::chrono::steady_clock::duration progress_limit = std::chrono::seconds(180);
  // Read timeout of the port opened for the progress frames.
  std::uint64_t progress_read_timeout_ms = 3000;
  // Deadline of each frame read's sync hunt.
  std::uint64_t frame_deadline_ms = 250;
};

inline constexpr FlowTimes kFlowTimes{};

[[nodiscard]] asio::awaitable<std::expected<void, AppError>> install_setup(
    std::shared_ptr<webview::AppHandle> handle, std::string bin_name);
[[nodiscard]] asio::awaitable<std::expected<void, AppError>> install_runtime(
    std::shared_ptr<webview::AppHandle> handle, std::string bin_name);

// The same with other waits (tests).
[[nodiscard]] asio::awaitable<std::expected<void, AppError>> install_setup_with(
    std::shared_ptr<webview::AppHandle> handle, std::string bin_name, FlowTimes times);
[[nodiscard]] asio::awaitable<std::expected<void, AppError>> install_runtime_with(
    std::shared_ptr<webview::AppHandle> handle, std::string bin_name, FlowTimes times);

}  // namespace updater
