/*
 * Parses the raw USB descriptors read from a DFU device into structs: the device descriptor, a
 * configuration with its interface settings, the DFU functional descriptor, the string language
 * list and string descriptors. Malformed input of any kind yields a BadDescriptor error naming
 * what was wrong. parse_configuration_length needs only the header bytes, so it can report
 * wTotalLength before the full set is at hand. parse_configuration walks the descriptor chain by
 * bLength and attaches each non-interface descriptor to the interface setting before it, which is
 * where find_functional_descriptor later searches. String descriptors are decoded from UTF-16LE
 * into UTF-8.
 */
#include "dfu/descriptors.h"

#include "dfu/format.h"
#include "dfu/protocol.h"
#include "text/utf8.h"

namespace dfu {
namespace {

// Little-endian 16-bit field at `at`; callers check that `at + 1` is in range first. For example,
// bytes 0x34, 0x12 give 0x1234.
std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::unexpected<Error> bad(std::string text) {
  return std::unexpected(Error::make(ErrorKind::BadDescriptor, std::move(text)));
}

// Checks the descriptor header at `at`: a length of at least two that fits the bytes left.
std::expected<std::uint8_t, Error> descriptor_length(std::span<const std::uint8_t> bytes,
                                                     std::size_t at, std::string_view what) {
  // The size check comes first because fewer than two bytes cannot hold both bLength and
  // bDescriptorType. Callers only pass `at` below the span size, so the subtraction does not wrap.
  if (bytes.size() - at < 2) {
    return bad(dfu::format("{} descriptor at offset {} cut short: {} byte(s) left", what, at,
                           bytes.size() - at));
  }
  const std::uint8_t length = bytes[at];
  // A bLength of 0 would never advance the walk, and 1 would not cover the type byte. One past the
  // bytes left would read beyond the span, so with 9 bytes left a bLength of 10 is refused.
  if (length < 2 || length > bytes.size() - at) {
    return bad(dfu::format("{} descriptor at offset {} has bLength {} with {} byte(s) left", what,
                           at, length, bytes.size() - at));
  }
  return length;
}

}  // namespace

// Linear search that returns the first setting matching both numbers. The pointer points into
// `settings` and is nullptr when nothing matches.
const InterfaceSetting* ConfigurationDescriptor::find(std::uint8_t interface,
                                                      std::uint8_t alternate) const {
  for (const auto& setting : settings) {
    if (setting.number == interface && setting.alternate == alternate) return &setting;
  }
  return nullptr;
}

std::expected<DeviceDescriptor, Error> parse_device_descriptor(
    std::span<const std::uint8_t> bytes) {
  // bLength may exceed the standard length, and the extra bytes are ignored, but it may not be
  // shorter. The message shows 0 for any field too short to read.
  if (bytes.size() < kDeviceDescriptorLength || bytes[0] < kDeviceDescriptorLength ||
      bytes[1] != kDescriptorDevice) {
    return bad(dfu::format("device descriptor malformed: {} byte(s), bLength {}, type {}",
                           bytes.size(), bytes.empty() ? 0 : bytes[0],
                           bytes.size() < 2 ? 0 : bytes[1]));
  }
  // Fixed offsets of the standard device descriptor: bcdUSB at 2, bMaxPacketSize0 at 7, idVendor
  // at 8, idProduct at 10, bcdDevice at 12, the three string indices at 14 to 16, and
  // bNumConfigurations at 17.
  return DeviceDescriptor{
      .bcd_usb = le16(bytes, 2),
      .max_packet_size0 = bytes[7],
      .vendor_id = le16(bytes, 8),
      .product_id = le16(bytes, 10),
      .bcd_device = le16(bytes, 12),
      .manufacturer_index = bytes[14],
      .product_index = bytes[15],
      .serial_index = bytes[16],
      .num_configurations = bytes[17],
  };
}

// Reads only the type and wTotalLength, not bLength; parse_configuration checks bLength itself. A
// wTotalLength smaller than the header cannot describe a whole configuration.
std::expected<std::uint16_t, Error> parse_configuration_length(
    std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kConfigurationHeaderLength || bytes[1] != kDescriptorConfiguration) {
    return bad(dfu::format("configuration header malformed: {} byte(s), type {}", bytes.size(),
                           bytes.size() < 2 ? 0 : bytes[1]));
  }
  const std::uint16_t total = le16(bytes, 2);
  if (total < kConfigurationHeaderLength) {
    return bad(dfu::format("configuration wTotalLength {} is below the header's {} bytes", total,
                           kConfigurationHeaderLength));
  }
  return total;
}

std::expected<ConfigurationDescriptor, Error> parse_configuration(
    std::span<const std::uint8_t> bytes) {
  auto total = parse_configuration_length(bytes);
  if (!total) return std::unexpected(total.error());
  // The walk below starts at this bLength, so a short one would parse header bytes again as if
  // they were descriptors.
  if (bytes[0] < kConfigurationHeaderLength) {
    return bad(dfu::format("configuration header has bLength {}", bytes[0]));
  }
  // Fewer bytes than wTotalLength is an error, while extra bytes are cut off by the `first` below
  // and never parsed.
  if (*total > bytes.size()) {
    return bad(dfu::format("configuration wTotalLength {} but only {} byte(s) read", *total,
                           bytes.size()));
  }
  bytes = bytes.first(*total);
  ConfigurationDescriptor config{.total_length = *total,
                                 .num_interfaces = bytes[4],
                                 .value = bytes[5],
                                 .extra = {},
                                 .settings = {}};
  // Skips the header by its own bLength rather than the fixed size, so a longer header is passed
  // over whole.
  std::size_t at = bytes[0];
  while (at < bytes.size()) {
    auto length = descriptor_length(bytes, at, "configuration");
    if (!length) return std::unexpected(length.error());
    const auto descriptor = bytes.subspan(at, *length);
    // An interface descriptor opens a new setting. Every other descriptor, such as endpoints or
    // the DFU functional descriptor, is kept as raw bytes in the latest setting's `extra`.
    if (descriptor[1] == kDescriptorInterface) {
      // The fields read go up to offset 8 (iInterface), so anything shorter than a full interface
      // descriptor is refused.
      if (*length < kInterfaceDescriptorLength)
        return bad(dfu::format("interface descriptor with bLength {}", *length));
      config.settings.push_back(InterfaceSetting{.number = descriptor[2],
                                                 .alternate = descriptor[3],
                                                 .interface_class = descriptor[5],
                                                 .interface_subclass = descriptor[6],
                                                 .interface_protocol = descriptor[7],
                                                 .string_index = descriptor[8],
                                                 .extra = {}});
    } else {
      // Descriptors that come before the first interface belong to the configuration itself.
      auto& extra = config.settings.empty() ? config.extra : config.settings.back().extra;
      extra.insert(extra.end(), descriptor.begin(), descriptor.end());
    }
    // descriptor_length guarantees at least 2 and no overrun, so the loop always progresses and
    // ends exactly at the trimmed size.
    at += *length;
  }
  return config;
}

std::expected<FunctionalDescriptor, Error> parse_functional_descriptor(
    std::span<const std::uint8_t> bytes) {
  // DFU 1.0 devices may leave out bcdDFUVersion; DFU 1.1 sends it.
  if (bytes.size() < kFunctionalDescriptorShortLength ||
      bytes[0] < kFunctionalDescriptorShortLength || bytes[0] > bytes.size() ||
      bytes[1] != kDescriptorDfuFunctional) {
    return bad(dfu::format("DFU functional descriptor malformed: {} byte(s), bLength {}, type {}",
                           bytes.size(), bytes.empty() ? 0 : bytes[0],
                           bytes.size() < 2 ? 0 : bytes[1]));
  }
  // bmAttributes is at offset 2, wDetachTimeOut at 3, wTransferSize at 5, and bcdDFUVersion at 7
  // only when bLength covers it; otherwise the version is 0.
  const FunctionalDescriptor functional{
      .attributes = bytes[2],
      .detach_timeout_ms = le16(bytes, 3),
      .transfer_size = le16(bytes, 5),
      .dfu_version = bytes[0] >= kFunctionalDescriptorLength ? le16(bytes, 7) : std::uint16_t{0}};
  // Downloads are split into blocks of this size, so a size of 0 is rejected here.
  if (functional.transfer_size == 0) {
    return bad("DFU functional descriptor has wTransferSize 0");
  }
  return functional;
}

// Returns the first functional descriptor in `extra`, or an empty optional when there is none. A
// malformed header met before it, or a malformed functional descriptor, ends the search with an
// error.
std::expected<std::optional<FunctionalDescriptor>, Error> find_functional_descriptor(
    std::span<const std::uint8_t> extra) {
  std::size_t at = 0;
  while (at < extra.size()) {
    auto length = descriptor_length(extra, at, "class");
    if (!length) return std::unexpected(length.error());
    if (extra[at + 1] == kDescriptorDfuFunctional) {
      auto functional = parse_functional_descriptor(extra.subspan(at, *length));
      if (!functional) return std::unexpected(functional.error());
      return std::optional(*functional);
    }
    at += *length;
  }
  return std::optional<FunctionalDescriptor>{};
}

std::expected<std::vector<std::uint16_t>, Error> parse_language_ids(
    std::span<const std::uint8_t> bytes) {
  // String descriptor 0 holds two-byte language IDs, so bLength must be even and at least 4, which
  // means at least one ID.
  if (bytes.size() < 2 || bytes[1] != kDescriptorString || bytes[0] > bytes.size() ||
      bytes[0] < 4 || bytes[0] % 2 != 0) {
    return bad(dfu::format("language list malformed: {} byte(s), bLength {}", bytes.size(),
                           bytes.empty() ? 0 : bytes[0]));
  }
  std::vector<std::uint16_t> languages;
  // Bounded by bLength, not the span size. For example, bLength 6 gives the two IDs at offsets 2
  // and 4.
  for (std::size_t at = 2; at + 1 < bytes[0]; at += 2) languages.push_back(le16(bytes, at));
  return languages;
}

std::expected<std::string, Error> parse_string_descriptor(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[1] != kDescriptorString || bytes[0] > bytes.size() ||
      bytes[0] < 2) {
    return bad(dfu::format("string descriptor malformed: {} byte(s), bLength {}", bytes.size(),
                           bytes.empty() ? 0 : bytes[0]));
  }
  std::string out;
  // An odd bLength is rounded down to whole UTF-16 code units. For example, bLength 7 gives end 6,
  // so units are read at offsets 2 and 4.
  const std::size_t end = bytes[0] & ~std::size_t{1};
  for (std::size_t at = 2; at + 1 < end; at += 2) {
    char32_t code = le16(bytes, at);
    // A high surrogate followed by a low one forms one code point. For example, 0xD83D then 0xDE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (code >= 0xd800 && code <= 0xdbff && at + 3 < end) {
      const char32_t low = le16(bytes, at + 2);
      if (low >= 0xdc00 && low <= 0xdfff) {
        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        at += 2;
      }
    }
    // An unpaired surrogate becomes U+FFFD, so append_utf8 is never handed a surrogate code point.
    if (code >= 0xd800 && code <= 0xdfff) code = 0xfffd;
    text::append_utf8(out, code);
  }
  return out;
}

}  // namespace dfu
