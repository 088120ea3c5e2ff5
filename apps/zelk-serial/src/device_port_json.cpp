#include "zelk_serial/device_port_json.h"

#include <tuple>

#include "json/read.h"

template <>
struct records::Record<zelk::DevicePort> {
  static constexpr std::string_view name = "DevicePort";
  static constexpr auto fields =
      std::tuple{records::field("portName", &zelk::DevicePort::port_name),
                 records::field("isDfu", &zelk::DevicePort::is_dfu)};
};

namespace zelk {

std::expected<DevicePort, std::string> device_port_from_json(const nlohmann::json& value) {
  auto port = records::read_value<DevicePort>(value);
  if (!port) return std::unexpected(std::move(port.error().message));
  return std::move(*port);
}

}  // namespace zelk
