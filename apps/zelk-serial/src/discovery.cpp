#include "zelk_serial/discovery.h"

#include <libserialport.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelk_serial/identity.h"

namespace zelk {
namespace {

struct ListedPort {
  std::string name;
  std::uint16_t vid;
  std::uint16_t pid;
  std::optional<std::string> serial;
};

// The USB serial ports in the library's order; ports of any other transport are left out, since
// they never match.
std::optional<std::vector<ListedPort>> list_usb_ports() {
  sp_port** raw = nullptr;
  if (sp_list_ports(&raw) != SP_OK) return std::nullopt;
  std::unique_ptr<sp_port*, decltype(&sp_free_port_list)> ports(raw, &sp_free_port_list);

  std::vector<ListedPort> out;
  for (sp_port** p = ports.get(); *p != nullptr; ++p) {
    if (sp_get_port_transport(*p) != SP_TRANSPORT_USB) continue;
    int vid = 0;
    int pid = 0;
    if (sp_get_port_usb_vid_pid(*p, &vid, &pid) != SP_OK) continue;
    const char* serial = sp_get_port_usb_serial(*p);
    out.push_back({sp_get_port_name(*p), static_cast<std::uint16_t>(vid),
                   static_cast<std::uint16_t>(pid),
                   serial ? std::optional<std::string>(serial) : std::nullopt});
  }
  return out;
}

}  // namespace

std::expected<std::pair<DeviceInfo, DevicePort>, SerialError> find_device() {
  const auto ports = list_usb_ports();
  if (!ports) {
    return std::unexpected(
        SerialError::make(SerialErrorKind::DeviceNotFound, "find_device,available_ports"));
  }
  for (const auto& port : *ports) {
    const auto identity = find_identity(port.vid, port.pid);
    if (!identity) continue;
    DeviceInfo info{identity->device_type, port.serial.value_or("-"), port.vid, port.pid};
    DevicePort device_port{port.name, identity->is_dfu};
    return std::pair{std::move(info), std::move(device_port)};
  }
  return std::unexpected(SerialError::make(SerialErrorKind::DeviceNotFound, "find_device"));
}

std::expected<DevicePort, SerialError> get_dfu_port() {
  const auto ports = list_usb_ports();
  if (!ports) {
    return std::unexpected(
        SerialError::make(SerialErrorKind::DeviceNotFound, "get_dfu_port,available_ports"));
  }
  for (const auto& port : *ports) {
    if (is_dfu_port(port.vid, port.pid)) return DevicePort{port.name, true};
  }
  return std::unexpected(SerialError::make(SerialErrorKind::DeviceNotFound, "get_dfu_port"));
}

}  // namespace zelk
