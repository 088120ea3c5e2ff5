#pragma once

// The simulated DfuSe boot loader plugged into a testbed: a USB device in sysfs with its
// descriptors, and a /dev/bus/usb node whose usbfs ioctls (URB submit and reap, claim, alternate
// setting, reset) the simulator answers, so the real libusb carries every request.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devsim/dfuse_device.h"
#include "devsim/testbed.h"

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace devsim {

// How the program used the device node.
struct UsbfsCounters {
  int opens = 0;
  int claims = 0;
  int releases = 0;
  int alt_settings = 0;
  int resets = 0;
};

class UsbfsHandler {
 public:
  // Adds the device under the testbed's USB root on a new bus port.
  UsbfsHandler(Testbed& bed, std::shared_ptr<DfuseDevice> device);
  // The same on a given bus port.
  UsbfsHandler(Testbed& bed, std::shared_ptr<DfuseDevice> device, const Testbed::BusPort& at);
  // The device's sysfs folder, where a composite device's other interfaces go.
  [[nodiscard]] const std::string& sys_path() const { return sys_path_; }
  ~UsbfsHandler();
  UsbfsHandler(const UsbfsHandler&) = delete;
  UsbfsHandler& operator=(const UsbfsHandler&) = delete;

  [[nodiscard]] DfuseDevice& device() { return *device_; }
  [[nodiscard]] const std::string& dev_node() const { return dev_node_; }
  [[nodiscard]] UsbfsCounters counters() const;
  // Handles on the device node that this process opened and has not closed.
  [[nodiscard]] int open_handles() const;

  // Takes the device off the bus: sysfs and /dev entries go, and open handles get ENODEV.
  void unplug();

  // Called from umockdev's handler thread.
  bool handle(UMockdevIoctlClient* client);
  void connected();

 private:
  struct Urb {
    UMockdevIoctlData* data;  // the URB as the client sees it
    unsigned long address;    // the URB's address in the client
  };

  bool submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  bool reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  bool discard(UMockdevIoctlClient* client, unsigned long address);

  Testbed& bed_;
  std::shared_ptr<DfuseDevice> device_;
  std::string sys_path_;
  std::string dev_node_;
  UMockdevIoctlBase* base_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<Urb> done_;        // answered, waiting to be reaped
  std::vector<Urb> unanswered_;  // the device never answers these
  UsbfsCounters counters_;
  bool unplugged_ = false;
};

}  // namespace devsim
