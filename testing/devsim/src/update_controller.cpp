#include "devsim/update_controller.h"

#include <algorithm>

namespace devsim {

namespace {
constexpr milliseconds tick{10};
// How long the engine may keep the device open after its reset before the device restarts.
constexpr milliseconds close_grace{100};
}  // namespace

UpdateController::UpdateController(Testbed& bed, UpdateScript script)
    : bed_(bed), script_(std::move(script)) {
  if (script_.start == UpdateScript::Start::Vandrel) {
    note("vandrel");
    start_running(kVandrelIdentity, {}, script_.touch_enters_boot_loader, script_.vandrel_on_open);
  } else {
    boot_loader_port_ = make_boot_loader(bed_, false);
  }
  thread_ = std::thread([this] { run(); });
}

UpdateController::~UpdateController() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  thread_.join();
  // The serial side may still be inside make_boot_loader: stop it before the rest goes.
  running_.reset();
  // The controller is unplugged with it, so a testbed can take another one; a boot loader's
  // serial interface goes before its USB device.
  if (running_port_) bed_.remove(running_port_);
  if (boot_loader_port_) bed_.remove(boot_loader_port_);
  boot_loader_usb_.reset();
  retired_usb_.clear();
}

Testbed::BusPort UpdateController::next_plug() {
  std::lock_guard lock(mutex_);
  if (!bus_port_ || script_.new_port_path_each_enumeration) {
    auto fresh = bed_.new_bus_port();
    bus_port_ = fresh.name;
    return fresh;
  }
  return bed_.replug(*bus_port_);
}

std::string UpdateController::usb_port_path() const {
  std::lock_guard lock(mutex_);
  return bus_port_.value_or("");
}

void UpdateController::remove_boot_loader() {
  std::shared_ptr<SerialPortSim> port;
  std::unique_ptr<UsbfsHandler> usb;
  std::vector<UsbfsHandler*> stayed;
  {
    std::lock_guard lock(mutex_);
    port = std::move(boot_loader_port_);
    usb = std::move(boot_loader_usb_);
    for (const auto& retired : retired_usb_) stayed.push_back(retired.get());
  }
  if (port) bed_.remove(port);
  // A boot loader that stayed after its download is still on the bus too.
  for (auto* retired : stayed) retired->unplug();
  if (usb) {
    usb->unplug();
    std::lock_guard lock(mutex_);
    retired_usb_.push_back(std::move(usb));
  }
}

void UpdateController::note(std::string stage) {
  {
    std::lock_guard lock(mutex_);
    history_.push_back(std::move(stage));
  }
  changed_.notify_all();
}

std::vector<std::string> UpdateController::history() const {
  std::lock_guard lock(mutex_);
  return history_;
}

int UpdateController::count(const std::string& stage) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count(history_.begin(), history_.end(), stage));
}

bool UpdateController::wait_for(const std::string& stage, int times, milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(
      lock, timeout, [&] { return std::count(history_.begin(), history_.end(), stage) >= times; });
}

std::vector<std::vector<std::uint8_t>> UpdateController::flashed() const {
  std::lock_guard lock(mutex_);
  return flashed_;
}

std::vector<std::uint8_t> UpdateController::flash_after(std::size_t index, std::uint32_t address,
                                                        std::size_t length) const {
  std::lock_guard lock(mutex_);
  if (index >= flashed_.size() || address < script_.dfuse.flash_base) return {};
  const std::size_t at = address - script_.dfuse.flash_base;
  const auto& flash = flashed_[index];
  if (at > flash.size()) return {};
  const std::size_t n = std::min(length, flash.size() - at);
  return {flash.begin() + static_cast<std::ptrdiff_t>(at),
          flash.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

UpdateController::FlashUse UpdateController::flash_use() const {
  std::lock_guard lock(mutex_);
  FlashUse use;
  auto add = [&](const std::unique_ptr<UsbfsHandler>& usb) {
    if (!usb) return;
    const auto counters = usb->device().counters();
    use.erase_commands += counters.erase_commands;
    use.data_blocks += counters.data_blocks;
  };
  add(boot_loader_usb_);
  for (const auto& usb : retired_usb_) add(usb);
  return use;
}

SerialController* UpdateController::running() {
  std::lock_guard lock(mutex_);
  return running_.get();
}

// Runs on the serial side's thread at the touch, or at start: the boot loader's port for
// discovery and its DfuSe device for the download, the way the controller shows both.
std::shared_ptr<SerialPortSim> UpdateController::make_boot_loader(Testbed& bed, bool touched) {
  if (touched) note("touch");
  auto device = std::make_shared<DfuseDevice>(script_.dfuse);
  std::size_t visit = 0;
  {
    std::lock_guard lock(mutex_);
    visit = boot_loader_visits_++;
  }
  if (visit < script_.dfu_faults.size() && script_.dfu_faults[visit]) {
    device->inject(*script_.dfu_faults[visit]);
  }
  // One USB device on the board's port: the DFU interface the download uses and the serial
  // interface discovery lists.
  remove_boot_loader();
  const auto plug = next_plug();
  auto usb = std::make_unique<UsbfsHandler>(bed, std::move(device), plug);
  auto port = bed.add_serial_interface(usb->sys_path(), plug.name);
  {
    std::lock_guard lock(mutex_);
    boot_loader_usb_ = std::move(usb);
    boot_loader_port_ = port;
  }
  note("boot-loader");
  return port;
}

void UpdateController::start_running(const UsbSerialSpec& identity, Script output,
                                     bool answers_touch, Script on_open) {
  ControllerScript controller{.on_start = std::move(output), .on_open = std::move(on_open)};
  if (answers_touch) {
    controller.touch = TouchReaction::enter_boot_loader(script_.boot_loader_delay);
    controller.touch.make_boot_loader = [this](Testbed& bed) {
      return make_boot_loader(bed, true);
    };
  }
  auto port = bed_.add_usb_serial(identity, next_plug());
  auto serial = std::make_unique<SerialController>(bed_, port, std::move(controller));
  std::lock_guard lock(mutex_);
  running_port_ = std::move(port);
  running_ = std::move(serial);
}

void UpdateController::after_download() {
  AfterDownload next = RuntimeStart::Vandrel;
  std::unique_ptr<UsbfsHandler> usb;
  {
    std::lock_guard lock(mutex_);
    flashed_.push_back(boot_loader_usb_->device().flash());
    if (downloads_ < script_.after_downloads.size()) next = script_.after_downloads[downloads_];
    ++downloads_;
    usb = std::move(boot_loader_usb_);
  }
  note("download");
  if (std::holds_alternative<RuntimeStart>(next) &&
      std::get<RuntimeStart>(next) == RuntimeStart::StayInBootLoader) {
    // The boot loader stays on the bus, both its interfaces.
    std::lock_guard lock(mutex_);
    retired_usb_.push_back(std::move(usb));
    history_.push_back("runtime boot-loader");
  } else {
    // The device leaves the bus, its serial interface first; the handler stays until the end,
    // since the program may still be closing its handle and umockdev may still be calling into
    // it.
    std::shared_ptr<SerialPortSim> port;
    {
      std::lock_guard lock(mutex_);
      port = std::move(boot_loader_port_);
    }
    if (port) bed_.remove(port);
    usb->unplug();
    std::lock_guard lock(mutex_);
    retired_usb_.push_back(std::move(usb));
  }
  changed_.notify_all();
  if (std::holds_alternative<RuntimeStart>(next) &&
      std::get<RuntimeStart>(next) == RuntimeStart::StayInBootLoader) {
    return;
  }
  std::this_thread::sleep_for(script_.restart_delay);

  if (const auto* setup = std::get_if<SetupProgram>(&next)) {
    note("setup");
    if (setup->has_port) start_running(kVandrelIdentity, setup->output, true);
    return;
  }
  switch (std::get<RuntimeStart>(next)) {
    case RuntimeStart::Vandrel:
      note("runtime vandrel");
      start_running(kVandrelIdentity, {}, true, script_.vandrel_on_open);
      break;
    case RuntimeStart::PlainModel:
      note("runtime plain-model");
      start_running({kVandrelIdentity.vid, kPlainModelPid, kVandrelIdentity.serial}, {}, false);
      break;
    case RuntimeStart::Nothing:
      note("runtime nothing");
      break;
    case RuntimeStart::StayInBootLoader:
      break;
  }
}

void UpdateController::run() {
  // When the reset after a download was first seen; the epoch while none is pending.
  Clock::time_point reset_seen_at{};
  for (;;) {
    SerialController* serial = nullptr;
    UsbfsHandler* usb = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      serial = running_.get();
      usb = boot_loader_usb_.get();
    }
    // The running program went into the boot loader: its serial side has done its part. The
    // serial side's own lock is never taken while ours is held.
    if (serial != nullptr && serial->boot_loader() != nullptr) {
      std::unique_ptr<SerialController> done;
      {
        std::lock_guard lock(mutex_);
        done = std::move(running_);
        running_port_.reset();
      }
      done.reset();
      continue;
    }
    if (usb != nullptr) {
      const auto& device = usb->device();
      if (device.manifested() && (device.reset_seen() || device.gone())) {
        const auto now = Clock::now();
        if (reset_seen_at == Clock::time_point{}) reset_seen_at = now;
        // Let the engine close the device it reset before the device leaves.
        if (usb->open_handles() == 0 || now - reset_seen_at > close_grace) {
          reset_seen_at = Clock::time_point{};
          after_download();
          continue;
        }
      }
    }
    std::this_thread::sleep_for(tick);
  }
}

}  // namespace devsim
