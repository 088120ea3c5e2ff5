/*
 * Flashes a firmware image into a boot loader over USB DFU. open_loader creates a libusb context
 * and retries try_open, which lists devices and takes the first one with the given vendor and
 * product ids (only one plugged at the board's port path, when that is given), claims interface 0
 * and hands the handle to dfu::UsbDfuDevice. The entry points take the image from a plain file or
 * from a byte vector, set the address override and pass a reader callback to download, which turns
 * the DFU engine's failure text into a SerialError. Ownership runs context, then claimed device,
 * then DFU engine, and is torn down in reverse when the coroutine returns.
 */
#include "zelk_serial/upload.h"

#include <fcntl.h>
#include <libusb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dfu/usb_dfu_device.h"
#include "os/io_error.h"
#include "os/unique_fd.h"
#include "runtime/runtime.h"
#include "text/utf8.h"

namespace zelk {
namespace {

// Thirty attempts with a 250 ms pause after each failed one give the boot loader at least 7.5 s of
// sleeping to appear before open_loader gives up.
constexpr int kOpenAttempts = 30;
constexpr auto kAttemptPause = std::chrono::milliseconds(250);
constexpr std::uint8_t kInterface = 0;
constexpr std::uint8_t kAlternate = 0;

// Lets unique_ptr end the libusb session with libusb_exit, so every return path of open_loader
// frees the context that libusb_init made.
struct ContextDeleter {
  void operator()(libusb_context* context) const { libusb_exit(context); }
};
using UsbContext = std::unique_ptr<libusb_context, ContextDeleter>;

// An opened device with its interface claimed; released and closed on destruction.
class ClaimedDevice {
 public:
  explicit ClaimedDevice(libusb_device_handle* handle) : handle_(handle) {}
  // Moving nulls the source's handle, so only the moved-to object releases and closes the device;
  // the source's destructor returns early on null.
  ClaimedDevice(ClaimedDevice&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), claimed_(other.claimed_) {}
  ClaimedDevice& operator=(ClaimedDevice&&) = delete;
  ~ClaimedDevice() {
    if (handle_ == nullptr) return;
    if (claimed_) libusb_release_interface(handle_, kInterface);
    libusb_close(handle_);
  }

  // Records whether the claim succeeded so the destructor releases the interface only when it was
  // claimed; after a failed claim the handle is still closed.
  [[nodiscard]] bool claim() {
    claimed_ = libusb_claim_interface(handle_, kInterface) == 0;
    return claimed_;
  }
  [[nodiscard]] libusb_device_handle* handle() const { return handle_; }

 private:
  libusb_device_handle* handle_;
  bool claimed_ = false;
};

// Members are destroyed in reverse order, so the DFU engine goes before the interface is released
// and the handle closed.
struct OpenedDfu {
  ClaimedDevice device;
  dfu::UsbDfuDevice dfu;
};

// Passing 1 also drops the list's reference to each device; a device opened from the list stays
// usable because libusb_open holds its own reference through the handle.
struct DeviceListDeleter {
  void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};

// Where a listed device is plugged.
std::optional<UsbPortPath> port_path_of(libusb_device* device) {
  std::array<std::uint8_t, 8> ports{};  // the USB topology is at most 7 tiers deep
  // Yields the number of port numbers written, or a negative libusb error such as when the path is
  // deeper than the buffer. A count of zero reaches usb_port_path, which then gives no path.
  // Example: bus 1 with ports {2, 3} becomes "1-2.3".
  const int count = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
  if (count < 0) return std::nullopt;
  return usb_port_path(libusb_get_bus_number(device),
                       std::span(ports).first(static_cast<std::size_t>(count)));
}

// One attempt: the first listed device with the identity (plugged at `board`, when given),
// interface 0 alternate setting 0, and the engine's checks. Whatever fails is released and the
// reason dropped; the port paths of devices with the identity that were passed over are noted.
std::optional<OpenedDfu> try_open(libusb_context* context, std::uint16_t vid, std::uint16_t pid,
                                  const std::optional<UsbPortPath>& board,
                                  std::set<UsbPortPath>& others) {
  libusb_device** raw_list = nullptr;
  // A failed listing ends this attempt like any other failure, and the caller retries.
  const ssize_t count = libusb_get_device_list(context, &raw_list);
  if (count < 0) return std::nullopt;
  const std::unique_ptr<libusb_device*, DeviceListDeleter> list(raw_list);
  libusb_device* found = nullptr;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(raw_list[i], &descriptor) != 0) continue;
    if (descriptor.idVendor != vid || descriptor.idProduct != pid) continue;
    if (board) {
      const auto at = port_path_of(raw_list[i]);
      // Comparing optionals means a device whose port path cannot be read never equals the board's
      // path, so it is skipped and noted as "?".
      if (at != board) {
        others.insert(at.value_or("?"));
        continue;
      }
    }
    found = raw_list[i];
    break;
  }
  // No matching device, or matches plugged only elsewhere, both end the attempt with no reason
  // kept.
  if (found == nullptr) return std::nullopt;
  libusb_device_handle* handle = nullptr;
  if (libusb_open(found, &handle) != 0) return std::nullopt;
  // Wrapped at once so every later early return closes the handle, and also releases the interface
  // once it is claimed.
  ClaimedDevice device(handle);
  if (!device.claim()) return std::nullopt;
  // Selected explicitly before the DFU engine opens on the same interface and alternate setting.
  if (libusb_set_interface_alt_setting(handle, kInterface, kAlternate) != 0) return std::nullopt;
  auto dfu_device = dfu::UsbDfuDevice::open(handle, kInterface, kAlternate);
  if (!dfu_device) return std::nullopt;
  return OpenedDfu{std::move(device), std::move(*dfu_device)};
}

// The USB context and the boot loader opened in it, released in that order's reverse.
struct OpenedLoader {
  UsbContext context;
  OpenedDfu dfu;
};

// The context, then the boot loader with the identity (at `board`, when given) within
// kOpenAttempts attempts kAttemptPause apart.
asio::awaitable<std::expected<OpenedLoader, SerialError>> open_loader(
    std::uint16_t vid, std::uint16_t pid, std::optional<UsbPortPath> board) {
  libusb_context* raw_context = nullptr;
  if (const int code = libusb_init(&raw_context); code != 0) {
    co_return std::unexpected(SerialError::make(SerialErrorKind::UsbError, libusb_strerror(code)));
  }
  UsbContext context(raw_context);
  std::set<UsbPortPath> others;
  // The count is checked at the top, so the loop makes kOpenAttempts tries with a pause after
  // every failure, the last one included, before giving up. others accumulates across attempts,
  // and the set drops repeats.
  for (int failed = 0;;) {
    if (failed == kOpenAttempts) {
      std::string text = "Failed to open USB after " + std::to_string(failed) + " attempts";
      // Without a board, or when no matching device was seen at another port, only the attempt
      // count is reported.
      if (board && !others.empty()) {
        // Say why a boot loader that is there was not taken.
        text += ": none at USB port " + *board + ", the board's; other boards' at";
        for (const auto& other : others) text += " " + other;
      }
      co_return std::unexpected(SerialError::make(SerialErrorKind::UsbError, text));
    }
    if (auto attempt = try_open(context.get(), vid, pid, board, others)) {
      co_return OpenedLoader{std::move(context), std::move(*attempt)};
    }
    ++failed;
    co_await runtime::sleep(kAttemptPause);
  }
}

// Returned before any USB work when a caller asks for a specific board but has no port path for
// it.
SerialError unknown_board() {
  return SerialError::make(SerialErrorKind::UsbError,
                           "cannot tell which boot loader belongs to the board: its USB port is "
                           "unknown");
}

// Maps the engine's failure onto FirmwreUploadError, keeping its text as the message.
std::expected<void, SerialError> download(dfu::UsbDfuDevice& dfu, const dfu::ImageReader& reader,
                                          std::uint64_t size) {
  if (auto done = dfu.download(reader, size); !done) {
    return std::unexpected(
        SerialError::make(SerialErrorKind::FirmwreUploadError, done.error().text));
  }
  return {};
}

// Declared ahead so the entry points below can call it before its definition.
asio::awaitable<std::expected<void, SerialError>> upload(std::filesystem::path path,
                                                         std::uint32_t address, std::uint16_t vid,
                                                         std::uint16_t pid,
                                                         std::optional<UsbPortPath> board);

}  // namespace

// No board path is given, so the first listed device with the identity is flashed.
asio::awaitable<std::expected<void, SerialError>> upload_firmware(std::filesystem::path path,
                                                                  std::uint32_t address,
                                                                  std::uint16_t vid,
                                                                  std::uint16_t pid) {
  co_return co_await upload(std::move(path), address, vid, pid, std::nullopt);
}

// Unlike upload_firmware, a missing port path fails at once rather than flashing whichever
// matching device is listed first.
asio::awaitable<std::expected<void, SerialError>> upload_firmware_to(
    std::filesystem::path path, std::uint32_t address, std::uint16_t vid, std::uint16_t pid,
    std::optional<UsbPortPath> board) {
  if (!board) co_return std::unexpected(unknown_board());
  co_return co_await upload(std::move(path), address, vid, pid, std::move(board));
}

asio::awaitable<std::expected<void, SerialError>> upload_image_to(
    std::vector<std::uint8_t> image, std::uint32_t address, std::uint16_t vid, std::uint16_t pid,
    std::optional<UsbPortPath> board) {
  if (!board) co_return std::unexpected(unknown_board());
  auto loader = co_await open_loader(vid, pid, board);
  if (!loader) co_return std::unexpected(std::move(loader.error()));
  loader->dfu.dfu.set_address_override(address);
  // The reader hands out the image in buffer-sized pieces, shrinking left each time, and returns 0
  // once it is empty. Example: a 10-byte image read through a 4-byte buffer yields 4, 4, 2, then
  // 0. left lives in the coroutine frame and download finishes before it ends, so the reference
  // capture stays valid.
  std::span<const std::uint8_t> left(image);
  const dfu::ImageReader reader =
      [&left](std::span<std::uint8_t> buffer) -> std::expected<std::size_t, std::string> {
    const std::size_t n = std::min(buffer.size(), left.size());
    std::copy_n(left.begin(), n, buffer.begin());
    left = left.subspan(n);
    return n;
  };
  co_return download(loader->dfu.dfu, reader, image.size());
}

namespace {

asio::awaitable<std::expected<void, SerialError>> upload(std::filesystem::path path,
                                                         std::uint32_t address, std::uint16_t vid,
                                                         std::uint16_t pid,
                                                         std::optional<UsbPortPath> board) {
  // The loader is opened before the path is checked. If a check below fails, returning the error
  // destroys loader, which releases the interface and closes the device and the context.
  auto loader = co_await open_loader(vid, pid, board);
  if (!loader) co_return std::unexpected(std::move(loader.error()));
  dfu::UsbDfuDevice& dfu = loader->dfu.dfu;

  // Decided before the open, so a file at such a path is never read, let alone flashed.
  if (!text::is_valid_utf8(path.native())) {
    co_return std::unexpected(SerialError::make(SerialErrorKind::FirmwareBinaryNotFound,
                                                "Firmware path could not be parsed"));
  }
  // Opened without blocking, and only a plain file is taken: a named pipe would hold the open (and
  // the worker) until something writes to it, and a device has no image to give.
  const os::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  // A failed open, a failed fstat, or anything other than a regular file is reported as the path
  // not being found.
  struct stat status {};
  if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    co_return std::unexpected(SerialError::make(SerialErrorKind::FirmwareBinaryNotFound,
                                                "File not found at path: " + path.native()));
  }

  dfu.set_address_override(address);

  // The end offset is the file size in bytes. Seeking back to 0 is needed because the reader reads
  // from the current offset of the same descriptor.
  const off_t end = ::lseek(file.get(), 0, SEEK_END);
  if (end < 0 || ::lseek(file.get(), 0, SEEK_SET) < 0) {
    co_return std::unexpected(
        SerialError::make(SerialErrorKind::FirmwreUploadError,
                          "sizing the image failed: " + os::IoError::last_os_error().text()));
  }

  // Captures the raw descriptor, which stays open because file outlives download in this
  // coroutine. A read error's text becomes the engine's failure text.
  const dfu::ImageReader reader =
      [fd = file.get()](std::span<std::uint8_t> buffer) -> std::expected<std::size_t, std::string> {
    auto got = os::read_some(fd, std::as_writable_bytes(buffer));
    if (!got) return std::unexpected(got.error().text());
    return *got;
  };
  co_return download(dfu, reader, static_cast<std::uint64_t>(end));
}

}  // namespace

}  // namespace zelk
