/*
 * The three device commands over the serial discovery and boot-mode calls. Discovery results pass
 * through accepted, which keeps only a Vandrel or boot-loader product id and turns every refusal
 * into DeviceNotFound. The version command finds through find_zelk, then loops opening the port
 * and reading six bytes until a reply carries the header or the deadline passes. Boot-mode
 * requests map their SerialError the same way.
 */
#include "updater/device_commands.h"

#include <optional>

#include "os/stdout_line.h"
#include "updater/version_reply.h"
#include "zelk_serial/boot_mode.h"
#include "zelk_serial/discovery.h"
#include "zelk_serial/identity.h"
#include "zelk_serial/serial_link.h"

namespace updater {
namespace {

// Two shapes of DeviceNotFound: one wraps a SerialError with an optional message, the other
// carries only a message.
AppError device_not_found(zelk::SerialError cause,
                          std::optional<std::string> message = std::nullopt) {
  return AppError::from_serial(AppErrorKind::DeviceNotFound, std::move(cause), std::move(message));
}

AppError device_not_found(std::string message) {
  return AppError::with_message(AppErrorKind::DeviceNotFound, std::move(message));
}

// Only a controller that runs Vandrel or sits in its boot loader is taken.
std::expected<zelk::FoundDevice, AppError> accepted(
    std::expected<zelk::FoundDevice, zelk::SerialError> found) {
  if (!found) return std::unexpected(device_not_found(found.error()));
  const auto pid = found->info.pid;
  // Any other product id is refused with it in the text, e.g. "zelk is not vandrel, pid is 1234".
  if (pid != zelk::kVandrelPid && pid != zelk::kBootLoaderPid) {
    return std::unexpected(device_not_found("zelk is not vandrel, pid is " + std::to_string(pid)));
  }
  return *std::move(found);
}

}  // namespace

asio::awaitable<std::expected<std::pair<zelk::DeviceInfo, zelk::DevicePort>, AppError>>
find_zelk() {
  auto found = co_await find_zelk_located();
  if (!found) co_return std::unexpected(std::move(found.error()));
  co_return std::pair{std::move(found->info), std::move(found->port)};
}

asio::awaitable<std::expected<zelk::FoundDevice, AppError>> find_zelk_located() {
  co_return accepted(zelk::find_device_at(std::nullopt));
}

asio::awaitable<std::expected<zelk::FoundDevice, AppError>> find_zelk_following(
    zelk::BoardTrail trail) {
  co_return accepted(zelk::find_device_following(trail, zelk::Look::OrTheOneNew));
}

asio::awaitable<
    std::expected<std::tuple<zelk::DeviceInfo, zelk::DevicePort, std::string>, AppError>>
get_zelk_vandrel_version() {
  auto found = co_await find_zelk();
  if (!found) co_return std::unexpected(std::move(found.error()));
  auto& [info, port] = *found;
  // find_zelk also accepts the boot loader, but a boot loader sends no version reply, so only the
  // Vandrel id goes on.
  if (info.pid != zelk::kVandrelPid) {
    co_return std::unexpected(
        device_not_found("zelk is in boot mode, pid: " + std::to_string(info.pid)));
  }

  // Taken once before the loop, so the deadline covers every pass together, not each pass.
  const auto start = std::chrono::steady_clock::now();
  VersionReply buffer{};
  std::string version;
  for (;;) {
    std::expected<void, zelk::ReadFailure> read;
    {
      // Failing to open the port ends the command at once with DeviceNotFound; only read failures
      // and wrong headers retry.
      auto serial = zelk::serial_open(kVersionReadTimeoutMs);
      if (!serial) {
        co_return std::unexpected(
            device_not_found(std::move(serial.error()), "failed to open port to get version"));
      }
      // The deadline is checked only after an open, so a pass begun at 9.9 s may still read for up
      // to 3 s: about 13 s at worst.
      if (std::chrono::steady_clock::now() > start + kVersionDeadline) {
        version = "-";
        break;
      }
      // The reply must come within one read timeout: a controller that drips its bytes cannot
      // stretch a pass, so the loop ends within about the deadline and one pass more.
      read = serial->read_exact_until(buffer, std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(kVersionReadTimeoutMs));
    }  // each pass closes its port before it reports
    // A failed read retries at once with no pause; each retry opens the port afresh.
    if (!read) {
      os::print_line("error while reading from device, trying again");
      continue;
    }
    if (has_version_header(buffer)) {
      os::print_line("buffer is: " + hex_list(buffer));
      version = version_text(buffer);
      break;
    }
    // Only the first two bytes are logged, since only the header decides a match.
    os::print_line(decimal_list(std::span(buffer).first<2>()) +
                   " does not match expected sequence " + decimal_list(kVersionReplyHeader) +
                   ", trying again");
  }
  co_return std::tuple{std::move(info), std::move(port), std::move(version)};
}

asio::awaitable<std::expected<zelk::DevicePort, AppError>> enter_boot_mode(zelk::DevicePort port) {
  auto boot_port = co_await zelk::request_boot_mode(std::move(port));
  if (!boot_port) co_return std::unexpected(device_not_found(boot_port.error()));
  co_return *std::move(boot_port);
}

asio::awaitable<std::expected<zelk::BootLoaderPort, AppError>> enter_boot_mode_located(
    zelk::DevicePort port) {
  auto boot_port = co_await zelk::request_boot_mode_located(std::move(port));
  if (!boot_port) co_return std::unexpected(device_not_found(boot_port.error()));
  co_return *std::move(boot_port);
}

}  // namespace updater
