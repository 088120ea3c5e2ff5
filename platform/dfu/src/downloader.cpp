/*
 * Drives a DfuSe download as a state machine that returns one Step at a time: a control request, a
 * wait, a USB reset or Done. The caller performs the step and passes its reply and the current
 * time to next. stage_ and its indexes walk the plan: erase each listed page, set the address
 * pointer for each run and send its blocks, then point at the image's start and send the
 * zero-length leave request. phase_ tracks where the current action is in its send, wait and
 * GETSTATUS exchange, and each status reply decides whether to poll again, move on, clear an
 * error, or handle manifestation and the reset. time_bound derives a time limit for the whole
 * download from the same plan.
 */
#include "dfu/downloader.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dfu/format.h"

namespace dfu {
namespace {

std::unexpected<Error> fail(ErrorKind kind, std::string text) {
  return std::unexpected(Error::make(kind, std::move(text)));
}

}  // namespace

// Adds a fixed allowance, an allowance per erased page in proportion to its size with a minimum,
// one per request and one per byte, then caps the sum at kMaxDownloadTime. For example, a 16 KiB
// page is 1/8 of 128 KiB, so it gets an eighth of kEraseAllowancePer128K (floored by the integer
// division) unless that is below kMinEraseAllowance.
TimeBound time_bound(const MemoryLayout& layout, const DownloadPlan& plan) {
  using std::chrono::milliseconds;
  milliseconds limit = kFixedAllowance;
  for (const std::uint32_t address : plan.erase_pages) {
    const auto page = layout.page_at(address);
    // A page not found in the layout counts as 0 bytes and so gets only the minimum allowance.
    const std::uint64_t bytes = page ? page->size : 0;
    const auto pro_rata = milliseconds{static_cast<std::int64_t>(
        bytes * static_cast<std::uint64_t>(kEraseAllowancePer128K.count()) / (128 * 1024))};
    limit += std::max(pro_rata, kMinEraseAllowance);
  }
  std::uint64_t blocks = 0;
  for (const Run& run : plan.runs) blocks += run.blocks(plan.block_size);
  // Each run's address command, the blocks, and the address command before the leave.
  limit += kRequestAllowance * static_cast<std::int64_t>(plan.runs.size() + blocks + 1);
  // Rounds up so that a fractional per-byte allowance still adds whole milliseconds.
  limit += std::chrono::ceil<milliseconds>(kByteAllowance * static_cast<std::int64_t>(plan.size));
  return TimeBound{std::min<milliseconds>(limit, kMaxDownloadTime),
                   dfu::format("the download of {} bytes ({} page erase{}, {} block{})", plan.size,
                               plan.erase_pages.size(), plan.erase_pages.size() == 1 ? "" : "s",
                               blocks, blocks == 1 ? "" : "s")};
}

Downloader::Downloader(std::uint8_t interface, FunctionalDescriptor functional, DownloadPlan plan,
                       std::vector<std::uint8_t> image)
    : interface_(interface),
      functional_(functional),
      plan_(std::move(plan)),
      image_(std::move(image)) {
  // With nothing to erase, the first stage is a run's address command, or the final address
  // command when the plan has no runs either.
  if (plan_.erase_pages.empty())
    stage_ = plan_.runs.empty() ? Stage::LeaveAddress : Stage::RunAddress;
}

// Derives the action only from stage_ and the indexes, without changing state, so describe can
// call it again for error messages. A run's last block is the remainder: a 5000-byte run with
// 2048-byte blocks gives offsets 0, 2048 and 4096 with lengths 2048, 2048 and 904, numbered from
// kFirstDataBlock.
Downloader::Action Downloader::current() const {
  switch (stage_) {
    case Stage::Erase:
      return {stage_, plan_.erase_pages[erase_index_], 0, 0};
    case Stage::RunAddress:
      return {stage_, plan_.runs[run_index_].address, 0, 0};
    case Stage::RunBlock: {
      const Run& run = plan_.runs[run_index_];
      const std::uint32_t offset = block_index_ * plan_.block_size;
      const std::uint32_t length = std::min<std::uint32_t>(plan_.block_size, run.length - offset);
      return {stage_, run.address + offset,
              static_cast<std::uint16_t>(kFirstDataBlock + block_index_), length};
    }
    case Stage::LeaveAddress:
      return {stage_, plan_.start, 0, 0};
    case Stage::Leave:
      // The leave request is a zero-length DNLOAD that carries the first data block number.
      return {stage_, plan_.start, kFirstDataBlock, 0};
    case Stage::End:
      break;
  }
  return {Stage::End, 0, 0, 0};
}

void Downloader::advance() {
  switch (stage_) {
    case Stage::Erase:
      if (++erase_index_ == plan_.erase_pages.size()) {
        stage_ = plan_.runs.empty() ? Stage::LeaveAddress : Stage::RunAddress;
      }
      break;
    case Stage::RunAddress:
      // pointer_ follows the device's address pointer. It is set here by a run's address command
      // and is not moved by that run's blocks, so after a single run that starts at plan_.start
      // the check below skips the final address command.
      pointer_ = plan_.runs[run_index_].address;
      block_index_ = 0;
      stage_ = Stage::RunBlock;
      break;
    case Stage::RunBlock:
      // After the run's last block comes the next run's address command, or the final address
      // command once every run is sent.
      if (++block_index_ == plan_.runs[run_index_].blocks(plan_.block_size)) {
        stage_ = ++run_index_ == plan_.runs.size() ? Stage::LeaveAddress : Stage::RunAddress;
      }
      break;
    case Stage::LeaveAddress:
      pointer_ = plan_.start;
      stage_ = Stage::Leave;
      break;
    case Stage::Leave:
    case Stage::End:
      stage_ = Stage::End;
      break;
  }
  // The device leaves for the address pointer, so it must point at the image's start.
  if (stage_ == Stage::LeaveAddress && pointer_ == plan_.start) stage_ = Stage::Leave;
}

// Builds the wording used in error messages for the given action; End gives the download as a
// whole.
std::string Downloader::describe(const Action& action) const {
  switch (action.stage) {
    case Stage::Erase:
      return dfu::format("erase of page {}", hex32(action.address));
    case Stage::RunAddress:
    case Stage::LeaveAddress:
      return dfu::format("setting the address pointer to {}", hex32(action.address));
    case Stage::RunBlock:
      return dfu::format("block {} ({} bytes at {})", action.block, action.length,
                         hex32(action.address));
    case Stage::Leave:
      return "the leave request";
    case Stage::End:
      break;
  }
  return "the download";
}

// A class OUT DNLOAD with the block number in wValue, the interface in wIndex and the data length
// in wLength.
ControlOut Downloader::dnload(std::uint16_t block, std::vector<std::uint8_t> data) const {
  const auto length = static_cast<std::uint16_t>(data.size());
  return ControlOut{
      Setup{kClassOut, static_cast<std::uint8_t>(Request::Dnload), block, interface_, length},
      std::move(data)};
}

// DfuSe commands go out as block 0: the command byte, then the address least significant byte
// first. For example, 0x08004000 becomes 00 40 00 08.
ControlOut Downloader::command(std::uint8_t code, std::uint32_t address) const {
  return dnload(
      0, {code, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
          static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24)});
}

// The GETSTATUS reply is 6 bytes long, which is the length asked for here.
ControlIn Downloader::get_status() const {
  return ControlIn{
      Setup{kClassIn, static_cast<std::uint8_t>(Request::GetStatus), 0, interface_, 6}};
}

ControlOut Downloader::class_request(Request request) const {
  return ControlOut{Setup{kClassOut, static_cast<std::uint8_t>(request), 0, interface_, 0}, {}};
}

// Clearing busy_since_ makes kMaxBusyTime count separately for each action. When the stages are
// used up, the phase becomes Finished and Done is returned.
std::expected<Step, Error> Downloader::begin_action() {
  const Action action = current();
  busy_since_.reset();
  switch (action.stage) {
    case Stage::Erase:
      phase_ = Phase::Sending;
      return command(kDfuseErase, action.address);
    case Stage::RunAddress:
    case Stage::LeaveAddress:
      phase_ = Phase::Sending;
      return command(kDfuseSetAddress, action.address);
    case Stage::RunBlock: {
      phase_ = Phase::Sending;
      const Run& run = plan_.runs[run_index_];
      // The image index is the run's offset in the image plus the block's distance into the run.
      // For example, a run at 0x08004000 with image_offset 0x4000 and a block at 0x08004800 reads
      // from image index 0x4800.
      const auto from = image_.begin() + static_cast<std::ptrdiff_t>(
                                             run.image_offset + (action.address - run.address));
      return dnload(action.block, std::vector<std::uint8_t>(from, from + action.length));
    }
    case Stage::Leave:
      phase_ = Phase::Sending;
      return dnload(action.block, {});
    case Stage::End:
      break;
  }
  phase_ = Phase::Finished;
  return Done{};
}

// A GETSTATUS, after the wait the last status asked for.
Step Downloader::status_step() {
  // A wait the device asked for is served first as its own step; resetting it to 0 stops the
  // Waiting phase from waiting a second time.
  if (pending_wait_.count() > 0) {
    phase_ = Phase::Waiting;
    return Wait{std::exchange(pending_wait_, std::chrono::milliseconds{0})};
  }
  phase_ = Phase::Polling;
  return get_status();
}

// A failed transfer, an unparsable reply and a bwPollTimeout over kMaxPollWait are all errors.
// `when` names the moment for the message.
std::expected<StatusReply, Error> Downloader::read_status(const Reply& reply,
                                                          std::string_view when) const {
  if (!reply) {
    return fail(ErrorKind::Transfer,
                dfu::format("GETSTATUS {} failed: {}", when, reply.error().text));
  }
  auto status = parse_status(*reply);
  if (!status) return std::unexpected(status.error());
  if (std::chrono::milliseconds{status->poll_timeout_ms} > kMaxPollWait) {
    return fail(ErrorKind::TimedOut,
                dfu::format("the device asked for a {} ms wait {}, more than the {} ms any step "
                            "of a DfuSe boot loader takes",
                            status->poll_timeout_ms, when, kMaxPollWait.count()));
  }
  return status;
}

// `reply` is the outcome of the previous step. The Start, Waiting, Clearing, ManifestWait and
// LeaveWait phases ignore it.
std::expected<Step, Error> Downloader::next(Reply reply,
                                            std::chrono::steady_clock::time_point now) {
  switch (phase_) {
    case Phase::Start:
      // The image size is checked against the plan before any request reaches the device.
      if (image_.size() != plan_.size) {
        return fail(ErrorKind::Image, dfu::format("the image holds {} bytes, the plan {}",
                                                  image_.size(), plan_.size));
      }
      phase_ = Phase::StartStatus;
      return get_status();

    case Phase::StartStatus: {
      auto status = read_status(reply, "before the download");
      if (!status) return std::unexpected(status.error());
      return on_start_status(*status);
    }

    // The reply to CLRSTATUS or ABORT is only checked for a transfer error. No status is read
    // before the first action begins.
    case Phase::StartRecover:
      if (!reply) {
        return fail(ErrorKind::Transfer,
                    dfu::format("returning the device to dfuIDLE failed: {}", reply.error().text));
      }
      return begin_action();

    case Phase::Sending:
      // A failed leave request is not fatal at once, because a device may drop off the bus while
      // it accepts it.
      if (!reply && stage_ == Stage::Leave) {
        return on_leave_failure(reply.error(), "DNLOAD of the leave request", now);
      }
      if (!reply) {
        return fail(ErrorKind::Transfer, dfu::format("DNLOAD of {} failed: {}", describe(current()),
                                                     reply.error().text));
      }
      return status_step();

    case Phase::Waiting:
      phase_ = Phase::Polling;
      return get_status();

    case Phase::Polling: {
      if (!reply && stage_ == Stage::Leave) {
        return on_leave_failure(reply.error(), "GETSTATUS after the leave request", now);
      }
      auto status = read_status(reply, "after " + describe(current()));
      if (!status) return std::unexpected(status.error());
      return on_status(*status, now);
    }

    // The reply to CLRSTATUS is ignored; the device error stored by on_status is returned in
    // either case.
    case Phase::Clearing:
      phase_ = Phase::Finished;
      return std::unexpected(failure_);

    case Phase::ManifestWait:
      phase_ = Phase::Resetting;
      return ResetDevice{};

    case Phase::Resetting:
      // A device that has already left the bus has done what the reset asks of it.
      if (!reply && reply.error().failure != TransferFailure::NoDevice) {
        return fail(ErrorKind::Reset,
                    dfu::format("USB reset after manifestation failed: {}", reply.error().text));
      }
      phase_ = Phase::Finished;
      return Done{};

    case Phase::LeaveWait:
      phase_ = Phase::LeaveProbe;
      return get_status();

    case Phase::LeaveProbe:
      return on_leave_probe(reply, now);

    // Further calls after the end keep returning Done.
    case Phase::Finished:
      return Done{};
  }
  return Done{};
}

// The device must be in dfuIDLE before the first command; the states a previous session can
// leave it in are cleared (dfuERROR) or aborted (an unfinished download or upload).
std::expected<Step, Error> Downloader::on_start_status(const StatusReply& status) {
  // Kept so that the first action's status step waits as long as this start status asked.
  pending_wait_ = std::chrono::milliseconds{status.poll_timeout_ms};
  switch (status.state) {
    case State::DfuIdle:
      return begin_action();
    case State::DfuError:
      phase_ = Phase::StartRecover;
      return class_request(Request::ClrStatus);
    case State::DnloadIdle:
    case State::UploadIdle:
      phase_ = Phase::StartRecover;
      return class_request(Request::Abort);
    default:
      return fail(ErrorKind::Protocol,
                  dfu::format("before the download the device is in {}, expected dfuIDLE",
                              state_name(status.state)));
  }
}

// A transfer from the leave request on failed: the device has left if the transfer found it
// gone, else it is looked at until it is gone or kLeaveBound has passed.
std::expected<Step, Error> Downloader::on_leave_failure(const TransferError& error,
                                                        std::string_view request,
                                                        std::chrono::steady_clock::time_point now) {
  // leave_failed_at_ starts the kLeaveBound window, and each probe after a kLeavePollPause checks
  // whether the device has gone.
  if (error.failure == TransferFailure::NoDevice) return left();
  leave_failure_ = dfu::format("{} failed: {}", request, error.text);
  leave_failed_at_ = now;
  phase_ = Phase::LeaveWait;
  return Wait{kLeavePollPause};
}

std::expected<Step, Error> Downloader::on_leave_probe(const Reply& reply,
                                                      std::chrono::steady_clock::time_point now) {
  // A device that is no longer found has left. Any other failure keeps probing until kLeaveBound
  // has passed since the first failure.
  if (!reply) {
    if (reply.error().failure == TransferFailure::NoDevice) return left();
    if (now - leave_failed_at_ < kLeaveBound) {
      phase_ = Phase::LeaveWait;
      return Wait{kLeavePollPause};
    }
    phase_ = Phase::Finished;
    return fail(ErrorKind::TimedOut,
                dfu::format("the device did not leave: {}, and it was still on the bus {} ms "
                            "later (GETSTATUS failed: {})",
                            leave_failure_, kLeaveBound.count(), reply.error().text));
  }
  // A reply means the device is still present and did not leave, so this ends in an error whether
  // or not the reply parses.
  phase_ = Phase::Finished;
  const auto status = parse_status(*reply);
  if (!status) {
    return fail(ErrorKind::Protocol,
                dfu::format("the device refused the leave request: {}, and it still answers ({})",
                            leave_failure_, status.error().text));
  }
  return fail(ErrorKind::Protocol,
              dfu::format("the device refused the leave request: {}, and it still answers, in {} "
                          "({})",
                          leave_failure_, state_name(status->state), status_name(status->status)));
}

// The device left the bus to run its image while it was asked to leave, or right after.
Step Downloader::left() {
  phase_ = Phase::Finished;
  return Done{};
}

// Polls again after the wait the device asks for, at least kMinBusyPause, unless it has been
// busy with the action for longer than kMaxBusyTime.
std::expected<Step, Error> Downloader::poll_while_busy(const StatusReply& status,
                                                       std::chrono::steady_clock::time_point now) {
  // busy_since_ is set at the action's first busy status and cleared by begin_action, so the limit
  // measures one action at a time.
  if (!busy_since_) busy_since_ = now;
  if (now - *busy_since_ > kMaxBusyTime) {
    return fail(ErrorKind::TimedOut,
                dfu::format("the device stayed in {} for more than {} ms after {}",
                            state_name(status.state), kMaxBusyTime.count(), describe(current())));
  }
  // Waits at least kMinBusyPause even when the device reports a poll timeout of 0.
  pending_wait_ = std::max(std::chrono::milliseconds{status.poll_timeout_ms}, kMinBusyPause);
  return status_step();
}

std::expected<Step, Error> Downloader::on_status(const StatusReply& status,
                                                 std::chrono::steady_clock::time_point now) {
  const Action action = current();
  // Any error state or non-OK status is stored, then CLRSTATUS is sent, and the stored error is
  // returned once its reply arrives.
  if (status.state == State::DfuError || status.status != Status::Ok) {
    failure_ = Error::make(
        ErrorKind::DeviceStatus,
        dfu::format("the device reported {} (status {}) in {} after {}", status_name(status.status),
                    static_cast<int>(status.status), state_name(status.state), describe(action)));
    phase_ = Phase::Clearing;
    return class_request(Request::ClrStatus);
  }
  // The leave request is checked separately because the manifestation states are expected after
  // it.
  if (action.stage == Stage::Leave) return on_leave_status(status, now);
  switch (status.state) {
    case State::DnBusy:
    case State::DnloadSync:
      return poll_while_busy(status, now);
    case State::DnloadIdle:
      // The device's poll timeout is carried into the next action's status step.
      pending_wait_ = std::chrono::milliseconds{status.poll_timeout_ms};
      advance();
      return begin_action();
    default:
      return fail(ErrorKind::Protocol,
                  dfu::format("after {} the device is in {}, expected dfuDNBUSY or dfuDNLOAD-IDLE",
                              describe(action), state_name(status.state)));
  }
}

std::expected<Step, Error> Downloader::on_leave_status(const StatusReply& status,
                                                       std::chrono::steady_clock::time_point now) {
  const std::chrono::milliseconds poll{status.poll_timeout_ms};
  switch (status.state) {
    case State::ManifestSync:
    case State::Manifest:
      // A manifestation-tolerant device is polled until it reports another state. Otherwise its
      // requested wait is served, if any, before the USB reset.
      if (functional_.manifestation_tolerant()) return poll_while_busy(status, now);
      if (poll.count() > 0) {
        phase_ = Phase::ManifestWait;
        return Wait{poll};
      }
      phase_ = Phase::Resetting;
      return ResetDevice{};
    case State::ManifestWaitReset:
      phase_ = Phase::Resetting;
      return ResetDevice{};
    // A device back in dfuIDLE after the leave request counts as a completed download.
    case State::DfuIdle:
      phase_ = Phase::Finished;
      return Done{};
    default:
      return fail(ErrorKind::Protocol,
                  dfu::format("after the leave request the device is in {}, expected dfuMANIFEST",
                              state_name(status.state)));
  }
}

}  // namespace dfu
