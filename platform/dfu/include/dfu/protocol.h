#pragma once

// USB DFU 1.1 requests, states and status codes, and the DfuSe commands carried by DNLOAD block 0.

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "dfu/error.h"

namespace dfu {

// Control requests time out after this long.
inline constexpr std::chrono::milliseconds kControlTimeout{3000};

enum class Request : std::uint8_t {
  Detach = 0,
  Dnload = 1,
  Upload = 2,
  GetStatus = 3,
  ClrStatus = 4,
  GetState = 5,
  Abort = 6,
};

enum class State : std::uint8_t {
  AppIdle = 0,
  AppDetach = 1,
  DfuIdle = 2,
  DnloadSync = 3,
  DnBusy = 4,
  DnloadIdle = 5,
  ManifestSync = 6,
  Manifest = 7,
  ManifestWaitReset = 8,
  UploadIdle = 9,
  DfuError = 10,
};

enum class Status : std::uint8_t {
  Ok = 0x00,
  ErrTarget = 0x01,
  ErrFile = 0x02,
  ErrWrite = 0x03,
  ErrErase = 0x04,
  ErrCheckErased = 0x05,
  ErrProg = 0x06,
  ErrVerify = 0x07,
  ErrAddress = 0x08,
  ErrNotDone = 0x09,
  ErrFirmware = 0x0a,
  ErrVendor = 0x0b,
  ErrUsbr = 0x0c,
  ErrPor = 0x0d,
  ErrUnknown = 0x0e,
  ErrStalledPkt = 0x0f,
};

// DfuSe commands: the first byte of a DNLOAD to block 0.
inline constexpr std::uint8_t kDfuseSetAddress = 0x21;
inline constexpr std::uint8_t kDfuseErase = 0x41;
// Data blocks are numbered from 2; the address is pointer + (block - 2) * transfer size.
inline constexpr std::uint16_t kFirstDataBlock = 2;

// bmRequestType values of class requests to an interface.
inline constexpr std::uint8_t kClassOut = 0x21;
inline constexpr std::uint8_t kClassIn = 0xa1;
// Standard GET_DESCRIPTOR to the device.
inline constexpr std::uint8_t kStandardIn = 0x80;
inline constexpr std::uint8_t kGetDescriptor = 0x06;

inline constexpr std::uint8_t kDescriptorDevice = 0x01;
inline constexpr std::uint8_t kDescriptorConfiguration = 0x02;
inline constexpr std::uint8_t kDescriptorString = 0x03;
inline constexpr std::uint8_t kDescriptorInterface = 0x04;
inline constexpr std::uint8_t kDescriptorDfuFunctional = 0x21;

// The 8-byte setup packet of a control request.
struct Setup {
  std::uint8_t request_type;
  std::uint8_t request;
  std::uint16_t value;
  std::uint16_t index;
  std::uint16_t length;

  friend bool operator==(const Setup&, const Setup&) = default;
};

// The six bytes of a GETSTATUS answer.
struct StatusReply {
  Status status;
  std::uint32_t poll_timeout_ms;  // 24 bits on the wire
  State state;
  std::uint8_t string_index;
};

[[nodiscard]] std::string_view request_name(Request request);
// "dfuDNBUSY", or "state 42" for a value outside DFU 1.1.
[[nodiscard]] std::string state_name(State state);
// "errWRITE", or "status 0x42".
[[nodiscard]] std::string status_name(Status status);
// "0x08040000".
[[nodiscard]] std::string hex32(std::uint32_t value);

[[nodiscard]] std::expected<StatusReply, Error> parse_status(std::span<const std::uint8_t> bytes);

}  // namespace dfu
