#pragma once

// The engine's protocol machines never touch USB: each call hands out the next step, and the
// driver feeds back what the step produced.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "dfu/protocol.h"

namespace dfu {

// The most data one control transfer carries: libusb on Linux refuses a longer one
// (LIBUSB_ERROR_INVALID_PARAM) before anything reaches the device. No step asks for more.
inline constexpr std::uint16_t kMaxControlData = 4096;

// A control request with data from the host (`data.size() == setup.length`).
struct ControlOut {
  Setup setup;
  std::vector<std::uint8_t> data;
};

// A control request with up to `setup.length` bytes from the device.
struct ControlIn {
  Setup setup;
};

// Sleep exactly this long before the next step.
struct Wait {
  std::chrono::milliseconds duration;
};

// USB reset of the device.
struct ResetDevice {};

// The machine has finished successfully.
struct Done {};

using Step = std::variant<ControlOut, ControlIn, Wait, ResetDevice, Done>;

enum class TransferFailure {
  Stall,     // the device refused the request
  Timeout,   // no answer within the control time-out
  NoDevice,  // the device is no longer on the bus
  Other,
};

struct TransferError {
  TransferFailure failure;
  std::string text;
};

// What a step produced: the bytes a ControlIn read (empty for the other steps), or the transfer
// failure.
using Reply = std::expected<std::vector<std::uint8_t>, TransferError>;

}  // namespace dfu
