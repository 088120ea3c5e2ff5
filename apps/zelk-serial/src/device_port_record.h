#pragma once

// The JSON keys of a DevicePort, in one place for its reader and its writer.

#include <string_view>
#include <tuple>

#include "json/record.h"
#include "zelk_serial/device_types.h"

template <>
struct records::Record<zelk::DevicePort> {
  static constexpr std::string_view name = "DevicePort";
  static constexpr auto fields =
      std::tuple{records::field("portName", &zelk::DevicePort::port_name),
                 records::field("isDfu", &zelk::DevicePort::is_dfu)};
};
