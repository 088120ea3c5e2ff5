/*
 * Simulates a DfuSe boot loader as a state machine that answers USB control transfers and keeps a
 * flash image that must be erased before it is programmed. `control` takes the lock and calls
 * `answer`, which screens a device that is gone, silent, cut off or stalling everything, then
 * sends GET_DESCRIPTOR to `standard` and class requests for interface 0 to `dfu`. A DNLOAD only
 * records a pending command or block and enters dnload-sync. The next GETSTATUS starts the work in
 * `start_operation`, and a later poll that finds the busy time over commits it in
 * `finish_operation`. The leave request, manifestation and `reset` decide when the device drops
 * off the bus, through `gone_`, `cutting_off_` and `leaves_at_`.
 */
#include "devsim/dfuse_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace devsim {
namespace {

// DFU states and status codes, as the simulator speaks them on the wire.
constexpr std::uint8_t kIdle = 2, kDnloadSync = 3, kDnBusy = 4, kDnloadIdle = 5, kManifestSync = 6,
                       kManifest = 7, kManifestWaitReset = 8, kError = 10;
// Sent as the first byte of every GETSTATUS reply; `stall` and `fail` store one in `status_`, and
// it stays there until CLRSTATUS.
constexpr std::uint8_t kOk = 0x00, kErrTarget = 0x01, kErrProg = 0x06, kErrAddress = 0x08,
                       kErrNotDone = 0x09, kErrStalledPkt = 0x0f;

// String descriptor indices; `configuration` points alternate 0 at the layout string and alternate
// 1 at the option string.
constexpr std::uint8_t kLanguageString = 0, kLayoutString = 4, kOptionString = 5;

// Low byte first, as USB lays out its multi-byte descriptor fields.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Little-endian read of bytes at..at+3; `start_operation` calls it only on a five-byte command at
// offset 1.
std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                                    (bytes[at + 3] << 24));
}

// Length byte, type 0x03, then each char as a two-byte unit with a zero high byte: "Zelk" gives 2
// + 4*2 = 10 bytes. The cap of 254 keeps the length within one byte and cuts at a whole character
// (2 + 126*2).
std::vector<std::uint8_t> string_descriptor(const std::string& text) {
  std::vector<std::uint8_t> out{0, 0x03};
  for (const char c : text) put16(out, static_cast<std::uint8_t>(c));
  out[0] = static_cast<std::uint8_t>(std::min<std::size_t>(out.size(), 254));
  out.resize(out[0]);
  return out;
}

}  // namespace

// Poll time to report: rounded up to whole milliseconds and at least 1, so an unfinished operation
// never reports 0, e.g. 2.3 ms left gives 3 and an elapsed deadline gives 1; then capped by
// reported_poll_limit when set.
std::chrono::milliseconds DfuseDevice::remaining(std::chrono::steady_clock::time_point until,
                                                 std::chrono::steady_clock::time_point now) const {
  auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(until - now),
                       std::chrono::milliseconds{1});
  if (config_.reported_poll_limit) left = std::min(left, *config_.reported_poll_limit);
  return left;
}

DfuseDevice::DfuseDevice(DfuseConfig config, Clock clock)
    : config_(std::move(config)), clock_(std::move(clock)) {
  // Without a clock the device uses steady_clock, so timed operations follow real time.
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  // Sized in size_t before multiplying; every page starts unerased, so a block written before any
  // erase fails with kErrProg.
  flash_.resize(std::size_t{config_.page_size} * config_.page_count);
  for (std::size_t i = 0; i < flash_.size(); ++i) {
    flash_[i] = initial_byte(static_cast<std::uint32_t>(i));
  }
  erased_.assign(config_.page_count, false);
  state_ = config_.initial_state;
}

std::uint8_t DfuseDevice::initial_byte(std::uint32_t offset) {
  // Never 0xff, so an erased byte always differs from the old content.
  return static_cast<std::uint8_t>((offset * 131u + (offset >> 11)) % 251u);
}

std::string DfuseDevice::layout_string() const {
  // A configured interface string wins; otherwise e.g. base 0x08000000 with 8 pages of 2048 gives
  // "@Internal Flash  /0x08000000/08*002Kg".
  if (!config_.interface_string.empty()) return config_.interface_string;
  char text[96];
  const bool kilobytes = config_.page_size % 1024 == 0;
  std::snprintf(text, sizeof text, "@Internal Flash  /0x%08x/%02u*%03u%sg", config_.flash_base,
                config_.page_count, kilobytes ? config_.page_size / 1024 : config_.page_size,
                kilobytes ? "K" : "");
  return text;
}

std::vector<std::uint8_t> DfuseDevice::configuration() const {
  // Bytes 2 and 3, the total length, are filled in at the end, once both interface descriptors and
  // the optional functional descriptor are appended.
  std::vector<std::uint8_t> out{0x09, 0x02, 0, 0, 0x01, 0x01, 0x00, 0x80, 0x32};
  // Alternate 0: the internal flash; alternate 1: option bytes, which a download never uses.
  for (std::uint8_t alternate = 0; alternate < 2; ++alternate) {
    const std::uint8_t string = alternate == 0 ? kLayoutString : kOptionString;
    out.insert(out.end(), {0x09, 0x04, 0x00, alternate, 0x00, 0xfe, 0x01, 0x02, string});
  }
  if (config_.functional_in_configuration) {
    // The same functional descriptor `standard` returns for type 0x21, added only when
    // functional_in_configuration is set.
    out.insert(out.end(), {0x09, 0x21, config_.attributes, 0xff, 0x00});
    put16(out, config_.transfer_size);
    put16(out, 0x011a);
  }
  out[2] = static_cast<std::uint8_t>(out.size());
  out[3] = static_cast<std::uint8_t>(out.size() >> 8);
  return out;
}

std::vector<std::uint8_t> DfuseDevice::descriptors() const {
  // An 18-byte device descriptor followed by the configuration; `standard` slices this buffer at
  // 18 to answer either one.
  std::vector<std::uint8_t> out{0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40};
  put16(out, config_.vid);
  put16(out, config_.pid);
  put16(out, 0x0200);
  out.insert(out.end(), {0x01, 0x02, 0x03, 0x01});
  const auto config = configuration();
  out.insert(out.end(), config.begin(), config.end());
  return out;
}

void DfuseDevice::check_gone() {
  // Latches: once the leave time passes, `gone_` stays true and every later request answers
  // NoDevice.
  if (leaves_at_ && clock_() >= *leaves_at_) gone_ = true;
}

DfuseResult DfuseDevice::control(const DfuseSetup& setup, std::span<std::uint8_t> data) {
  std::unique_lock lock(mutex_);
  const DfuseResult result = answer(setup, data);
  // The flag is cleared whether or not a callback is set; the callback runs after unlocking, so it
  // can call the locking methods such as `unplug` or `inject` without deadlocking.
  if (std::exchange(first_erase_arrived_, false) && config_.on_first_erase) {
    lock.unlock();
    config_.on_first_erase();
  }
  return result;
}

DfuseResult DfuseDevice::answer(const DfuseSetup& setup, std::span<std::uint8_t> data) {
  // The order of the checks sets precedence: gone beats silent, silent beats the cut-off answer,
  // and only requests past the cut-off are counted as control transfers.
  check_gone();
  if (gone_) return {DfuseAnswer::NoDevice, 0};
  if (silent_) return {DfuseAnswer::NoAnswer, 0};
  if (cutting_off_) return {config_.cut_off, 0};
  ++counters_.control_transfers;
  if (stall_all_) return {DfuseAnswer::Stall, 0};
  // Bits 5–6 of the request type pick standard (0x00) or class (0x20); class requests reach `dfu`
  // only for the interface recipient with index 0, and everything else stalls.
  switch (setup.request_type & 0x60) {
    case 0x00:
      return standard(setup, data);
    case 0x20:
      if ((setup.request_type & 0x1f) == 0x01 && setup.index == 0) return dfu(setup, data);
      break;
    default:
      break;
  }
  return {DfuseAnswer::Stall, 0};
}

DfuseResult DfuseDevice::standard(const DfuseSetup& setup, std::span<std::uint8_t> data) {
  // Only device-to-host GET_DESCRIPTOR is served.
  if (setup.request != 0x06 || (setup.request_type & 0x80) == 0) return {DfuseAnswer::Stall, 0};
  const std::uint8_t type = static_cast<std::uint8_t>(setup.value >> 8);
  const std::uint8_t index = static_cast<std::uint8_t>(setup.value);
  std::vector<std::uint8_t> answer;
  const auto all = descriptors();
  switch (type) {
    case 0x01:
      answer.assign(all.begin(), all.begin() + 18);
      break;
    case 0x02:
      if (index != 0) return {DfuseAnswer::Stall, 0};
      answer.assign(all.begin() + 18, all.end());
      break;
    case 0x03:
      switch (index) {
        case kLanguageString:
          answer = {0x04, 0x03, 0x09, 0x04};
          break;
        case 1:
          answer = string_descriptor("Zelk");
          break;
        case 2:
          answer = string_descriptor("Zelk boot loader");
          break;
        case 3:
          answer = string_descriptor("205A37833432");
          break;
        case kLayoutString:
          answer = string_descriptor(layout_string());
          break;
        case kOptionString:
          answer = string_descriptor("@Option Bytes  /0x5200201c/01*128 e");
          break;
        default:
          return {DfuseAnswer::Stall, 0};
      }
      break;
    case 0x21:
      if (!config_.functional_on_request) return {DfuseAnswer::Stall, 0};
      answer = {0x09, 0x21, config_.attributes, 0xff, 0x00};
      put16(answer, config_.transfer_size);
      put16(answer, 0x011a);
      break;
    default:
      return {DfuseAnswer::Stall, 0};
  }
  // The answer is cut to the host's buffer: asking 9 bytes of the configuration returns just its
  // header, whose total length tells the host how much to fetch next.
  const std::size_t length = std::min(answer.size(), data.size());
  std::memcpy(data.data(), answer.data(), length);
  return {DfuseAnswer::Ok, length};
}

DfuseResult DfuseDevice::stall(std::uint8_t status) {
  // Puts the device in the error state, where DNLOAD stalls until CLRSTATUS returns it to idle.
  state_ = kError;
  status_ = status;
  return {DfuseAnswer::Stall, 0};
}

DfuseResult DfuseDevice::start_image() {
  // Setting `manifested_` makes a later reset count as leaving. With a cut-off span the device
  // answers `cut_off` until `check_gone` finds `leaves_at_` passed; otherwise it is gone at once.
  manifested_ = true;
  if (config_.cut_off_lasts.count() > 0) {
    cutting_off_ = true;
    leaves_at_ = clock_() + config_.cut_off_lasts;
  } else {
    gone_ = true;
  }
  return {config_.cut_off, 0};
}

void DfuseDevice::fail(std::uint8_t status) {
  // Unlike `stall`, the request itself was accepted; the error shows only in the status reply, and
  // clearing `pending_` keeps the work from being committed.
  state_ = kError;
  status_ = status;
  pending_ = Pending::None;
}

DfuseResult DfuseDevice::dfu(const DfuseSetup& setup, std::span<std::uint8_t> data) {
  switch (setup.request) {
    case 1: {  // DNLOAD
      if (state_ != kIdle && state_ != kDnloadIdle) return stall(kErrStalledPkt);
      // A zero-length DNLOAD asks to leave, and only from dnload-idle. Hangs silences the device
      // for good, while Ignores drops just this request.
      if (setup.length == 0) {
        if (state_ != kDnloadIdle) return stall(kErrNotDone);
        switch (config_.leave) {
          case DfuseLeave::Takes:
            break;
          case DfuseLeave::Stalls:
            return stall(kErrNotDone);
          case DfuseLeave::Hangs:
            silent_ = true;
            return {DfuseAnswer::NoAnswer, 0};
          case DfuseLeave::Ignores:
            return {DfuseAnswer::NoAnswer, 0};
        }
        if (config_.starts_image == DfuseStart::AtLeaveRequest) return start_image();
        // Otherwise the leave waits in manifest-sync for the next GETSTATUS.
        pending_ = Pending::Leave;
        state_ = kManifestSync;
        return {DfuseAnswer::Ok, 0};
      }
      // Block 0 carries a command, blocks from 2 carry data, and block 1 is refused.
      if (setup.value == 1) return stall(kErrStalledPkt);
      // DFU 1.1: a block carries at most wTransferSize bytes.
      if (setup.value >= 2 && setup.length > config_.transfer_size) return stall(kErrStalledPkt);
      if (setup.value >= 2) {
        // A fault matching this block is used once. Error and LeaveBeforeConfirming are stored
        // again and act at GETSTATUS, so the block is still counted and made pending.
        if (fault_ && fault_->block == setup.value) {
          const DfuseFault fault = *fault_;
          fault_.reset();
          switch (fault.kind) {
            case DfuseFaultKind::Stall:
              return stall(kErrStalledPkt);
            case DfuseFaultKind::Leave:
              gone_ = true;
              return {DfuseAnswer::NoDevice, 0};
            case DfuseFaultKind::NoAnswer:
              silent_ = true;
              return {DfuseAnswer::NoAnswer, 0};
            case DfuseFaultKind::Error:
            case DfuseFaultKind::LeaveBeforeConfirming:
              fault_ = fault;
              break;  // at GETSTATUS
          }
        }
        ++counters_.data_blocks;
        pending_ = Pending::Block;
      } else {
        pending_ = Pending::Command;
        // Only an erase command seen while `erase_commands` is zero; that counter rises only at
        // the GETSTATUS that starts the erase.
        if (!data.empty() && data[0] == 0x41 && counters_.erase_commands == 0) {
          first_erase_arrived_ = true;
        }
      }
      pending_block_ = setup.value;
      pending_data_.assign(data.begin(), data.end());
      state_ = kDnloadSync;
      return {DfuseAnswer::Ok, data.size()};
    }
    case 3:
      return get_status(data);
    case 4:  // CLRSTATUS
      if (state_ != kError) return stall(kErrStalledPkt);
      state_ = kIdle;
      status_ = kOk;
      return {DfuseAnswer::Ok, 0};
    case 5:  // GETSTATE
      if (data.empty()) return {DfuseAnswer::Stall, 0};
      data[0] = state_;
      return {DfuseAnswer::Ok, 1};
    case 6:  // ABORT
      // ABORT drops any pending work and returns to idle, but only from the states listed.
      if (state_ != kIdle && state_ != kDnloadIdle && state_ != 9) return stall(kErrStalledPkt);
      ++counters_.aborts;
      state_ = kIdle;
      pending_ = Pending::None;
      return {DfuseAnswer::Ok, 0};
    default:
      return stall(kErrStalledPkt);
  }
}

void DfuseDevice::start_operation(std::chrono::steady_clock::time_point now) {
  using std::chrono::milliseconds;
  milliseconds time{0};
  // Mass erase is the single byte 0x41 and costs erase_time per page, e.g. 4 pages at 10 ms ask 40
  // ms. A five-byte 0x41 erases one page and 0x21 sets the address pointer; both check the address
  // first, and anything else fails.
  if (pending_ == Pending::Command) {
    const auto& bytes = pending_data_;
    if (bytes.size() == 1 && bytes[0] == 0x41) {
      time = config_.erase_time * config_.page_count;
      ++counters_.erase_commands;
    } else if (bytes.size() == 5 && (bytes[0] == 0x41 || bytes[0] == 0x21)) {
      const std::uint32_t address = get32(bytes, 1);
      if (!in_flash(address, 1)) return fail(kErrTarget);
      if (bytes[0] == 0x41) {
        time = config_.erase_time;
        ++counters_.erase_commands;
      } else {
        time = milliseconds{1};
        ++counters_.address_commands;
      }
    } else {
      return fail(kErrStalledPkt);
    }
  } else if (pending_ == Pending::Block) {
    // An injected Error for this block fails it at its first status poll with the fault's status.
    if (fault_ && fault_->kind == DfuseFaultKind::Error && fault_->block == pending_block_) {
      const std::uint8_t status = fault_->status;
      fault_.reset();
      return fail(status);
    }
    time = config_.program_time;
  }
  busy_until_ = now + time;
  counters_.asked_wait += time;
  // A zero duration commits in this same poll, so the reply already shows dnload-idle.
  state_ = time.count() > 0 ? kDnBusy : kDnloadIdle;
  if (time.count() == 0) finish_operation();
}

void DfuseDevice::finish_operation() {
  // Clearing `pending_` first keeps a repeated poll from committing the same work twice.
  const Pending done = std::exchange(pending_, Pending::None);
  state_ = kDnloadIdle;
  if (done == Pending::Command) {
    const auto& bytes = pending_data_;
    if (bytes.size() == 1) {
      for (std::uint32_t page = 0; page < config_.page_count; ++page) {
        erased_[page] = true;
        erase_log_.push_back(config_.flash_base + page * config_.page_size);
      }
      std::fill(flash_.begin(), flash_.end(), 0xff);
      return;
    }
    const std::uint32_t address = get32(bytes, 1);
    if (bytes[0] == 0x21) {
      pointer_ = address;
      return;
    }
    // Page index from the address: base 0x08000000, pages of 2048 and address 0x08000900 give page
    // 1, so 0x08000800..0x08000fff become 0xff.
    const std::uint32_t page = (address - config_.flash_base) / config_.page_size;
    erased_[page] = true;
    erase_log_.push_back(config_.flash_base + page * config_.page_size);
    std::fill_n(flash_.begin() + std::ptrdiff_t{page} * config_.page_size, config_.page_size, 0xff);
    return;
  }
  if (done == Pending::Block) {
    // Block n lands at pointer + (n-2)*transfer_size, e.g. block 3 with 1024-byte transfers is at
    // pointer + 0x400; 64-bit sums keep it from wrapping.
    const std::uint64_t address =
        std::uint64_t{pointer_} + std::uint64_t{pending_block_ - 2u} * config_.transfer_size;
    if (!in_flash(address, pending_data_.size())) return fail(kErrAddress);
    const std::size_t offset = static_cast<std::size_t>(address - config_.flash_base);
    for (std::size_t i = 0; i < pending_data_.size(); ++i) {
      const std::size_t at = offset + i;
      // Every byte must lie in an erased page and still be 0xff, so writing twice without erasing
      // fails.
      if (!erased_[at / config_.page_size] || flash_[at] != 0xff) return fail(kErrProg);
    }
    std::copy(pending_data_.begin(), pending_data_.end(), flash_.begin() + std::ptrdiff_t(offset));
  }
}

DfuseResult DfuseDevice::get_status(std::span<std::uint8_t> data) {
  // Each poll advances the state machine: sync starts the work, busy counts an early poll or
  // commits, manifest-sync starts the image or manifestation, and manifest ends in idle when bit
  // 0x04 of the attributes is set, otherwise in wait-reset.
  if (data.size() < 6) return stall(kErrStalledPkt);
  ++counters_.status_polls;
  // This fault makes the device vanish before the block's work starts, so nothing of that block
  // reaches flash.
  if (fault_ && fault_->kind == DfuseFaultKind::LeaveBeforeConfirming &&
      pending_ == Pending::Block && fault_->block == pending_block_) {
    gone_ = true;
    return {DfuseAnswer::NoDevice, 0};
  }
  const auto now = clock_();
  std::chrono::milliseconds poll{0};
  switch (state_) {
    case kDnloadSync:
      start_operation(now);
      if (state_ == kDnBusy) poll = remaining(busy_until_, now);
      break;
    case kDnBusy:
      if (now < busy_until_) {
        ++counters_.early_polls;
        poll = remaining(busy_until_, now);
      } else {
        finish_operation();
      }
      break;
    case kManifestSync:
      if (config_.starts_image == DfuseStart::AtLeaveStatus) return start_image();
      pending_ = Pending::None;
      busy_until_ = now + config_.manifest_time;
      counters_.asked_wait += config_.manifest_time;
      poll = config_.manifest_time;
      state_ = kManifest;
      manifested_ = true;
      // With AfterManifestation the device leaves once the manifestation time has passed, as seen
      // by `check_gone`.
      if (config_.starts_image == DfuseStart::AfterManifestation) leaves_at_ = busy_until_;
      break;
    case kManifest:
      if (now < busy_until_) {
        ++counters_.early_polls;
        poll = remaining(busy_until_, now);
      } else {
        state_ = (config_.attributes & 0x04) != 0 ? kIdle : kManifestWaitReset;
      }
      break;
    default:
      break;
  }
  // The poll time goes out as three little-endian bytes; higher bits are dropped.
  const auto ms = static_cast<std::uint32_t>(poll.count());
  const std::uint8_t reply[6] = {status_,
                                 static_cast<std::uint8_t>(ms),
                                 static_cast<std::uint8_t>(ms >> 8),
                                 static_cast<std::uint8_t>(ms >> 16),
                                 state_,
                                 0};
  std::memcpy(data.data(), reply, 6);
  return {DfuseAnswer::Ok, 6};
}

bool DfuseDevice::in_flash(std::uint64_t address, std::uint64_t length) const {
  const std::uint64_t base = config_.flash_base;
  // Done in 64 bits so address + length cannot wrap; a range ending exactly at the flash end is
  // inside.
  return address >= base && address + length <= base + flash_.size();
}

// Fails only once gone. After a manifestation the reset makes the device leave; before it, error,
// status and any pending command or block are dropped and the state returns to idle.
bool DfuseDevice::reset() {
  std::lock_guard lock(mutex_);
  check_gone();
  if (gone_) return false;
  reset_seen_ = true;
  if (manifested_) {
    // The boot loader starts the new image and leaves the bus.
    gone_ = true;
  } else {
    state_ = kIdle;
    status_ = kOk;
    pending_ = Pending::None;
  }
  return true;
}

void DfuseDevice::inject(DfuseFault fault) {
  std::lock_guard lock(mutex_);
  fault_ = fault;
}

void DfuseDevice::set_stall_all(bool stall) {
  std::lock_guard lock(mutex_);
  stall_all_ = stall;
}

void DfuseDevice::unplug() {
  std::lock_guard lock(mutex_);
  gone_ = true;
}

std::vector<std::uint8_t> DfuseDevice::flash() const {
  std::lock_guard lock(mutex_);
  return flash_;
}

std::vector<std::uint32_t> DfuseDevice::erased_pages() const {
  std::lock_guard lock(mutex_);
  return erase_log_;
}

DfuseCounters DfuseDevice::counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

bool DfuseDevice::manifested() const {
  std::lock_guard lock(mutex_);
  return manifested_;
}

bool DfuseDevice::reset_seen() const {
  std::lock_guard lock(mutex_);
  return reset_seen_;
}

bool DfuseDevice::gone() const {
  std::lock_guard lock(mutex_);
  // Checks the leave time itself, since a const method cannot latch `gone_`.
  return gone_ || (leaves_at_ && clock_() >= *leaves_at_);
}

std::uint8_t DfuseDevice::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace devsim
