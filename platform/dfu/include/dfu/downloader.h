#pragma once

// Runs a planned DfuSe download as steps: the erases, the address pointer once per run (so
// before every block when the blocks are shorter than the device's transfer size), the data
// blocks, the status polls the device asks for, then leave, manifestation and the reset.
//
// Theory of operation
//
// The download is a list of actions, each one DNLOAD request that the device carries out while
// it reports dfuDNBUSY. The *stage* says which kind of action is current, and the indexes say
// which one of that kind:
//
//   Erase         DfuSe erase command for plan.erase_pages[erase_index_]
//   RunAddress    DfuSe set-address command for the start of plan.runs[run_index_]
//   RunBlock      data block kFirstDataBlock + block_index_ of that run
//   LeaveAddress  set-address to plan.start, when the last run left the pointer elsewhere
//   Leave         the zero-length DNLOAD that ends the download
//   End           nothing left
//
// Stages follow in that order: every erase, then per run its address and its blocks, then the
// leave. `advance` moves to the next action once the device has finished the current one.
//
// The *phase* says where the machine is within the current action, that is, which reply the
// next call of `next` carries:
//
//   Start         nothing yet                   -> GETSTATUS                    StartStatus
//   StartStatus   status before the download    dfuIDLE: first action           Sending
//                                               dfuERROR: CLRSTATUS             StartRecover
//                                               dfuDNLOAD-IDLE, dfuUPLOAD-IDLE:
//                                                 ABORT                         StartRecover
//   StartRecover  the CLRSTATUS or ABORT        -> first action                 Sending
//   Sending       the action's DNLOAD           -> Wait (if asked) or GETSTATUS Waiting/Polling
//                                               Leave failed: gone: Done        Finished
//                                                 else: wait, then GETSTATUS    LeaveWait
//   Waiting       the wait                      -> GETSTATUS                    Polling
//   Polling       a status during the action    dfuDNBUSY: wait, poll again     Waiting/Polling
//                                               dfuDNLOAD-IDLE: next action     Sending
//                                               dfuERROR: CLRSTATUS             Clearing
//                                               after Leave, dfuMANIFEST:
//                                                 tolerant: poll again          Waiting/Polling
//                                                 else: wait, then reset        ManifestWait
//                                               dfuMANIFEST-WAIT-RESET: reset   Resetting
//                                               after Leave, failed: as Sending
//   LeaveWait     the wait after a failed leave -> GETSTATUS                    LeaveProbe
//   LeaveProbe    whether the device is gone    no device: Done                 Finished
//                                               an answer: it refused           Finished
//                                               failed: again, until the bound  LeaveWait
//   Clearing      the CLRSTATUS after dfuERROR  -> the device's error           Finished
//   ManifestWait  the manifestation wait        -> USB reset                    Resetting
//   Resetting     the reset                     -> Done                         Finished
//   Finished      -                             -> Done
//
// The leave. Many boot loaders start the new image as soon as they get the leave request, or
// the status request after it, so that request fails (no device, stall, I/O error, time-out).
// By then every data block has been confirmed written, so a device that has left the bus has
// done what it was asked: the download is done, and whoever looks for it next tells whether it
// came up. Only a transfer that finds the device gone says it has left. After any other failed
// transfer from the leave request on, the device is asked for its status every
// kLeavePollPause: no device ends the download as done; an answer, whatever it says, means the
// device is still there in its boot loader and has refused to leave (a stall of the leave
// request is DFU's errNOTDONE); a device still on the bus kLeaveBound after the failure has not
// left either. A device that answers with dfuERROR, a bad status, a state the protocol does not
// allow or an oversized wait still fails, as does every failure before the leave request.
//
// Every status is held to two limits: a wait the device asks for (bwPollTimeout) longer than
// kMaxPollWait fails at once, and a device still busy with one action kMaxBusyTime after its
// first busy answer fails. While busy it is polled after the wait it asks for, and no sooner
// than kMinBusyPause. The whole download is held to `time_bound(layout, plan)` by the driver,
// on its clock.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "dfu/descriptors.h"
#include "dfu/download_plan.h"
#include "dfu/drive.h"
#include "dfu/error.h"
#include "dfu/memory_layout.h"
#include "dfu/step.h"

namespace dfu {

// The longest wait a status may ask for. The slowest step of a DfuSe boot loader is a sector
// erase: 1-2 s for 128 KiB on STM32F4-class parts, at most 4 s at 8-bit parallelism. The host
// must not poll before the wait is over, so a longer request is refused, not shortened.
inline constexpr std::chrono::milliseconds kMaxPollWait{10'000};

// The longest one action may keep the device busy, however often it asks to be polled. The
// engine erases page by page, never the whole flash, so the slowest action is one sector erase:
// at most 4 s for 128 KiB at 8-bit parallelism, the only one allowed below 2.1 V (1-2 s at
// 32-bit); at that pace a 256 KiB sector, the largest that DfuSe layouts name, takes up to 8 s.
// A 4096-byte block takes under half a second even at 100 us a byte. Thirty seconds is more
// than three times the slowest, leaves room for a boot loader that erases a whole 1 MiB bank at
// the first erase (at most 16 s at 32-bit parallelism), and stays below the fixed part of the
// whole-download bound, so that a hung action fails with its own text.
inline constexpr std::chrono::milliseconds kMaxBusyTime{30'000};

// How long a device whose leave request (or a status after it) failed has to be gone from the
// bus. A boot loader that resets to start its image drops off the bus within milliseconds; the
// host sees it gone at the hub's next status report, a few hundred ms at most behind an external
// hub, later behind a virtual one (USB passthrough into a virtual machine, USB/IP). Five seconds
// is ten times the slow case and still short beside the download.
inline constexpr std::chrono::milliseconds kLeaveBound{5'000};

// The pause before each status request that looks whether such a device is gone.
inline constexpr std::chrono::milliseconds kLeavePollPause{100};

// The shortest pause between status polls while the device is busy, also where it asks for
// none (DFU allows 0). One USB full-speed frame: the host controller schedules control
// transfers by the frame, so polling sooner brings no earlier answer, only more requests; a
// device that asks for 0 ms is polled as often as one that asks for 1 ms. It adds at most 1 ms
// to an action.
inline constexpr std::chrono::milliseconds kMinBusyPause{1};

// What `time_bound` allows, from the same flash figures with a margin of two:
// per erased page, 8 s per 128 KiB of it, at least 1 s;
inline constexpr std::chrono::milliseconds kEraseAllowancePer128K{8'000};
inline constexpr std::chrono::milliseconds kMinEraseAllowance{1'000};
// per DNLOAD (block or address command), 100 ms for its requests and polls;
inline constexpr std::chrono::milliseconds kRequestAllowance{100};
// per byte written, 100 us (the slowest byte programming at 8-bit parallelism);
inline constexpr std::chrono::microseconds kByteAllowance{100};
// and once, for the first status, the leave request and manifestation, three longest waits.
inline constexpr std::chrono::milliseconds kFixedAllowance = 3 * kMaxPollWait;
// The sum never passes this, whatever page count and transfer size a descriptor claims (1-byte
// pages would otherwise allow hours). A 2 MiB image on a slow part, 16 sectors of 128 KiB at
// 4 s each and 100 us a byte, needs under 5 minutes, and the sum gives it about 8.
inline constexpr std::chrono::minutes kMaxDownloadTime{20};

// The longest the download of `plan` may take on a sound device.
[[nodiscard]] TimeBound time_bound(const MemoryLayout& layout, const DownloadPlan& plan);

class Downloader {
 public:
  // `image` holds the plan's `size` bytes, read before the download starts.
  Downloader(std::uint8_t interface, FunctionalDescriptor functional, DownloadPlan plan,
             std::vector<std::uint8_t> image);

  // The next step, given what the previous one produced (ignored on the first call) and the
  // transport's clock when it came.
  [[nodiscard]] std::expected<Step, Error> next(Reply reply,
                                                std::chrono::steady_clock::time_point now);

 private:
  enum class Phase {
    Start,
    StartStatus,
    StartRecover,
    Sending,
    Waiting,
    Polling,
    Clearing,
    ManifestWait,
    Resetting,
    LeaveWait,
    LeaveProbe,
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
  [[nodiscard]] std::expected<StatusReply, Error> read_status(const Reply& reply,
                                                              std::string_view when) const;
  [[nodiscard]] std::expected<Step, Error> on_start_status(const StatusReply& status);
  [[nodiscard]] std::expected<Step, Error> on_status(const StatusReply& status,
                                                     std::chrono::steady_clock::time_point now);
  [[nodiscard]] std::expected<Step, Error> on_leave_status(
      const StatusReply& status, std::chrono::steady_clock::time_point now);
  [[nodiscard]] std::expected<Step, Error> on_leave_failure(
      const TransferError& error, std::string_view request,
      std::chrono::steady_clock::time_point now);
  [[nodiscard]] std::expected<Step, Error> on_leave_probe(
      const Reply& reply, std::chrono::steady_clock::time_point now);
  [[nodiscard]] Step left();
  [[nodiscard]] std::expected<Step, Error> poll_while_busy(
      const StatusReply& status, std::chrono::steady_clock::time_point now);

  std::uint8_t interface_;
  FunctionalDescriptor functional_;
  DownloadPlan plan_;
  std::vector<std::uint8_t> image_;

  Phase phase_ = Phase::Start;
  Stage stage_ = Stage::Erase;
  std::size_t erase_index_ = 0;
  std::size_t run_index_ = 0;
  std::uint32_t block_index_ = 0;
  std::optional<std::uint32_t> pointer_;
  std::chrono::milliseconds pending_wait_{0};
  // The first busy answer to the current action.
  std::optional<std::chrono::steady_clock::time_point> busy_since_;
  // The failed transfer after which the device should leave the bus, and when it failed.
  std::string leave_failure_;
  std::chrono::steady_clock::time_point leave_failed_at_{};
  Error failure_{ErrorKind::Protocol, {}};
};

}  // namespace dfu
