#include "zelk_serial/boot_mode.h"

#include <optional>
#include <string>
#include <string_view>

#include "runtime/runtime.h"
#include "zelk_serial/board_trail.h"
#include "zelk_serial/discovery.h"
#include "zelk_serial/serial_link.h"

namespace zelk {
namespace {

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

// `why`: what kept the looks from taking a boot loader that is there, if anything.
SerialError no_boot_loader(std::string_view why = {}) {
  return SerialError::make(SerialErrorKind::BootModeFail, "Failed to enter boot mode after " +
                                                              std::to_string(boot_loader_looks) +
                                                              " attempts" + std::string(why));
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
  // Where the touched board is plugged, and which port paths are held, before the touch makes
  // it leave the bus.
  const BoardTrail trail = trail_of_port(port.port_name);
  if (auto failed = co_await touch(port)) co_return std::unexpected(std::move(*failed));

  // The board's own path is looked at through the whole wait; a boot loader elsewhere is taken
  // only at the last look, and only when it is the one that came up at a new path after the
  // board left its own.
  std::string why;
  for (int attempt = 1; attempt <= boot_loader_looks; ++attempt) {
    if (trail.at) {
      if (auto found = get_dfu_port_at(*trail.at)) {
        co_return BootLoaderPort{std::move(*found), trail.at};
      }
    }
    if (attempt == boot_loader_looks) {
      auto fresh = new_dfu_port(trail);
      if (fresh) co_return BootLoaderPort{std::move(fresh->port), fresh->usb_path};
      if (!fresh.error().empty()) why = ": " + fresh.error();
    }
    co_await runtime::sleep(boot_loader_look_interval);
  }
  co_return std::unexpected(no_boot_loader(why));
}

}  // namespace zelk
