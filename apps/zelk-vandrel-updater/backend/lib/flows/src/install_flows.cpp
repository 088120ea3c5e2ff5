#include "updater/install_flows.h"

#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "os/stdout_line.h"
#include "runtime/runtime.h"
#include "updater/answered_release.h"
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

// The image's path and the board it goes into.
struct Target {
  std::filesystem::path path;
  // Where the board's boot loader is plugged: it is the one written, and the later steps look
  // for the board there first. Nothing when the system does not say; then nothing is written.
  std::optional<zelk::UsbPortPath> board;
  // An image the answered release lists: its bytes, read and checked before the board was
  // touched. Nothing for any other name, whose file is written as the download finds it.
  std::optional<std::vector<std::uint8_t>> checked;
};

// The page passes on a name from the downloaded metadata: only a file of the data directory
// itself is written into the controller, never one that a name like "../x" reaches elsewhere.
std::expected<std::filesystem::path, AppError> image_path(const webview::AppHandle& handle,
                                                          std::string_view image,
                                                          const std::string& bin_name) {
  auto dir = metadata_dir(handle);
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto path = *dir / bin_name;
  if (!is_bare_file_name(bin_name)) return std::unexpected(image_not_found(image, path));
  return path;
}

// Find, boot-mode entry unless already in the boot loader, data directory: the image's path. An
// image the answered release lists is read and checked right after the find instead, so that
// other bytes under its name fail before the board is touched; and from then on nothing that
// happens to the file changes what is written.
// The board is the found controller's, and after a touch where its boot loader came up: on its
// port, or else the one new boot loader. A boot loader of another board attached beside it is
// never taken.
asio::awaitable<std::expected<Target, AppError>> image_target(const webview::AppHandle& handle,
                                                              std::string_view image,
                                                              const std::string& bin_name) {
  auto found = co_await find_zelk_located();
  if (!found) co_return std::unexpected(std::move(found.error()));
  Target target{{}, found->usb_path, std::nullopt};
  const auto listed_hash = answered_image_hash(bin_name);
  if (listed_hash) {
    auto path = image_path(handle, image, bin_name);
    if (!path) co_return std::unexpected(std::move(path.error()));
    auto bytes = read_listed_image(image, *path, *listed_hash);
    if (!bytes) co_return std::unexpected(std::move(bytes.error()));
    target.path = std::move(*path);
    target.checked = std::move(*bytes);
  }
  if (!found->port.is_dfu) {
    auto entered = co_await enter_boot_mode_located(found->port);
    if (!entered) co_return std::unexpected(std::move(entered.error()));
    target.board = entered->usb_path;
  }
  if (!listed_hash) {
    auto path = image_path(handle, image, bin_name);
    if (!path) co_return std::unexpected(std::move(path.error()));
    target.path = std::move(*path);
  }
  co_return target;
}

using FlashFile = Flow (*)(std::filesystem::path, std::optional<zelk::UsbPortPath>);

// The checked bytes of a listed image; for any other name, the presence check and its file.
Flow flash_target(Target target, FlashFile flash_file) {
  if (target.checked) {
    co_return co_await flash_image(std::move(*target.checked), std::move(target.board));
  }
  co_return co_await flash_file(std::move(target.path), std::move(target.board));
}

// Where to look for the written board once the download has made it leave its boot loader: where
// its boot loader was, and failing that the one board at a port path not held before the
// download. The leave happens inside the download, and while it runs the board is held in its
// boot loader, so whatever comes up meanwhile is another board's: counted as new, it makes a
// board that moved ambiguous rather than taken for it.
zelk::BoardTrail trail_past_the_leave(const Target& target) {
  return zelk::BoardTrail{target.board, zelk::listed_port_paths()};
}

// Follows the setup program's progress until it reports 33, or fails once `times.progress_limit`
// has passed without a progress frame. The limit is looked at between frame reads, and a frame
// read ends within one read timeout after it, so the loop never overruns it by more.
std::expected<void, AppError> follow_setup_progress(webview::AppHandle& handle,
                                                    const FlowTimes& times,
                                                    zelk::BoardTrail trail) {
  // The setup program reports on the written board's port, wherever other boards are listed; the
  // pause after the download was the wait for it at the board's own path.
  auto opened =
      zelk::serial_open_following(times.progress_read_timeout_ms, trail, zelk::Look::OrTheOneNew);
  if (!opened) {
    return std::unexpected(AppError::from_serial(AppErrorKind::DeviceNotFound,
                                                 std::move(opened.error()),
                                                 "failed to open port to get setup progress"));
  }
  std::optional<zelk::SerialPort> port(std::move(*opened));
  // After a loss the first look gives the port's own path its chance; a port at a new path is
  // taken from the next look on, one read timeout later.
  auto look = zelk::Look::OwnPathOnly;
  const auto read_timeout = std::chrono::milliseconds(times.progress_read_timeout_ms);
  auto last_progress = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() > last_progress + times.progress_limit) {
      return std::unexpected(
          AppError::with_message(AppErrorKind::Timeout, "setup progress timed out"));
    }
    if (!port) {
      // The port went away (the setup program restarted its USB, or the cable was pulled): the
      // controller is looked for again, once per read timeout, and its new port read instead:
      // where the port was, or the one that came up elsewhere since it was opened. Several of
      // those are not taken; the loop looks on until its limit.
      auto again = zelk::serial_open_following(times.progress_read_timeout_ms, trail, look);
      if (!again) {
        look = zelk::Look::OrTheOneNew;
        std::this_thread::sleep_for(read_timeout);
        continue;
      }
      port.emplace(std::move(*again));
      look = zelk::Look::OwnPathOnly;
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
  auto target = co_await image_target(*handle, "setup", bin_name);
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto past_the_leave = trail_past_the_leave(*target);
  if (auto flashed = co_await flash_target(std::move(*target), flash_setup_file); !flashed) {
    co_return flashed;
  }
  co_await runtime::sleep(times.after_flash);
  co_return follow_setup_progress(*handle, times, std::move(past_the_leave));
}

Flow install_runtime_with(std::shared_ptr<webview::AppHandle> handle, std::string bin_name,
                          FlowTimes times) {
  emit_status(*handle, kFirmwareInstallStart);
  auto target = co_await image_target(*handle, "runtime", bin_name);
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto past_the_leave = trail_past_the_leave(*target);
  if (auto flashed = co_await flash_target(std::move(*target), flash_runtime_file); !flashed) {
    co_return flashed;
  }
  co_await runtime::sleep(times.after_flash);
  // Once the image is written the command cannot fail: the outcome is the event alone. Only the
  // written board counts: another one beside it says nothing of how the writing went.
  if (auto found = co_await find_zelk_following(std::move(past_the_leave)); found) {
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
