/*
 * Reads a DevicePort from JSON through its shared record keys, passing on only the reader's error
 * message text.
 */
#include "zelk_serial/device_port_json.h"

#include "device_port_record.h"
#include "json/read.h"

namespace zelk {

std::expected<DevicePort, std::string> device_port_from_json(const nlohmann::json& value) {
  auto port = records::read_value<DevicePort>(value);
  if (!port) return std::unexpected(std::move(port.error().message));
  return std::move(*port);
}

}  // namespace zelk
