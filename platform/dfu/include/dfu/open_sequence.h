#pragma once

// Reads what a DfuSe download needs from a device: its descriptors, the DFU functional
// descriptor and the alternate setting's memory layout.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "dfu/descriptors.h"
#include "dfu/error.h"
#include "dfu/memory_layout.h"
#include "dfu/step.h"

namespace dfu {

// An alternate setting ready for a download.
struct DfuTarget {
  DeviceDescriptor device;
  FunctionalDescriptor functional;
  std::uint8_t interface;
  std::uint8_t alternate;
  std::uint16_t language;
  std::string interface_string;
  MemoryLayout layout;
};

class OpenSequence {
 public:
  OpenSequence(std::uint8_t interface, std::uint8_t alternate);

  // The next request, given the reply to the previous one (ignored on the first call). The
  // descriptor reads have no time limits of their own, so `now` is not needed.
  [[nodiscard]] std::expected<Step, Error> next(Reply reply,
                                                std::chrono::steady_clock::time_point now);
  // Valid once `next` returned Done.
  [[nodiscard]] const DfuTarget& target() const { return target_; }

 private:
  enum class Phase {
    Start,
    Device,
    Languages,
    ConfigurationHeader,
    Configuration,
    Functional,
    InterfaceString,
    Finished
  };

  [[nodiscard]] static ControlIn get_descriptor(std::uint8_t type, std::uint8_t index,
                                                std::uint16_t language, std::uint16_t length);
  [[nodiscard]] std::expected<Step, Error> after_configuration(
      const ConfigurationDescriptor& config);
  [[nodiscard]] std::expected<Step, Error> request_interface_string();

  Phase phase_ = Phase::Start;
  std::uint8_t configuration_index_ = 0;
  std::uint8_t string_index_ = 0;
  DfuTarget target_{};
};

}  // namespace dfu
