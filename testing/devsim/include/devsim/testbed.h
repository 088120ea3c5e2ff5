#pragma once

// A umockdev testbed of simulated serial devices. Code under test, running under
// umockdev-wrapper, sees them through the real libserialport and libusb.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace devsim {

struct UsbSerialSpec {
  std::uint16_t vid;
  std::uint16_t pid;
  std::optional<std::string> serial;  // absent: the device reports no serial number
};

// A change of the modem-control lines, as the device at the far end sees it.
struct LineChange {
  std::chrono::steady_clock::time_point when;
  bool dtr;
  bool rts;
};

// Modem-control lines as the device sees them: like the kernel's tty layer, an open raises DTR and
// RTS and the last close drops both (HUPCL); in between the program sets them through the ioctls.
struct ModemLines {
  bool dtr = false;
  bool rts = false;
  int dtr_raises = 0;               // how often the program itself asked for DTR high
  std::vector<LineChange> changes;  // every change, in order
};

class ModemLineHandler;

// One simulated serial port: its sysfs device, its /dev node backed by a pty, and the modem-line
// state the program set on it.
class SerialPortSim {
 public:
  [[nodiscard]] const std::string& dev_node() const { return dev_node_; }  // "/dev/ttyACM0"
  [[nodiscard]] const std::string& sys_path() const { return sys_path_; }  // the tty's sysfs path
  [[nodiscard]] const std::string& usb_path() const { return usb_path_; }  // the USB device, if any
  // The bus port its USB device is plugged into ("1-N"), the name of that device's folder.
  [[nodiscard]] std::string bus_port() const { return usb_path_.substr(usb_path_.rfind('/') + 1); }
  // The pty master: what the controller writes here the program reads from the port. Once the
  // port is removed the pty is hung up and this descriptor leads nowhere (never readable).
  [[nodiscard]] int master_fd() const { return master_fd_; }
  // Still readable after the port was removed: then the state it had when it left.
  [[nodiscard]] ModemLines modem_lines() const;
  // How often the program opened the port.
  [[nodiscard]] int open_count() const;

 private:
  friend class Testbed;
  // Closes the pty's master side, so that whoever holds the port open sees the hang-up of an
  // unplugged device (reads end, poll reports POLLHUP), as the kernel shows it. The descriptor
  // number stays taken by an inert file until the testbed closes it, so a thread still polling
  // it reads nothing. `root` is the testbed's root folder.
  void hang_up(const std::string& root);

  std::string dev_node_;
  std::string sys_path_;
  std::string usb_path_;
  std::vector<std::string> owned_paths_;  // sysfs paths to remove, children first
  int master_fd_ = -1;
  bool hung_up_ = false;
  std::shared_ptr<ModemLineHandler> handler_;
};

class Testbed {
 public:
  // Needs the umockdev preload (run under umockdev-wrapper). Keeps a device-less virtual tty so
  // that /sys/class/tty exists even with no port attached.
  Testbed();
  ~Testbed();
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  [[nodiscard]] static bool preload_active();

  // Where a USB device is plugged: its port on the bus ("1-N", which names the device's sysfs
  // folder and gives libusb its port numbers), a device number, and the sysfs folder it goes in.
  struct BusPort {
    std::string name;
    int devnum;
    std::string parent;
  };

  // A USB serial device (CDC ACM) with its interface and tty, listed after every port already
  // attached. Each call uses a new bus port and tty name, never reusing a removed one.
  std::shared_ptr<SerialPortSim> add_usb_serial(const UsbSerialSpec& spec);
  // The same on a given bus port (from new_bus_port or replug).
  std::shared_ptr<SerialPortSim> add_usb_serial(const UsbSerialSpec& spec, const BusPort& at);
  // A serial interface with its tty under a USB device already there (a composite device such
  // as a boot loader with a DFU and a serial interface). Removing the port removes the interface
  // and the tty only; the device stays with whoever added it.
  std::shared_ptr<SerialPortSim> add_serial_interface(const std::string& usb_device_path,
                                                      const std::string& bus_port_name);
  // A serial port on the PCI bus (not USB), listed after every port already attached.
  std::shared_ptr<SerialPortSim> add_pci_serial();
  // Unplugs the port: its tty, interface and USB device leave sysfs.
  void remove(const std::shared_ptr<SerialPortSim>& port);

  // Makes listing the serial ports fail: /sys/class/tty disappears.
  void break_port_listing();

  // The tty names in the order the port listing will walk them.
  [[nodiscard]] std::vector<std::string> listing_order() const;

  [[nodiscard]] UMockdevTestbed* raw() const { return testbed_; }
  [[nodiscard]] std::string sys_dir() const;

  // A fresh USB bus port ("1-N") and device number for a new USB device; never reused.
  BusPort new_bus_port();
  // The bus port `name` again, for a device that comes back on it (a board restarting into its
  // boot loader): the same name, a new device number, and a sysfs folder of its own. umockdev
  // cannot take a removed sysfs path again, but libusb and the tty's device link see only the
  // folder's own name, so the device shows at the same port path.
  BusPort replug(const std::string& name);
  // The sysfs path of the root hub that USB devices hang under.
  [[nodiscard]] const std::string& usb_root() const { return usb_root_; }
  // Removes sysfs devices, given children first.
  void remove_paths(const std::vector<std::string>& sys_paths);

 private:
  std::string add_tty(const std::string& parent, const std::string& name, const std::string& dev);
  std::string add_tty_listed_last(const std::string& parent, const std::string& prefix, int major,
                                  int& counter);
  void arrange_listing();

  UMockdevTestbed* testbed_;
  std::string tty0_path_;
  std::string usb_root_;
  mutable std::mutex mutex_;
  std::mutex layout_mutex_;          // held while ports are added or removed
  std::vector<std::string> listed_;  // tty names in the listing order tests asked for
  std::vector<std::shared_ptr<ModemLineHandler>> retired_handlers_;  // of removed ports
  std::vector<std::weak_ptr<ModemLineHandler>> handlers_;            // of every port
  std::vector<int> masters_;  // every port's pty master, which umockdev never closes
  int bus_ports_ = 0;
  int replugs_ = 0;
  int acm_ = 0;
  int serial_ = 4;
  int pci_ = 0;
};

}  // namespace devsim
