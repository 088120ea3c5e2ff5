// Feeds arbitrary bytes to every parser that reads what a device sends.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dfu/descriptors.h"
#include "dfu/memory_layout.h"
#include "dfu/protocol.h"

// libFuzzer entry point: the same bytes are read as every kind of descriptor, as status and as
// layout text. Results are discarded, so only crashes and sanitizer faults count, and the function
// must return 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)dfu::parse_device_descriptor(bytes);
  if (auto config = dfu::parse_configuration(bytes)) {
    for (const auto& setting : config->settings)
      (void)dfu::find_functional_descriptor(setting.extra);
    (void)dfu::find_functional_descriptor(config->extra);
  }
  (void)dfu::parse_functional_descriptor(bytes);
  (void)dfu::parse_language_ids(bytes);
  // A decoded string descriptor is parsed as a layout, as a device's interface name would be, and
  // any layout that results is then printed and searched.
  if (auto text = dfu::parse_string_descriptor(bytes)) {
    if (auto layout = dfu::parse_memory_layout(*text)) {
      (void)dfu::to_text(*layout);
      (void)layout->page_at(0x08040000);
    }
  }
  (void)dfu::parse_memory_layout(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)dfu::parse_status(bytes);
  return 0;
}
