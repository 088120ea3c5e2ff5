/*
 * Simulates a USB device's usbfs node under umockdev. The constructor registers a udev/sysfs
 * description of the device on a bus port and attaches an ioctl handler to its /dev/bus/usb node,
 * so umockdev's signals carry the program's usbfs ioctls into handle. Control URBs go to the
 * DfuseDevice as a setup packet plus data stage, and their outcome waits in done_ for a reap or in
 * unanswered_ for a discard; both queues and the counters are guarded by mutex_. unplug takes the
 * device off once, and the destructor unplugs, detaches and releases the URB data still queued.
 */
#include "devsim/usbfs_handler.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace devsim {
namespace {

// handle returns false only for requests it does not know, which tells umockdev this handler did
// not take them.
gboolean on_handle_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  return static_cast<UsbfsHandler*>(self)->handle(client);
}

// Each new client connection to the node counts as one open.
void on_client_connected(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer self) {
  static_cast<UsbfsHandler*>(self)->connected();
}

// Writes the descriptor bytes as one unbroken hex string for the N: and H: lines; for example
// {0x12, 0x01} gives "1201".
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char pair[3];
  for (const auto byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);  // umockdev reads upper-case hex only
    out += pair;
  }
  return out;
}

// Maps a range of the client's memory into a child data object. On failure the error is dropped
// and null comes back, which callers answer with EFAULT. The caller owns the child and must unref
// it.
UMockdevIoctlData* resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length) {
  GError* error = nullptr;
  UMockdevIoctlData* child = umockdev_ioctl_data_resolve(data, offset, length, &error);
  g_clear_error(&error);
  return child;
}

}  // namespace

// Delegates with a fresh bus port from the testbed.
UsbfsHandler::UsbfsHandler(Testbed& bed, std::shared_ptr<DfuseDevice> device)
    : UsbfsHandler(bed, std::move(device), bed.new_bus_port()) {}

UsbfsHandler::UsbfsHandler(Testbed& bed, std::shared_ptr<DfuseDevice> device,
                           const Testbed::BusPort& port)
    : bed_(bed), device_(std::move(device)) {
  // Three digits plus the terminator: devnum 5 gives "005", used in the node path and in DEVNUM.
  char devnum[4];
  std::snprintf(devnum, sizeof devnum, "%03d", port.devnum);
  char ids[16];
  // Both ids go into one buffer as four lower-case hex digits with a newline between, then get
  // sliced: vid 0x1234 and pid 0xabcd give "1234\nabcd", so vid is chars 0 to 3 and pid chars 5 to
  // 8.
  std::snprintf(ids, sizeof ids, "%04x\n%04x", device_->config().vid, device_->config().pid);
  const std::string vid(ids, 4), pid(ids + 5, 4);
  const std::string descriptors = hex(device_->descriptors());
  sys_path_ = port.parent + "/" + port.name;
  // Every device sits on bus 001; only the device number changes from port to port.
  dev_node_ = std::string("/dev/bus/usb/001/") + devnum;
  // umockdev's text record format: P: is the device path (sys_path_ without its first four
  // characters), N: the node with its contents, E: udev properties, A: sysfs attributes, H: a
  // binary attribute.
  const std::string description =
      "P: " + sys_path_.substr(4) + "\nN: bus/usb/001/" + devnum + "=" + descriptors +
      "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=" + dev_node_ +
      "\nE: BUSNUM=001\nE: DEVNUM=" + devnum + "\nE: PRODUCT=" + vid + "/" + pid +
      "/200\nA: idVendor=" + vid + "\nA: idProduct=" + pid +
      "\nA: busnum=1\nA: devnum=" + std::to_string(port.devnum) +
      "\nA: speed=480\nA: bConfigurationValue=1" +
      "\nA: bNumConfigurations=1\nA: manufacturer=Zelk\nA: product=Zelk boot loader" +
      "\nH: descriptors=" + descriptors + "\n";
  GError* error = nullptr;
  // The whole description goes into the exception, so the rejected record can be seen.
  if (!umockdev_testbed_add_from_string(bed_.raw(), description.c_str(), &error)) {
    std::string message = error ? error->message : "add_from_string failed";
    g_clear_error(&error);
    throw std::runtime_error("devsim: " + message + "\n" + description);
  }
  // Both signals carry this handler as user data, so it must stay alive while base_ is attached.
  base_ = UMOCKDEV_IOCTL_BASE(g_object_new(UMOCKDEV_TYPE_IOCTL_BASE, nullptr));
  g_signal_connect(base_, "handle-ioctl", G_CALLBACK(on_handle_ioctl), this);
  g_signal_connect(base_, "client-connected", G_CALLBACK(on_client_connected), this);
  if (!umockdev_testbed_attach_ioctl(bed_.raw(), dev_node_.c_str(), base_, &error)) {
    std::string message = error ? error->message : "attach_ioctl failed";
    g_clear_error(&error);
    throw std::runtime_error("devsim: " + message);
  }
}

// Unplugs first (a no-op if already done), detaches so no new requests arrive, disconnects the
// signals before base_ is dropped, then releases the reference each queued URB still holds.
UsbfsHandler::~UsbfsHandler() {
  unplug();
  umockdev_testbed_detach_ioctl(bed_.raw(), dev_node_.c_str(), nullptr);
  g_signal_handlers_disconnect_by_data(base_, this);
  g_object_unref(base_);
  std::lock_guard lock(mutex_);
  for (auto& urb : done_) g_object_unref(urb.data);
  for (auto& urb : unanswered_) g_object_unref(urb.data);
}

UsbfsCounters UsbfsHandler::counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

int UsbfsHandler::open_handles() const {
  // umockdev reports no close of a usbfs client, so count this process's descriptors that still
  // point at the node's backing file.
  int open = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code link_error;
    const std::string target = std::filesystem::read_symlink(entry.path(), link_error).string();
    // A link counts when its target ends with the node path and is longer than it. With dev_node_
    // "/dev/bus/usb/001/005", a target under the testbed's root ending in that path counts; the
    // bare path itself does not. If /proc/self/fd cannot be read, the loop has no entries and the
    // result is 0.
    if (!link_error && target.ends_with(dev_node_) && target.size() > dev_node_.size()) ++open;
  }
  return open;
}

void UsbfsHandler::connected() {
  std::lock_guard lock(mutex_);
  ++counters_.opens;
}

// The flag makes unplug run once: a later call, such as the destructor's, returns before touching
// the device or the testbed again. The removal itself runs outside the lock.
void UsbfsHandler::unplug() {
  {
    std::lock_guard lock(mutex_);
    if (unplugged_) return;
    unplugged_ = true;
  }
  device_->unplug();
  bed_.remove_paths({sys_path_});
}

bool UsbfsHandler::handle(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  // Read once on entry, so the pass-through requests answer by the device's state when the request
  // came.
  const bool gone = device_->gone();
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* caps = resolve(arg, 0, sizeof(std::uint32_t));
      if (caps == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
      }
      // The capabilities the emulation claims, written into the client's 32-bit word.
      const std::uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
      std::memcpy(caps->data, &value, sizeof value);
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(caps);
      return true;
    }
    // These requests never reach the device model. They succeed while it is present and fail with
    // ENODEV once it is gone; only claim, release and set-interface are counted.
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_DISCONNECT_CLAIM:
    case USBDEVFS_IOCTL: {
      {
        std::lock_guard lock(mutex_);
        if (request == USBDEVFS_CLAIMINTERFACE) ++counters_.claims;
        if (request == USBDEVFS_RELEASEINTERFACE) ++counters_.releases;
        if (request == USBDEVFS_SETINTERFACE) ++counters_.alt_settings;
      }
      if (gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
      } else {
        umockdev_ioctl_client_complete(client, 0, 0);
      }
      return true;
    }
    case USBDEVFS_RESET: {
      {
        std::lock_guard lock(mutex_);
        // Counted even when the device refuses the reset, which the client then sees as ENODEV.
        ++counters_.resets;
      }
      if (device_->reset()) {
        umockdev_ioctl_client_complete(client, 0, 0);
      } else {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
      }
      return true;
    }
    case USBDEVFS_SUBMITURB:
      return submit(client, arg);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
      return reap(client, arg);
    case USBDEVFS_DISCARDURB: {
      // The argument is the URB's address itself, not a pointer to data.
      unsigned long address = 0;
      // Copies no more than the argument holds; a shorter argument leaves the upper bytes zero.
      std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, arg->data_len));
      return discard(client, address);
    }
    default:
      return false;
  }
}

bool UsbfsHandler::submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  UMockdevIoctlData* urb_data = resolve(arg, 0, sizeof(usbdevfs_urb));
  if (urb_data == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return true;
  }
  auto* urb = reinterpret_cast<usbdevfs_urb*>(urb_data->data);
  // Only control URBs that hold at least the 8-byte setup packet are taken; anything else gets
  // EINVAL.
  if (urb->type != USBDEVFS_URB_TYPE_CONTROL || urb->buffer_length < 8) {
    g_object_unref(urb_data);
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return true;
  }
  UMockdevIoctlData* buffer = resolve(urb_data, offsetof(usbdevfs_urb, buffer),
                                      static_cast<std::size_t>(urb->buffer_length));
  if (buffer == nullptr) {
    g_object_unref(urb_data);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return true;
  }
  const std::uint8_t* setup = buffer->data;
  // The setup fields are little-endian: bytes 06 07 at offsets 2 and 3 give the value 0x0706.
  const DfuseSetup request{setup[0], setup[1],
                           static_cast<std::uint16_t>(setup[2] | (setup[3] << 8)),
                           static_cast<std::uint16_t>(setup[4] | (setup[5] << 8)),
                           static_cast<std::uint16_t>(setup[6] | (setup[7] << 8))};
  // The data stage is capped by both wLength and the buffer after the setup: wLength 2048 with
  // buffer_length 1032 gives 1024.
  const std::size_t room =
      std::min<std::size_t>(request.length, static_cast<std::size_t>(urb->buffer_length) - 8);
  const DfuseResult result = device_->control(request, std::span(buffer->data + 8, room));
  g_object_unref(buffer);
  // NoDevice fails the submit itself, and nothing is queued.
  if (result.answer == DfuseAnswer::NoDevice) {
    g_object_unref(urb_data);
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return true;
  }
  std::lock_guard lock(mutex_);
  // The queue entry keeps the reference on urb_data until a reap or the destructor releases it.
  // Entries are keyed by the client address, so DISCARDURB can find them.
  const Urb entry{urb_data, urb_data->client_addr};
  switch (result.answer) {
    case DfuseAnswer::Ok:
      urb->status = 0;
      urb->actual_length = static_cast<int>(result.length);
      done_.push_back(entry);
      break;
    case DfuseAnswer::Stall:
      urb->status = -EPIPE;
      urb->actual_length = 0;
      done_.push_back(entry);
      break;
    case DfuseAnswer::IoError:
      // As the kernel reports a transfer cut by the device's reset; libusb: LIBUSB_ERROR_IO.
      urb->status = -EPROTO;
      urb->actual_length = 0;
      done_.push_back(entry);
      break;
    default:
      // Any other answer leaves the URB pending until a discard, but the submit still succeeds.
      unanswered_.push_back(entry);
      break;
  }
  umockdev_ioctl_client_complete(client, 0, 0);
  return true;
}

// Completed URBs come out oldest first. With none ready, both reap requests return at once: EAGAIN
// while the device is present, ENODEV once it is gone.
bool UsbfsHandler::reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  std::unique_lock lock(mutex_);
  if (done_.empty()) {
    lock.unlock();
    umockdev_ioctl_client_complete(client, -1, device_->gone() ? ENODEV : EAGAIN);
    return true;
  }
  const Urb urb = done_.front();
  done_.erase(done_.begin());
  lock.unlock();
  UMockdevIoctlData* pointer = resolve(arg, 0, sizeof(void*));
  if (pointer == nullptr) {
    g_object_unref(urb.data);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return true;
  }
  // Writes the URB's client address into the caller's pointer slot, so the program gets back the
  // same urb it submitted.
  umockdev_ioctl_data_set_ptr(pointer, 0, urb.data);
  umockdev_ioctl_client_complete(client, 0, 0);
  g_object_unref(pointer);
  g_object_unref(urb.data);
  return true;
}

// Only a pending URB can be discarded. It moves to done_ with status -ENOENT, so the next reap
// hands it back; an address that is not pending gets EINVAL. The return right after erase keeps
// the invalid iterator from being used.
bool UsbfsHandler::discard(UMockdevIoctlClient* client, unsigned long address) {
  std::lock_guard lock(mutex_);
  for (auto it = unanswered_.begin(); it != unanswered_.end(); ++it) {
    if (it->address != address) continue;
    auto* urb = reinterpret_cast<usbdevfs_urb*>(it->data->data);
    urb->status = -ENOENT;
    urb->actual_length = 0;
    done_.push_back(*it);
    unanswered_.erase(it);
    umockdev_ioctl_client_complete(client, 0, 0);
    return true;
  }
  umockdev_ioctl_client_complete(client, -1, EINVAL);
  return true;
}

}  // namespace devsim
