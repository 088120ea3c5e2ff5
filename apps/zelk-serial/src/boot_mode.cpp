#include "zelk_serial/boot_mode.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "port_listing.h"
#include "runtime/runtime.h"
#include "zelk_serial/discovery.h"
#include "zelk_serial/identity.h"
#include "zelk_serial/serial_link.h"

namespace zelk {
namespace {

// The boot loader's port: at `at` when the touched board's path is known, else the first one
// whose name was not listed before the touch.
std::optional<BootLoaderPort> touched_boot_loader(const std::optional<UsbPortPath>& at,
                                                  const std::vector<std::string>& there_before) {
  if (at) {
    auto found = get_dfu_port_at(*at);
    if (!found) return std::nullopt;
    return BootLoaderPort{std::move(*found), at};
  }
  const auto ports = list_usb_ports();
  if (!ports) return std::nullopt;
  for (const auto& port : *ports) {
    if (!is_dfu_port(port.vid, port.pid) || std::ranges::count(there_before, port.name) > 0) {
      continue;
    }
    return BootLoaderPort{DevicePort{port.name, true}, port.usb_path};
  }
  return std::nullopt;
}

// The touch itself: the port opened at 1200 baud, held, closed. The library's text when the
// open failed.
asio::awaitable<std::optional<SerialError>> touch(const DevicePort& port) {
  // DTR is left as the open leaves it: raising it would tell the firmware a host is listening.
  auto touched = SerialPort::open(port.port_name, PortSettings{boot_touch_baud_rate, 10});
  if (!touched) {
    co_return SerialError::make(SerialErrorKind::BootModeFail, touched.error().text);
  }
  // Nothing is read or written; if the task is dropped during the hold the port still closes.
  co_await runtime::sleep(boot_touch_hold);
  co_return std::nullopt;
}

SerialError no_boot_loader() {
  return SerialError::make(
      SerialErrorKind::BootModeFail,
      "Failed to enter boot mode after " + std::to_string(boot_loader_looks) + " attempts");
}

}  // namespace

asio::awaitable<std::expected<DevicePort, SerialError>> request_boot_mode(DevicePort port) {
  if (auto failed = co_await touch(port)) co_return std::unexpected(std::move(*failed));
  for (int attempt = 1; attempt <= boot_loader_looks; ++attempt) {
    if (auto found = get_dfu_port()) co_return std::move(*found);
    co_await runtime::sleep(boot_loader_look_interval);
  }
  co_return std::unexpected(no_boot_loader());
}

asio::awaitable<std::expected<BootLoaderPort, SerialError>> request_boot_mode_located(
    DevicePort port) {
  // Where the touched board is plugged, and which boot loaders are there already, before the
  // touch makes it leave the bus.
  std::optional<UsbPortPath> board;
  std::vector<std::string> boot_loaders_before;
  if (const auto ports = list_usb_ports()) {
    for (const auto& listed : *ports) {
      if (listed.name == port.port_name) board = listed.usb_path;
      if (is_dfu_port(listed.vid, listed.pid)) boot_loaders_before.push_back(listed.name);
    }
  }
  if (auto failed = co_await touch(port)) co_return std::unexpected(std::move(*failed));

  for (int attempt = 1; attempt <= boot_loader_looks; ++attempt) {
    if (auto found = touched_boot_loader(board, boot_loaders_before)) co_return std::move(*found);
    co_await runtime::sleep(boot_loader_look_interval);
  }
  co_return std::unexpected(no_boot_loader());
}

}  // namespace zelk
