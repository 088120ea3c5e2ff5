#include "updater/install_flows.h"

#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "os/stdout_line.h"
#include "runtime/runtime.h"
#include "updater/app/data_dir.h"
#include "updater/app/local_store.h"
#include "updater/device_commands.h"
#include "updater/firmware.h"
#include "zelk_serial/frame_reader.h"
#include "zelk_serial/serial_link.h"

namespace updater {

namespace {

using Flow = asio::awaitable<std::expected<void, AppError>>;

void emit_status(webview::AppHandle& handle, std::uint8_t status) {
  // The emit reports no failure; a lost event must not stop the installation.
  handle.emit(kInstallStatusEvent, nlohmann::json(status));
}

// Find, boot-mode entry unless already in the boot loader, data directory: the image's path.
asio::awaitable<std::expected<std::filesystem::path, AppError>> image_path(
    const webview::AppHandle& handle, const std::string& bin_name) {
  auto found = co_await find_zelk();
  if (!found) co_return std::unexpected(std::move(found.error()));
  if (!found->second.is_dfu) {
    // The download finds the boot loader by its USB identity, so its port is not needed.
    auto entered = co_await enter_boot_mode(found->second);
    if (!entered) co_return std::unexpected(std::move(entered.error()));
  }
  auto dir = metadata_dir(handle);
  if (!dir) co_return std::unexpected(std::move(dir.error()));
  co_return *dir / bin_name;
}

// The page passes on a name from the downloaded metadata: only a file of the data directory
// itself is written into the controller, never one that a name like "../x" reaches elsewhere.
std::expected<void, AppError> check_inside_data_dir(std::string_view image,
                                                    const std::string& bin_name,
                                                    const std::filesystem::path& path) {
  if (is_bare_file_name(bin_name)) return {};
  return std::unexpected(image_not_found(image, path));
}

// Follows the setup program's progress until it reports 33, or fails once `times.progress_limit`
// has passed without a progress frame. The limit is looked at between frame reads, and a frame
// read ends within one read timeout after it, so the loop never overruns it by more.
std::expected<void, AppError> follow_setup_progress(webview::AppHandle& handle,
                                                    const FlowTimes& times) {
  auto opened = zelk::serial_open(times.progress_read_timeout_ms);
  if (!opened) {
    return std::unexpected(AppError::from_serial(AppErrorKind::DeviceNotFound,
                                                 std::move(opened.error()),
                                                 "failed to open port to get setup progress"));
  }
  std::optional<zelk::SerialPort> port(std::move(*opened));
  const auto read_timeout = std::chrono::milliseconds(times.progress_read_timeout_ms);
  auto last_progress = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() > last_progress + times.progress_limit) {
      return std::unexpected(
          AppError::with_message(AppErrorKind::Timeout, "setup progress timed out"));
    }
    if (!port) {
      // The port went away (the setup program restarted its USB, or the cable was pulled): the
      // controller is looked for again, once per read timeout, and its new port read instead.
      auto again = zelk::serial_open(times.progress_read_timeout_ms);
      if (!again) {
        std::this_thread::sleep_for(read_timeout);
        continue;
      }
      port.emplace(std::move(*again));
    }
    // Read errors, bad CRCs and other tags are dropped and the next frame read at once. No read
    // runs more than one read timeout past the limit, whatever the line sends.
    auto frame = zelk::read_frame_by(*port, times.frame_deadline_ms,
                                     last_progress + times.progress_limit + read_timeout);
    if (port->gone()) port.reset();
    if (!frame || frame->tag != kProgressTag) continue;
    last_progress = std::chrono::steady_clock::now();
    emit_status(handle, frame->arg);
    if (frame->arg == kMemoryInitSuccess) return {};
  }
}

}  // namespace

Flow install_setup_with(std::shared_ptr<webview::AppHandle> handle, std::string bin_name,
                        FlowTimes times) {
  emit_status(*handle, kMemoryInitStart);
  auto path = co_await image_path(*handle, bin_name);
  if (!path) co_return std::unexpected(std::move(path.error()));
  if (auto inside = check_inside_data_dir("setup", bin_name, *path); !inside) co_return inside;
  if (auto flashed = co_await flash_setup_file(*path); !flashed) co_return flashed;
  co_await runtime::sleep(times.after_flash);
  co_return follow_setup_progress(*handle, times);
}

Flow install_runtime_with(std::shared_ptr<webview::AppHandle> handle, std::string bin_name,
                          FlowTimes times) {
  emit_status(*handle, kFirmwareInstallStart);
  auto path = co_await image_path(*handle, bin_name);
  if (!path) co_return std::unexpected(std::move(path.error()));
  if (auto inside = check_inside_data_dir("runtime", bin_name, *path); !inside) co_return inside;
  if (auto flashed = co_await flash_runtime_file(*path); !flashed) co_return flashed;
  co_await runtime::sleep(times.after_flash);
  // Once the image is written the command cannot fail: the outcome is the event alone.
  if (auto found = co_await find_zelk(); found) {
    emit_status(*handle, kFirmwareInstallSuccess);
  } else {
    os::print_line("device not found after installation: " + debug(found.error()));
    emit_status(*handle, kFirmwareInstallError);
  }
  co_return std::expected<void, AppError>{};
}

Flow install_setup(std::shared_ptr<webview::AppHandle> handle, std::string bin_name) {
  co_return co_await install_setup_with(std::move(handle), std::move(bin_name), kFlowTimes);
}

Flow install_runtime(std::shared_ptr<webview::AppHandle> handle, std::string bin_name) {
  co_return co_await install_runtime_with(std::move(handle), std::move(bin_name), kFlowTimes);
}

}  // namespace updater
