#pragma once

#include <string>
#include <utility>

namespace dfu {

// What went wrong, so callers can tell a refused image from a device fault without parsing text.
enum class ErrorKind {
  BadDescriptor,  // a USB or DFU descriptor is missing, short or malformed
  BadLayout,      // the interface string is not a DfuSe memory layout
  Refused,        // the image cannot be placed (size, address space, layout)
  Transfer,       // a control request failed on the bus
  DeviceStatus,   // the device reported dfuERROR with a status code
  Protocol,       // the device answered in a state the protocol does not allow here
  Image,          // the image could not be read
  TimedOut,       // the device asked for a wait past the cap, or the download ran past its bound
  Reset,          // the final USB reset failed
};

// One engine failure: its kind and a one-line text naming the values involved.
struct Error {
  ErrorKind kind;
  std::string text;

  [[nodiscard]] static Error make(ErrorKind kind, std::string text) {
    return Error{kind, std::move(text)};
  }
};

}  // namespace dfu
