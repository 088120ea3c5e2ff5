#include "zelk_serial/boot_mode.h"

#include <optional>
#include <string>

#include "runtime/runtime.h"
#include "zelk_serial/discovery.h"
#include "zelk_serial/serial_link.h"

namespace zelk {

asio::awaitable<std::expected<DevicePort, SerialError>> request_boot_mode(DevicePort port) {
  {
    // DTR is left as the open leaves it: raising it would tell the firmware a host is listening.
    auto touch = SerialPort::open(port.port_name, PortSettings{boot_touch_baud_rate, 10});
    if (!touch) {
      co_return std::unexpected(
          SerialError::make(SerialErrorKind::BootModeFail, touch.error().text));
    }
    // Nothing is read or written; if the task is dropped during the hold the port still closes.
    co_await runtime::sleep(boot_touch_hold);
  }

  for (int attempt = 1; attempt <= boot_loader_looks; ++attempt) {
    if (auto found = get_dfu_port()) co_return std::move(*found);
    co_await runtime::sleep(boot_loader_look_interval);
  }
  co_return std::unexpected(SerialError::make(
      SerialErrorKind::BootModeFail,
      "Failed to enter boot mode after " + std::to_string(boot_loader_looks) + " attempts"));
}

}  // namespace zelk
