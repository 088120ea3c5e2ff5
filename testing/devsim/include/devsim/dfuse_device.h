#pragma once

// A simulated DfuSe boot loader: USB DFU 1.1 with the DfuSe commands, a flash memory that takes
// data only where it was erased, and erase and program times that it reports through bwPollTimeout
// and enforces. Independent of the engine under test: it has its own descriptors and parser.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devsim {

enum class DfuseAnswer { Ok, Stall, NoDevice, NoAnswer, IoError };

// When the boot loader starts the image it was given, leaving the bus.
enum class DfuseStart {
  AtReset,             // at the host's USB reset after manifestation
  AfterManifestation,  // by itself once manifestation ends, before any reset
  AtLeaveRequest,      // at the leave request (the DNLOAD of no data), cutting it off
  AtLeaveStatus,       // at the GETSTATUS after the leave request, cutting it off
};

// What the boot loader makes of the leave request (the DNLOAD of no data).
enum class DfuseLeave {
  Takes,    // manifests, then starts the image as `starts_image` says
  Stalls,   // refuses it as not done (errNOTDONE, dfuERROR) and answers what follows
  Ignores,  // never answers it, stays in dfuDNLOAD-IDLE and answers what follows
  Hangs,    // never answers it, nor any request after it
};

struct DfuseConfig {
  std::uint16_t vid = 0x2341;
  std::uint16_t pid = 0x0364;
  // wTransferSize, any of 1 to 65535: data block n lands at pointer + (n - 2) * transfer_size,
  // and a longer block is refused.
  std::uint16_t transfer_size = 4096;
  std::uint32_t flash_base = 0x08000000;
  std::uint32_t page_size = 128 * 1024;  // in bytes; the layout names it in KiB when it can
  std::uint32_t page_count = 16;
  std::chrono::milliseconds erase_time{20};   // per page
  std::chrono::milliseconds program_time{2};  // per block
  std::chrono::milliseconds manifest_time{5};
  std::uint8_t attributes =
      0x0b;  // can download, can upload, will detach; not manifestation tolerant
  // The alternate setting's string; empty gives the DfuSe layout of the flash above.
  std::string interface_string;
  bool functional_in_configuration = true;  // else only answered on GET_DESCRIPTOR 0x21
  bool functional_on_request = true;        // GET_DESCRIPTOR 0x21 answered
  DfuseStart starts_image = DfuseStart::AtReset;
  // What the request cut off by AtLeaveRequest or AtLeaveStatus gets (not Ok); every request
  // after it finds the device gone, or, for `cut_off_lasts`, gets the same as it did: the time
  // the device takes to leave the bus once it resets.
  DfuseAnswer cut_off = DfuseAnswer::NoDevice;
  std::chrono::milliseconds cut_off_lasts{0};
  // Every boot loader stays on the bus in all but Takes: none starts its image.
  DfuseLeave leave = DfuseLeave::Takes;
  // The DFU state the device is in before the first request (dfuIDLE; 5 dfuDNLOAD-IDLE and
  // 9 dfuUPLOAD-IDLE are left by ABORT).
  std::uint8_t initial_state = 2;
  // A boot loader that under-reports: bwPollTimeout never asks for more than this while busy
  // (0: poll again at once), so it answers dfuDNBUSY until the operation's real time has passed.
  std::optional<std::chrono::milliseconds> reported_poll_limit;
  // Called, without the device's lock, when the first erase command arrives.
  std::function<void()> on_first_erase;
};

enum class DfuseFaultKind {
  Stall,     // the DNLOAD of the block stalls
  Error,     // the GETSTATUS after the block answers dfuERROR with `status`
  Leave,     // the device leaves the bus when the block arrives
  NoAnswer,  // the device stops answering when the block arrives
  // The device takes the block, then leaves the bus at the GETSTATUS that would confirm it.
  LeaveBeforeConfirming,
};

// A fault at the DNLOAD of data block `block` (wValue; data blocks count from 2).
struct DfuseFault {
  DfuseFaultKind kind;
  std::uint16_t block;
  std::uint8_t status = 0x03;  // errWRITE
};

struct DfuseSetup {
  std::uint8_t request_type;
  std::uint8_t request;
  std::uint16_t value;
  std::uint16_t index;
  std::uint16_t length;
};

struct DfuseResult {
  DfuseAnswer answer;
  std::size_t length;  // bytes moved in the data stage
};

// What the device saw, for tests and the benchmark.
struct DfuseCounters {
  int control_transfers = 0;
  int status_polls = 0;
  int early_polls = 0;  // GETSTATUS that came before the time the device asked for
  int address_commands = 0;
  int erase_commands = 0;
  int data_blocks = 0;
  int aborts = 0;
  std::chrono::milliseconds asked_wait{0};  // sum of the waits the device asked for
};

class DfuseDevice {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit DfuseDevice(DfuseConfig config = {}, Clock clock = {});

  // A control request: `data` holds `setup.length` bytes, sent or to be filled.
  DfuseResult control(const DfuseSetup& setup, std::span<std::uint8_t> data);
  // A USB reset; false when the device is no longer on the bus.
  bool reset();

  // Device descriptor followed by the configuration, as sysfs "descriptors" holds them.
  [[nodiscard]] std::vector<std::uint8_t> descriptors() const;
  [[nodiscard]] const DfuseConfig& config() const { return config_; }

  void inject(DfuseFault fault);
  // Makes the device leave the bus now.
  void unplug();
  // While set, the device stalls every control request.
  void set_stall_all(bool stall);

  [[nodiscard]] std::vector<std::uint8_t> flash() const;
  // The bytes flash held before any erase: a fixed pattern.
  [[nodiscard]] static std::uint8_t initial_byte(std::uint32_t offset);
  [[nodiscard]] std::vector<std::uint32_t> erased_pages() const;  // in the order erased
  [[nodiscard]] DfuseCounters counters() const;
  // The device went through the leave request to start its image.
  [[nodiscard]] bool manifested() const;
  [[nodiscard]] bool reset_seen() const;
  [[nodiscard]] bool gone() const;
  [[nodiscard]] std::uint8_t state() const;

 private:
  enum class Pending { None, Command, Block, Leave };

  DfuseResult answer(const DfuseSetup& setup, std::span<std::uint8_t> data);
  DfuseResult standard(const DfuseSetup& setup, std::span<std::uint8_t> data);
  DfuseResult dfu(const DfuseSetup& setup, std::span<std::uint8_t> data);
  DfuseResult get_status(std::span<std::uint8_t> data);
  DfuseResult stall(std::uint8_t status);
  // Leaves the bus to start the image, cutting off the request it was answering.
  DfuseResult start_image();
  void start_operation(std::chrono::steady_clock::time_point now);
  void finish_operation();
  void fail(std::uint8_t status);
  [[nodiscard]] std::vector<std::uint8_t> configuration() const;
  [[nodiscard]] std::string layout_string() const;
  [[nodiscard]] bool in_flash(std::uint64_t address, std::uint64_t length) const;
  void check_gone();
  // The bwPollTimeout that asks to wait until `until`.
  [[nodiscard]] std::chrono::milliseconds remaining(
      std::chrono::steady_clock::time_point until, std::chrono::steady_clock::time_point now) const;

  DfuseConfig config_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> flash_;
  std::vector<bool> erased_;
  std::vector<std::uint32_t> erase_log_;
  std::optional<DfuseFault> fault_;
  DfuseCounters counters_;

  std::uint8_t state_ = 2;  // dfuIDLE
  std::uint8_t status_ = 0;
  std::uint32_t pointer_ = 0;
  Pending pending_ = Pending::None;
  std::vector<std::uint8_t> pending_data_;
  std::uint16_t pending_block_ = 0;
  std::chrono::steady_clock::time_point busy_until_{};
  bool manifested_ = false;
  bool reset_seen_ = false;
  bool gone_ = false;
  bool silent_ = false;
  bool cutting_off_ = false;  // started its image, not yet off the bus
  bool stall_all_ = false;
  bool first_erase_arrived_ = false;
  std::optional<std::chrono::steady_clock::time_point> leaves_at_;
};

}  // namespace devsim
