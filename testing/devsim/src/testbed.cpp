#include "devsim/testbed.h"

#include <dirent.h>
#include <sys/eventfd.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "modem_lines.h"

namespace devsim {
namespace {

std::string take(gchar* owned) {
  if (owned == nullptr) throw std::runtime_error("devsim: umockdev refused a device");
  std::string out(owned);
  g_free(owned);
  return out;
}

std::string hex4(std::uint16_t value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", value);
  return buf;
}

}  // namespace

void SerialPortSim::hang_up(const std::string& root) {
  if (master_fd_ < 0 || hung_up_) return;
  hung_up_ = true;
  // The pty's number is free again once the master closes; umockdev's link from it to this
  // device must go with it, or the next port that gets the number cannot be made.
  char name[128];
  if (::ptsname_r(master_fd_, name, sizeof name) == 0) {
    std::string link = name;
    std::replace(link.begin(), link.end(), '/', '_');
    ::unlink((root + "/dev/.ptymap/" + link).c_str());
  }
  const int inert = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (inert < 0) throw std::runtime_error("devsim: no eventfd for a hang-up");
  // dup2 closes the master and puts the inert file in its place in one step.
  ::dup2(inert, master_fd_);
  ::close(inert);
}

ModemLines SerialPortSim::modem_lines() const {
  return handler_->lines();
}
int SerialPortSim::open_count() const {
  return handler_->open_count();
}

bool Testbed::preload_active() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

Testbed::Testbed() {
  if (!preload_active()) {
    throw std::runtime_error("devsim: run under umockdev-wrapper (libumockdev-preload missing)");
  }
  testbed_ = umockdev_testbed_new();
  tty0_path_ =
      take(umockdev_testbed_add_device(testbed_, "tty", "tty0", nullptr, nullptr, nullptr));
  usb_root_ = take(umockdev_testbed_add_device(testbed_, "usb", "usb1", nullptr, "idVendor", "1d6b",
                                               "idProduct", "0002", "busnum", "1", "devnum", "1",
                                               nullptr, "DEVTYPE", "usb_device", nullptr));
}

Testbed::~Testbed() {
  // Ports that were never removed stop answering too: their masters close below.
  for (const auto& handler : handlers_) {
    if (auto live = handler.lock()) live->detach();
  }
  g_object_unref(testbed_);
  retired_handlers_.clear();
  for (const int master : masters_) ::close(master);
}

std::string Testbed::sys_dir() const {
  return take(umockdev_testbed_get_sys_dir(testbed_));
}

Testbed::BusPort Testbed::new_bus_port() {
  std::lock_guard lock(mutex_);
  ++bus_ports_;
  return {"1-" + std::to_string(bus_ports_), bus_ports_ + 1, usb_root_};
}

Testbed::BusPort Testbed::replug(const std::string& name) {
  int devnum = 0;
  int folder = 0;
  {
    std::lock_guard lock(mutex_);
    devnum = ++bus_ports_ + 1;
    folder = ++replugs_;
  }
  // A folder that is not a USB device itself (no DEVTYPE), so nothing lists it.
  const std::string parent =
      take(umockdev_testbed_add_device(testbed_, "usb", ("replug" + std::to_string(folder)).c_str(),
                                       usb_root_.c_str(), nullptr, nullptr));
  return {name, devnum, parent};
}

std::shared_ptr<SerialPortSim> Testbed::add_usb_serial(const UsbSerialSpec& spec) {
  return add_usb_serial(spec, new_bus_port());
}

std::shared_ptr<SerialPortSim> Testbed::add_usb_serial(const UsbSerialSpec& spec,
                                                       const BusPort& bus) {
  std::lock_guard layout(layout_mutex_);
  const std::string vid = hex4(spec.vid);
  const std::string pid = hex4(spec.pid);
  const std::string busnum = "1";
  const std::string devnum = std::to_string(bus.devnum);

  auto port = std::make_shared<SerialPortSim>();
  if (spec.serial) {
    port->usb_path_ = take(umockdev_testbed_add_device(
        testbed_, "usb", bus.name.c_str(), bus.parent.c_str(), "idVendor", vid.c_str(), "idProduct",
        pid.c_str(), "serial", spec.serial->c_str(), "busnum", busnum.c_str(), "devnum",
        devnum.c_str(), "manufacturer", "Zelk", "product", "Zelk controller", nullptr, "DEVTYPE",
        "usb_device", nullptr));
  } else {
    port->usb_path_ = take(umockdev_testbed_add_device(
        testbed_, "usb", bus.name.c_str(), bus.parent.c_str(), "idVendor", vid.c_str(), "idProduct",
        pid.c_str(), "busnum", busnum.c_str(), "devnum", devnum.c_str(), nullptr, "DEVTYPE",
        "usb_device", nullptr));
  }
  const std::string iface_name = bus.name + ":1.0";
  const std::string iface = take(umockdev_testbed_add_device(
      testbed_, "usb", iface_name.c_str(), port->usb_path_.c_str(), "bInterfaceNumber", "00",
      "bInterfaceClass", "02", nullptr, "DEVTYPE", "usb_interface", nullptr));
  port->sys_path_ = add_tty_listed_last(iface, "ttyACM", 166, acm_);
  port->dev_node_ = "/dev/" + port->sys_path_.substr(port->sys_path_.rfind('/') + 1);
  port->owned_paths_ = {port->sys_path_, iface, port->usb_path_};
  port->master_fd_ = umockdev_testbed_get_dev_fd(testbed_, port->dev_node_.c_str());
  masters_.push_back(port->master_fd_);
  port->handler_ = std::make_shared<ModemLineHandler>(testbed_, port->dev_node_, port->master_fd_);
  handlers_.push_back(port->handler_);
  return port;
}

std::shared_ptr<SerialPortSim> Testbed::add_serial_interface(const std::string& usb_device_path,
                                                             const std::string& bus_port_name) {
  std::lock_guard layout(layout_mutex_);
  auto port = std::make_shared<SerialPortSim>();
  port->usb_path_ = usb_device_path;
  const std::string iface_name = bus_port_name + ":1.1";
  const std::string iface = take(umockdev_testbed_add_device(
      testbed_, "usb", iface_name.c_str(), usb_device_path.c_str(), "bInterfaceNumber", "01",
      "bInterfaceClass", "02", nullptr, "DEVTYPE", "usb_interface", nullptr));
  port->sys_path_ = add_tty_listed_last(iface, "ttyACM", 166, acm_);
  port->dev_node_ = "/dev/" + port->sys_path_.substr(port->sys_path_.rfind('/') + 1);
  port->owned_paths_ = {port->sys_path_, iface};
  port->master_fd_ = umockdev_testbed_get_dev_fd(testbed_, port->dev_node_.c_str());
  masters_.push_back(port->master_fd_);
  port->handler_ = std::make_shared<ModemLineHandler>(testbed_, port->dev_node_, port->master_fd_);
  handlers_.push_back(port->handler_);
  return port;
}

std::shared_ptr<SerialPortSim> Testbed::add_pci_serial() {
  std::lock_guard layout(layout_mutex_);
  const int index = pci_++;
  auto port = std::make_shared<SerialPortSim>();
  const std::string slot = "0000:00:16." + std::to_string(index);
  const std::string pci =
      take(umockdev_testbed_add_device(testbed_, "pci", slot.c_str(), nullptr, "vendor", "0x8086",
                                       "device", "0x43e3", nullptr, nullptr));
  port->sys_path_ = add_tty_listed_last(pci, "ttyS", 4, serial_);
  port->dev_node_ = "/dev/" + port->sys_path_.substr(port->sys_path_.rfind('/') + 1);
  port->owned_paths_ = {port->sys_path_, pci};
  port->master_fd_ = umockdev_testbed_get_dev_fd(testbed_, port->dev_node_.c_str());
  masters_.push_back(port->master_fd_);
  port->handler_ = std::make_shared<ModemLineHandler>(testbed_, port->dev_node_, port->master_fd_);
  handlers_.push_back(port->handler_);
  return port;
}

std::string Testbed::add_tty_listed_last(const std::string& parent, const std::string& prefix,
                                         int major, int& counter) {
  const int index = counter++;
  const std::string name = prefix + std::to_string(index);
  const std::string path =
      add_tty(parent, name, std::to_string(major) + ":" + std::to_string(index));
  listed_.push_back(name);
  arrange_listing();
  return path;
}

void Testbed::arrange_listing() {
  // The port listing walks /sys/class/tty in directory order, which is seldom the order of
  // creation (newest first on tmpfs, by name hash on ext4). Tests state the listing order by the
  // order in which they add ports, so the class links are written again until the directory
  // lists them that way.
  const std::string class_dir = sys_dir() + "/class/tty/";
  std::vector<std::pair<std::string, std::string>> links;
  for (const auto& name : listed_) {
    char target[4096];
    const ssize_t n = ::readlink((class_dir + name).c_str(), target, sizeof target - 1);
    if (n <= 0) throw std::runtime_error("devsim: no class link for " + name);
    links.emplace_back(name, std::string(target, static_cast<std::size_t>(n)));
  }
  auto rewrite = [&](bool reversed) {
    for (const auto& link : links) ::unlink((class_dir + link.first).c_str());
    auto write = [&](const auto& link) {
      if (::symlink(link.second.c_str(), (class_dir + link.first).c_str()) != 0) {
        throw std::runtime_error("devsim: cannot relink " + link.first);
      }
    };
    if (reversed) {
      std::for_each(links.rbegin(), links.rend(), write);
    } else {
      std::for_each(links.begin(), links.end(), write);
    }
  };
  if (listing_order() == listed_) return;
  rewrite(false);
  if (listing_order() == listed_) return;
  rewrite(true);
  if (listing_order() == listed_) return;
  throw std::runtime_error(
      "devsim: the file system under the testbed does not keep directory order; "
      "run device tests with TMPDIR on tmpfs");
}

std::string Testbed::add_tty(const std::string& parent, const std::string& name,
                             const std::string& dev) {
  // The description format is the one way to get a pty-backed /dev node.
  const std::string path = parent + "/" + name;
  const std::string description = "P: " + path.substr(4) + "\nN: " + name +
                                  "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + name +
                                  "\nA: dev=" + dev + "\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
    std::string message = error ? error->message : "add_from_string failed";
    g_clear_error(&error);
    throw std::runtime_error("devsim: " + message);
  }
  // The tty's "device" link names the device it belongs to, as in the kernel's sysfs.
  umockdev_testbed_set_attribute_link(testbed_, path.c_str(), "device", "..");
  return path;
}

void Testbed::remove(const std::shared_ptr<SerialPortSim>& port) {
  std::lock_guard layout(layout_mutex_);
  // The handler stops taking calls but stays alive with the testbed: umockdev may still be
  // running a call of it on its own thread while the port goes away.
  port->handler_->detach();
  retired_handlers_.push_back(port->handler_);
  port->hang_up(take(umockdev_testbed_get_root_dir(testbed_)));
  remove_paths(port->owned_paths_);
  port->owned_paths_.clear();
  const std::string name = port->dev_node_.substr(5);
  std::erase(listed_, name);
}

void Testbed::remove_paths(const std::vector<std::string>& sys_paths) {
  const std::string root = take(umockdev_testbed_get_root_dir(testbed_));
  for (const auto& path : sys_paths) {
    // umockdev reads the "dev" attribute of each device it removes. The testbed lives under
    // /dev/shm, and the preload takes any path under /dev/ for a device node: each failed open
    // of one stays in its fixed table of wrapped descriptors for good, which a whole test binary
    // would overflow. An empty attribute names no node, so the removal only reads it.
    const std::string dev_attribute = root + path + "/dev";
    if (::access(dev_attribute.c_str(), F_OK) != 0) {
      if (FILE* file = std::fopen(dev_attribute.c_str(), "w")) std::fclose(file);
    }
    umockdev_testbed_remove_device(testbed_, path.c_str());
  }
}

void Testbed::break_port_listing() {
  umockdev_testbed_remove_device(testbed_, tty0_path_.c_str());
  // Any tty left keeps the class folder alive; once none is left, remove the folder itself.
  const std::string class_dir = sys_dir() + "/class/tty";
  if (DIR* dir = opendir(class_dir.c_str())) {
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const auto& name : names) std::remove((class_dir + "/" + name).c_str());
    ::rmdir(class_dir.c_str());
  }
}

std::vector<std::string> Testbed::listing_order() const {
  std::vector<std::string> names;
  const std::string class_dir = sys_dir() + "/class/tty";
  if (DIR* dir = opendir(class_dir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && name != "tty0") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

}  // namespace devsim
