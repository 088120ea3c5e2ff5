#pragma once

// A DfuSe alternate setting reached over libusb. The caller owns the device handle and has
// claimed the interface and selected the alternate setting; this only sends control requests.

#include <cstdint>
#include <expected>
#include <optional>

#include "dfu/error.h"
#include "dfu/image.h"
#include "dfu/open_sequence.h"

struct libusb_device_handle;

namespace dfu {

class UsbDfuDevice {
 public:
  // Reads the descriptors, the functional descriptor and the memory layout.
  [[nodiscard]] static std::expected<UsbDfuDevice, Error> open(libusb_device_handle* handle,
                                                               std::uint8_t interface,
                                                               std::uint8_t alternate);

  // The download starts here instead of at the layout's first region.
  void set_address_override(std::uint32_t address) { address_override_ = address; }

  // Reads `size` bytes from `reader`, then writes them and leaves DFU mode with manifestation and
  // the reset the device needs, within the download's time bound.
  [[nodiscard]] std::expected<void, Error> download(const ImageReader& reader, std::uint64_t size);

  [[nodiscard]] const DfuTarget& target() const { return target_; }

 private:
  UsbDfuDevice(libusb_device_handle* handle, DfuTarget target)
      : handle_(handle), target_(std::move(target)) {}

  libusb_device_handle* handle_;
  DfuTarget target_;
  std::optional<std::uint32_t> address_override_;
};

}  // namespace dfu
