#pragma once

// The USB identities of the controller family. Discovery, the port tests and the upload all read
// this one table.

#include <array>
#include <cstdint>
#include <optional>

#include "zelk_serial/device_types.h"

namespace zelk {

struct UsbIdentity {
  std::uint16_t vid;
  std::uint16_t pid;
  DeviceType device_type;
  bool is_dfu;
};

// The plain models and the boot loader use the first vendor id, Vandrel the second.
inline constexpr std::uint16_t kLoaderVendorId = 0x2341;
inline constexpr std::uint16_t kRuntimeVendorId = 0x35D1;
inline constexpr std::uint16_t kBootLoaderPid = 0x0364;
inline constexpr std::uint16_t kVandrelPid = 0x0464;

inline constexpr std::array<UsbIdentity, 8> kIdentities{{
    {kLoaderVendorId, 0x0064, DeviceType::Krell, false},
    {kRuntimeVendorId, 0x0064, DeviceType::Krell, false},
    {kLoaderVendorId, 0x0164, DeviceType::Dovan, false},
    {kRuntimeVendorId, 0x0164, DeviceType::Dovan, false},
    {kLoaderVendorId, 0x0264, DeviceType::Sarvo, false},
    {kRuntimeVendorId, 0x0264, DeviceType::Sarvo, false},
    {kRuntimeVendorId, kVandrelPid, DeviceType::Vandrel, false},
    {kLoaderVendorId, kBootLoaderPid, DeviceType::Unknown, true},
}};

// The table row of a (vid, pid) pair, if the pair belongs to the family.
[[nodiscard]] constexpr std::optional<UsbIdentity> find_identity(std::uint16_t vid,
                                                                 std::uint16_t pid) {
  for (const auto& id : kIdentities) {
    if (id.vid == vid && id.pid == pid) return id;
  }
  return std::nullopt;
}

[[nodiscard]] constexpr bool is_zelk_port(std::uint16_t vid, std::uint16_t pid) {
  return find_identity(vid, pid).has_value();
}

[[nodiscard]] constexpr bool is_dfu_port(std::uint16_t vid, std::uint16_t pid) {
  return vid == kLoaderVendorId && pid == kBootLoaderPid;
}

}  // namespace zelk
