#pragma once

// USB descriptors as the DFU engine needs them, parsed from the bytes the device sends.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dfu/error.h"

namespace dfu {

struct DeviceDescriptor {
  std::uint16_t bcd_usb;
  std::uint8_t max_packet_size0;
  std::uint16_t vendor_id;
  std::uint16_t product_id;
  std::uint16_t bcd_device;
  std::uint8_t manufacturer_index;
  std::uint8_t product_index;
  std::uint8_t serial_index;
  std::uint8_t num_configurations;
};

// One alternate setting of an interface, with the class descriptors that follow it.
struct InterfaceSetting {
  std::uint8_t number;
  std::uint8_t alternate;
  std::uint8_t interface_class;
  std::uint8_t interface_subclass;
  std::uint8_t interface_protocol;
  std::uint8_t string_index;
  std::vector<std::uint8_t> extra;
};

struct ConfigurationDescriptor {
  std::uint16_t total_length;
  std::uint8_t num_interfaces;
  std::uint8_t value;
  // Class descriptors between the configuration header and the first interface.
  std::vector<std::uint8_t> extra;
  std::vector<InterfaceSetting> settings;

  [[nodiscard]] const InterfaceSetting* find(std::uint8_t interface, std::uint8_t alternate) const;
};

// DFU functional descriptor (type 0x21).
struct FunctionalDescriptor {
  std::uint8_t attributes;
  std::uint16_t detach_timeout_ms;
  std::uint16_t transfer_size;
  std::uint16_t dfu_version;  // 0x011a for DfuSe; 0 when the device sends the short DFU 1.0 form

  [[nodiscard]] bool can_download() const { return (attributes & 0x01) != 0; }
  [[nodiscard]] bool manifestation_tolerant() const { return (attributes & 0x04) != 0; }
  [[nodiscard]] bool will_detach() const { return (attributes & 0x08) != 0; }
};

inline constexpr std::size_t kDeviceDescriptorLength = 18;
inline constexpr std::size_t kConfigurationHeaderLength = 9;
inline constexpr std::size_t kInterfaceDescriptorLength = 9;
// DFU 1.1 sends bcdDFUVersion; the DFU 1.0 form ends before it.
inline constexpr std::size_t kFunctionalDescriptorLength = 9;
inline constexpr std::size_t kFunctionalDescriptorShortLength = 7;
// The longest descriptor a one-byte bLength can announce.
inline constexpr std::uint16_t kMaxDescriptorLength = 255;
inline constexpr std::uint8_t kDfuInterfaceClass = 0xfe;
inline constexpr std::uint8_t kDfuInterfaceSubclass = 0x01;

[[nodiscard]] std::expected<DeviceDescriptor, Error> parse_device_descriptor(
    std::span<const std::uint8_t> bytes);

// Only the wTotalLength of a configuration header, for sizing the full read.
[[nodiscard]] std::expected<std::uint16_t, Error> parse_configuration_length(
    std::span<const std::uint8_t> bytes);

[[nodiscard]] std::expected<ConfigurationDescriptor, Error> parse_configuration(
    std::span<const std::uint8_t> bytes);

// A functional descriptor on its own (the answer to GET_DESCRIPTOR type 0x21).
[[nodiscard]] std::expected<FunctionalDescriptor, Error> parse_functional_descriptor(
    std::span<const std::uint8_t> bytes);

// The first functional descriptor inside a run of class descriptors; nothing when there is none,
// an error when the run itself is malformed.
[[nodiscard]] std::expected<std::optional<FunctionalDescriptor>, Error> find_functional_descriptor(
    std::span<const std::uint8_t> extra);

// String descriptor 0: the language identifiers.
[[nodiscard]] std::expected<std::vector<std::uint16_t>, Error> parse_language_ids(
    std::span<const std::uint8_t> bytes);

// A string descriptor's UTF-16LE text as UTF-8.
[[nodiscard]] std::expected<std::string, Error> parse_string_descriptor(
    std::span<const std::uint8_t> bytes);

}  // namespace dfu
