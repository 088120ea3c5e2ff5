#pragma once

// A controller played through a whole update: it runs as Vandrel on its serial port, restarts
// into its DfuSe boot loader at the 1200-baud touch, takes a download, and after the download's
// reset runs what was written: the setup program (which reports its progress frames on a new
// port) or the runtime (Vandrel again, a plain model, nothing, or the boot loader staying).
// Every step can be made to fail.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "devsim/dfuse_device.h"
#include "devsim/serial_controller.h"
#include "devsim/testbed.h"
#include "devsim/usbfs_handler.h"

namespace devsim {

inline const UsbSerialSpec kVandrelIdentity{0x35D1, 0x0464, "ZV-0001"};
inline constexpr std::uint16_t kPlainModelPid = 0x0064;  // a Krell

// The setup program after its reset: a serial port that plays `output` (progress frames, noise,
// other tags...). It answers a later touch by entering the boot loader again.
struct SetupProgram {
  Script output;
  bool has_port = true;  // false: it never shows up on USB
};

// The runtime after its reset.
enum class RuntimeStart {
  Vandrel,           // back as Vandrel
  PlainModel,        // back as a plain model (35d1:0064)
  Nothing,           // never shows up again
  StayInBootLoader,  // the boot loader's port stays listed
};

using AfterDownload = std::variant<SetupProgram, RuntimeStart>;

struct UpdateScript {
  enum class Start { Vandrel, BootLoader };
  Start start = Start::Vandrel;
  // false: the running controller ignores the touch, so the boot loader never appears.
  bool touch_enters_boot_loader = true;
  // From the touch's close until the boot loader is listed.
  milliseconds boot_loader_delay{100};
  // From the download's reset until what was written shows up.
  milliseconds restart_delay{300};
  // true: each USB device the board shows comes up at a port path of its own, never used
  // before, as behind a virtual hub (USB passthrough into a virtual machine, USB/IP).
  bool new_port_path_each_enumeration = false;
  // What the controller running as Vandrel plays at each open of its port (e.g. its version
  // reply); nothing by default.
  Script vandrel_on_open;
  // What runs after each completed download, in order; after the last, the runtime as Vandrel.
  std::vector<AfterDownload> after_downloads;
  // The boot loader's DfuSe device, and a fault for each visit of the boot loader (in order).
  DfuseConfig dfuse;
  std::vector<std::optional<DfuseFault>> dfu_faults;
};

// One board: everything it shows (Vandrel, its boot loader with the DFU and the serial interface
// on one USB device, the setup program, the runtime) comes up on the same USB port, as a board
// restarting on the port it is plugged into does, or each at a new one when the script says so.
// Several can share a testbed.
class UpdateController {
 public:
  UpdateController(Testbed& bed, UpdateScript script);
  ~UpdateController();
  UpdateController(const UpdateController&) = delete;
  UpdateController& operator=(const UpdateController&) = delete;

  // What happened, in order: "vandrel", "touch", "boot-loader", "download", "setup",
  // "runtime vandrel", "runtime plain-model", "runtime nothing", "runtime boot-loader".
  [[nodiscard]] std::vector<std::string> history() const;
  [[nodiscard]] int count(const std::string& stage) const;
  // Waits until `stage` has happened `times` times in all.
  bool wait_for(const std::string& stage, int times, milliseconds timeout);

  // Flash of the boot loader as each completed download left it, in order.
  [[nodiscard]] std::vector<std::vector<std::uint8_t>> flashed() const;
  // `length` bytes of the flash after download `index`, from `address`.
  [[nodiscard]] std::vector<std::uint8_t> flash_after(std::size_t index, std::uint32_t address,
                                                      std::size_t length) const;

  // What the boot loader's flash went through, summed over all its visits.
  struct FlashUse {
    int erase_commands = 0;
    int data_blocks = 0;
  };
  [[nodiscard]] FlashUse flash_use() const;

  // The board's USB port path ("1-N"): where its latest USB device came up.
  [[nodiscard]] std::string usb_port_path() const;

  // The serial side of what runs now (a port of Vandrel or of the setup program), if any.
  [[nodiscard]] SerialController* running();

 private:
  void run();
  std::shared_ptr<SerialPortSim> make_boot_loader(Testbed& bed, bool touched);
  void start_running(const UsbSerialSpec& identity, Script output, bool answers_touch,
                     Script on_open = {});
  void after_download();
  void note(std::string stage);
  // Where the board's next USB device goes: its port, under a folder not used before; or a new
  // port.
  Testbed::BusPort next_plug();
  // Takes the boot loader off the bus, its serial interface first.
  void remove_boot_loader();

  Testbed& bed_;
  UpdateScript script_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> history_;
  std::vector<std::vector<std::uint8_t>> flashed_;

  std::unique_ptr<SerialController> running_;
  std::shared_ptr<SerialPortSim> running_port_;
  std::shared_ptr<SerialPortSim> boot_loader_port_;
  std::unique_ptr<UsbfsHandler> boot_loader_usb_;
  std::vector<std::unique_ptr<UsbfsHandler>> retired_usb_;  // unplugged, kept until the end
  std::optional<std::string> bus_port_;
  std::size_t boot_loader_visits_ = 0;
  std::size_t downloads_ = 0;
  std::optional<Clock::time_point> restart_at_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace devsim
