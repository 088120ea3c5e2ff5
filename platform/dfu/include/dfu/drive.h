#pragma once

// The one loop that carries a protocol machine's steps over a transport. The libusb transport
// and the simulator tests both run it.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "dfu/error.h"
#include "dfu/format.h"
#include "dfu/step.h"

namespace dfu {

// What the driver needs from a bus. Each call is made by `drive` alone, one at a time, from the
// thread that runs it; a call never throws and reports every failure in its `Reply`.
//
// control_out(setup, data)
//   Called for a ControlOut step. Sends the request with its `setup.length` bytes of `data`
//   (equal sizes) and waits for the status stage, at most kControlTimeout. Returns an empty
//   vector when the device took all of the bytes, else the TransferError: Stall when the device
//   refused the request, Timeout when it did not answer in time, NoDevice when it has left the
//   bus, Other for the rest (a short write included).
// control_in(setup)
//   Called for a ControlIn step. Asks for up to `setup.length` bytes, waiting at most
//   kControlTimeout. Returns the bytes the device sent (possibly fewer, possibly none), or the
//   TransferError as for control_out.
// wait(duration)
//   Called for a Wait step. Lets `duration` pass on the transport's clock before it returns; the
//   next step is not taken earlier. Cannot fail.
// reset()
//   Called for a ResetDevice step. Resets the device on the bus. Returns an empty vector, or the
//   TransferError; NoDevice when the device was already gone, which a machine may accept.
// now()
//   The transport's clock, the one `wait` lets time pass on; `drive` reads it to hold a machine
//   to its time bound. Monotonic.
template <class T>
concept Transport = requires(T& io, const Setup& setup, std::span<const std::uint8_t> data,
                             std::chrono::milliseconds duration) {
  { io.control_out(setup, data) } -> std::same_as<Reply>;
  { io.control_in(setup) } -> std::same_as<Reply>;
  { io.wait(duration) } -> std::same_as<void>;
  { io.reset() } -> std::same_as<Reply>;
  { io.now() } -> std::same_as<std::chrono::steady_clock::time_point>;
};

// A protocol machine: given the previous step's reply and the transport's clock when it came
// (the start for the first call), the next step.
template <class T>
concept Machine = requires(T& machine, Reply reply, std::chrono::steady_clock::time_point now) {
  { machine.next(std::move(reply), now) } -> std::same_as<std::expected<Step, Error>>;
};

// The longest a run of steps may take, and how a failure past it names the run.
struct TimeBound {
  std::chrono::milliseconds limit;
  std::string what;  // e.g. "the download of 4096 bytes (1 page erase, 1 block)"
};

// Runs `machine` to its end. With a `bound`, the run fails with a TimedOut error instead of
// taking a step once the bound has passed, or a wait that would end past it; a machine that has
// finished has finished, however late.
template <Machine M, Transport T>
[[nodiscard]] std::expected<void, Error> drive(M& machine, T& io,
                                               const std::optional<TimeBound>& bound = {}) {
  const auto deadline = bound ? std::optional(io.now() + bound->limit)
                              : std::optional<std::chrono::steady_clock::time_point>{};
  const auto past = [&](std::chrono::steady_clock::time_point when) {
    return deadline && when > *deadline;
  };
  const auto timed_out = [&] {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(bound->limit).count();
    return std::unexpected(Error::make(
        ErrorKind::TimedOut, dfu::format("{} did not finish within {} s", bound->what, seconds)));
  };
  Reply reply = std::vector<std::uint8_t>{};
  for (;;) {
    auto step = machine.next(std::move(reply), io.now());
    if (!step) return std::unexpected(step.error());
    if (std::holds_alternative<Done>(*step)) return {};
    const auto* wait = std::get_if<Wait>(&*step);
    if (past(io.now() + (wait != nullptr ? wait->duration : std::chrono::milliseconds{0}))) {
      return timed_out();
    }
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
