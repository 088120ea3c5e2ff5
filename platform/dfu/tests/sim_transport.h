/*
 * The transport and the simulated device read one VirtualClock, shared through make_clock and
 * clock_of, so time moves only when a wait or a missed answer advances it. Each control transfer
 * is checked against the host size limit and handed to the device with a writable buffer. The
 * device's answer becomes a Reply holding data, an empty vector, or a TransferError that mirrors
 * the failure. Tests read the waited and resets counters and steer reset through fail_reset.
 */
#pragma once

// Carries the engine's steps straight to the simulated boot loader, on a virtual clock that the
// waits advance, so poll timing is exact and the tests take no real time.

#include <chrono>
#include <memory>
#include <string>

#include "devsim/dfuse_device.h"
#include "dfu/step.h"

namespace dfu::fakes {

struct VirtualClock {
  std::chrono::steady_clock::time_point now{};
};

class SimTransport {
 public:
  SimTransport(devsim::DfuseDevice& device, std::shared_ptr<VirtualClock> clock)
      : device_(device), clock_(std::move(clock)) {}

  Reply control_out(const Setup& setup, std::span<const std::uint8_t> data) {
    // A request over the limit fails here, as on the host, without reaching the device.
    if (setup.length > kHostLimit) return too_long(setup);
    std::vector<std::uint8_t> buffer(data.begin(), data.end());
    return answer(setup, buffer, false);
  }
  Reply control_in(const Setup& setup) {
    if (setup.length > kHostLimit) return too_long(setup);
    // The buffer is sized to the requested length, and answer then shrinks it to the length the
    // device reports.
    std::vector<std::uint8_t> buffer(setup.length);
    return answer(setup, buffer, true);
  }
  void wait(std::chrono::milliseconds duration) {
    clock_->now += duration;
    // Only explicit waits add to this total; time lost to a missed answer moves the clock but not
    // this total.
    waited += duration;
  }
  std::chrono::steady_clock::time_point now() { return clock_->now; }
  Reply reset() {
    ++resets;
    // Every attempt counts, refused ones included; fail_reset refuses before the device is
    // touched.
    if (fail_reset) return std::unexpected(TransferError{TransferFailure::Other, "reset refused"});
    if (!device_.reset()) return std::unexpected(TransferError{TransferFailure::NoDevice, "gone"});
    return std::vector<std::uint8_t>{};
  }

  std::chrono::milliseconds waited{0};
  int resets = 0;
  bool fail_reset = false;

 private:
  // libusb on Linux refuses a control transfer of more data than this before sending anything.
  static constexpr std::uint16_t kHostLimit = 4096;

  static Reply too_long(const Setup& setup) {
    return std::unexpected(TransferError{
        TransferFailure::Other, "invalid parameter: " + std::to_string(setup.length) + " bytes"});
  }

  Reply answer(const Setup& setup, std::vector<std::uint8_t>& buffer, bool in) {
    const auto result = device_.control(devsim::DfuseSetup{setup.request_type, setup.request,
                                                           setup.value, setup.index, setup.length},
                                        buffer);
    switch (result.answer) {
      case devsim::DfuseAnswer::Ok:
        if (!in) return std::vector<std::uint8_t>{};
        buffer.resize(result.length);
        return buffer;
      case devsim::DfuseAnswer::Stall:
        return std::unexpected(TransferError{TransferFailure::Stall, "stall"});
      case devsim::DfuseAnswer::NoDevice:
        return std::unexpected(TransferError{TransferFailure::NoDevice, "no device"});
      case devsim::DfuseAnswer::IoError:
        return std::unexpected(TransferError{TransferFailure::Other, "I/O error"});
      case devsim::DfuseAnswer::NoAnswer:
        // The transport's time-out passes without an answer.
        clock_->now += kControlTimeout;
        return std::unexpected(TransferError{TransferFailure::Timeout, "timed out"});
    }
    return std::unexpected(TransferError{TransferFailure::Other, "?"});
  }

  // Held by reference, so the device must outlive the transport.
  devsim::DfuseDevice& device_;
  std::shared_ptr<VirtualClock> clock_;
};

inline std::shared_ptr<VirtualClock> make_clock() {
  return std::make_shared<VirtualClock>();
}

inline devsim::DfuseDevice::Clock clock_of(const std::shared_ptr<VirtualClock>& clock) {
  // The lambda holds its own shared_ptr, so the clock lives as long as the device's Clock does.
  return [clock] { return clock->now; };
}

}  // namespace dfu::fakes
