#pragma once

// Runs a planned DfuSe download as steps: the erases, the address pointer once per run, the
// data blocks, the status polls the device asks for, then leave, manifestation and the reset.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "dfu/descriptors.h"
#include "dfu/download_plan.h"
#include "dfu/error.h"
#include "dfu/step.h"

namespace dfu {

// A device that keeps answering dfuDNBUSY this many times in a row has hung.
inline constexpr int kMaxBusyPolls = 1000;

class Downloader {
 public:
  Downloader(std::uint8_t interface, FunctionalDescriptor functional, DownloadPlan plan);

  // The next step, given what the previous one produced (ignored on the first call).
  [[nodiscard]] std::expected<Step, Error> next(Reply reply);

 private:
  enum class Phase {
    Start,
    StartStatus,
    StartRecover,
    Reading,
    Sending,
    Waiting,
    Polling,
    Clearing,
    ManifestWait,
    Resetting,
    Finished
  };
  enum class Stage { Erase, RunAddress, RunBlock, LeaveAddress, Leave, End };

  struct Action {
    Stage stage;
    std::uint32_t address;
    std::uint16_t block;
    std::uint32_t length;
  };

  [[nodiscard]] Action current() const;
  void advance();
  [[nodiscard]] std::expected<Step, Error> begin_action();
  [[nodiscard]] Step status_step();
  [[nodiscard]] ControlOut dnload(std::uint16_t block, std::vector<std::uint8_t> data) const;
  [[nodiscard]] ControlOut command(std::uint8_t code, std::uint32_t address) const;
  [[nodiscard]] ControlIn get_status() const;
  [[nodiscard]] ControlOut class_request(Request request) const;
  [[nodiscard]] std::string describe(const Action& action) const;
  [[nodiscard]] std::expected<Step, Error> on_status(const StatusReply& status);
  [[nodiscard]] std::expected<Step, Error> on_leave_status(const StatusReply& status);

  std::uint8_t interface_;
  FunctionalDescriptor functional_;
  DownloadPlan plan_;

  Phase phase_ = Phase::Start;
  Stage stage_ = Stage::Erase;
  std::size_t erase_index_ = 0;
  std::size_t run_index_ = 0;
  std::uint32_t block_index_ = 0;
  std::optional<std::uint32_t> pointer_;
  std::chrono::milliseconds pending_wait_{0};
  int busy_polls_ = 0;
  Error failure_{ErrorKind::Protocol, {}};
};

}  // namespace dfu
