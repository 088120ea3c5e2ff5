#pragma once

// The one loop that carries a protocol machine's steps over a transport. The libusb transport
// and the simulator tests both run it.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "dfu/error.h"
#include "dfu/format.h"
#include "dfu/step.h"

namespace dfu {

// Reads up to `buffer.size()` bytes of the image; 0 means its end.
using ImageReader = std::function<std::expected<std::size_t, std::string>(std::span<std::uint8_t>)>;

template <class T>
concept Transport = requires(T& io, const Setup& setup, std::span<const std::uint8_t> data,
                             std::chrono::milliseconds duration) {
  { io.control_out(setup, data) } -> std::same_as<Reply>;
  { io.control_in(setup) } -> std::same_as<Reply>;
  { io.wait(duration) } -> std::same_as<void>;
  { io.reset() } -> std::same_as<Reply>;
};

template <class T>
concept Machine = requires(T& machine, Reply reply) {
  { machine.next(std::move(reply)) } -> std::same_as<std::expected<Step, Error>>;
};

namespace detail {

inline Reply read_full(const ImageReader* reader, std::size_t length, std::uint64_t& offset) {
  std::vector<std::uint8_t> data(length);
  std::size_t filled = 0;
  while (filled < length) {
    if (reader == nullptr) {
      return std::unexpected(TransferError{TransferFailure::Other, "no image to read"});
    }
    auto got = (*reader)(std::span(data).subspan(filled));
    if (!got) {
      return std::unexpected(TransferError{
          TransferFailure::Other,
          dfu::format("reading the image at offset {} failed: {}", offset + filled, got.error())});
    }
    if (*got == 0) {
      return std::unexpected(
          TransferError{TransferFailure::Other,
                        dfu::format("the image ended after {} bytes, {} more were expected",
                                    offset + filled, length - filled)});
    }
    filled += *got;
  }
  offset += length;
  return data;
}

}  // namespace detail

// Runs `machine` to its end. `reader` supplies the image for ReadImage steps.
template <Machine M, Transport T>
[[nodiscard]] std::expected<void, Error> drive(M& machine, T& io,
                                               const ImageReader* reader = nullptr) {
  Reply reply = std::vector<std::uint8_t>{};
  std::uint64_t image_offset = 0;
  for (;;) {
    auto step = machine.next(std::move(reply));
    if (!step) return std::unexpected(step.error());
    if (std::holds_alternative<Done>(*step)) return {};
    reply = std::visit(
        [&](auto& s) -> Reply {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, ControlOut>) {
            return io.control_out(s.setup, s.data);
          } else if constexpr (std::is_same_v<S, ControlIn>) {
            return io.control_in(s.setup);
          } else if constexpr (std::is_same_v<S, Wait>) {
            io.wait(s.duration);
            return std::vector<std::uint8_t>{};
          } else if constexpr (std::is_same_v<S, ReadImage>) {
            return detail::read_full(reader, s.length, image_offset);
          } else if constexpr (std::is_same_v<S, ResetDevice>) {
            return io.reset();
          } else {
            return std::vector<std::uint8_t>{};
          }
        },
        *step);
  }
}

}  // namespace dfu
