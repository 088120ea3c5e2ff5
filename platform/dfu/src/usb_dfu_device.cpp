/*
 * Opens a DFU interface over a libusb device handle and downloads images to it. Both steps run a
 * transport-independent stepper, OpenSequence or Downloader, through drive with a LibusbTransport
 * that performs each control request synchronously. The transport maps libusb error codes onto
 * TransferFailure kinds and provides real sleeps and the steady clock. download plans the write,
 * reads the whole image, and computes a time bound before the first transfer.
 */
#include "dfu/usb_dfu_device.h"

#include <libusb.h>

#include <thread>

#include "dfu/download_plan.h"
#include "dfu/downloader.h"
#include "dfu/format.h"

namespace dfu {
namespace {

// A pipe error becomes a stall, and both NO_DEVICE and NOT_FOUND count as the device being gone,
// which are the kinds the steppers branch on. The text names request type, request and wValue so a
// log shows which transfer failed.
TransferError transfer_error(int code, const Setup& setup) {
  TransferFailure failure = TransferFailure::Other;
  switch (code) {
    case LIBUSB_ERROR_PIPE:
      failure = TransferFailure::Stall;
      break;
    case LIBUSB_ERROR_TIMEOUT:
      failure = TransferFailure::Timeout;
      break;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      failure = TransferFailure::NoDevice;
      break;
    default:
      break;
  }
  return TransferError{failure, dfu::format("{} ({}) on request {:#04x}/{:#04x} wValue {:#06x}",
                                            libusb_strerror(code), libusb_error_name(code),
                                            setup.request_type, setup.request, setup.value)};
}

// Carries the core's steps over one libusb device handle.
class LibusbTransport {
 public:
  // The handle is borrowed; no member of this class closes it.
  explicit LibusbTransport(libusb_device_handle* handle) : handle_(handle) {}

  // The data is copied into a mutable buffer because libusb_control_transfer takes a non-const
  // pointer. setup.length, not data.size(), is the length sent, so the two must agree. Moving
  // fewer bytes than setup.length is an error, and success returns an empty reply.
  Reply control_out(const Setup& setup, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> buffer(data.begin(), data.end());
    const int done = libusb_control_transfer(handle_, setup.request_type, setup.request,
                                             setup.value, setup.index, buffer.data(), setup.length,
                                             static_cast<unsigned>(kControlTimeout.count()));
    if (done < 0) return std::unexpected(transfer_error(done, setup));
    if (done != setup.length) {
      return std::unexpected(
          TransferError{TransferFailure::Other,
                        dfu::format("the device took {} of {} bytes", done, setup.length)});
    }
    return std::vector<std::uint8_t>{};
  }

  // Allocates setup.length bytes and trims the buffer to what the device actually sent. A short
  // answer is not an error here; the parsers judge the lengths.
  Reply control_in(const Setup& setup) {
    std::vector<std::uint8_t> buffer(setup.length);
    const int done = libusb_control_transfer(handle_, setup.request_type, setup.request,
                                             setup.value, setup.index, buffer.data(), setup.length,
                                             static_cast<unsigned>(kControlTimeout.count()));
    if (done < 0) return std::unexpected(transfer_error(done, setup));
    buffer.resize(static_cast<std::size_t>(done));
    return buffer;
  }

  // Blocks the calling thread, so the poll waits the steppers ask for become real sleeps.
  void wait(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

  std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

  // A reset that finds the device gone is classed NoDevice, the same way transfer_error classes
  // it.
  Reply reset() {
    const int code = libusb_reset_device(handle_);
    if (code != 0) {
      return std::unexpected(
          TransferError{code == LIBUSB_ERROR_NO_DEVICE || code == LIBUSB_ERROR_NOT_FOUND
                            ? TransferFailure::NoDevice
                            : TransferFailure::Other,
                        dfu::format("{} ({})", libusb_strerror(code), libusb_error_name(code))});
    }
    return std::vector<std::uint8_t>{};
  }

 private:
  libusb_device_handle* handle_;
};

}  // namespace

// The whole opening exchange runs before the object is built, so a UsbDfuDevice exists only with a
// complete target.
std::expected<UsbDfuDevice, Error> UsbDfuDevice::open(libusb_device_handle* handle,
                                                      std::uint8_t interface,
                                                      std::uint8_t alternate) {
  OpenSequence sequence(interface, alternate);
  LibusbTransport transport(handle);
  if (auto done = drive(sequence, transport); !done) return std::unexpected(done.error());
  return UsbDfuDevice(handle, sequence.target());
}

std::expected<void, Error> UsbDfuDevice::download(const ImageReader& reader, std::uint64_t size) {
  // Uses the address override when one was set, and otherwise the address of the layout's first
  // region.
  const std::uint32_t start = address_override_.value_or(target_.layout.regions.front().address);
  // Planning comes before any read or transfer, so an image that does not fit is refused without
  // touching the device.
  auto plan = plan_download(target_.layout, start, size, target_.functional.transfer_size);
  if (!plan) return std::unexpected(plan.error());
  // The whole image is read before the first erase: a file that cannot be read to its end is
  // refused while the flash still holds the old program.
  auto image = read_image(reader, size);
  if (!image) return std::unexpected(image.error());
  // The bound is derived from the layout and the plan, that is, from the erases and blocks the
  // device must carry out.
  const TimeBound bound = time_bound(target_.layout, *plan);
  Downloader downloader(target_.interface, target_.functional, std::move(*plan), std::move(*image));
  LibusbTransport transport(handle_);
  return drive(downloader, transport, bound);
}

}  // namespace dfu
