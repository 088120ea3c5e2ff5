#include "zelk_serial/serial_link.h"

#include <libserialport.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "zelk_serial/discovery.h"

namespace zelk {
namespace {

// The library's text for a failed call: the system's message when the system refused.
std::string library_text(sp_return result) {
  switch (result) {
    case SP_ERR_FAIL: {
      char* message = sp_last_error_message();
      std::string text = message != nullptr ? message : "Unknown error";
      sp_free_error_message(message);
      return text;
    }
    case SP_ERR_ARG:
      return "Invalid arguments";
    case SP_ERR_MEM:
      return "Out of memory";
    case SP_ERR_SUPP:
      return "Not supported";
    case SP_OK:
      break;
  }
  return "Unknown error";
}

std::unexpected<PortOpenError> failure(std::string step, sp_return result) {
  return std::unexpected(PortOpenError{std::move(step), library_text(result)});
}

using PortPtr = std::unique_ptr<sp_port, decltype(&sp_free_port)>;
using ConfigPtr = std::unique_ptr<sp_port_config, decltype(&sp_free_config)>;

// TIOCEXCL keeps other users out but not root, and tests and installers run as root: an advisory
// lock on the open file makes every second open fail.
bool lock_exclusively(sp_port* port) {
  int fd = -1;
  if (sp_get_port_handle(port, &fd) != SP_OK || fd < 0) return false;
  (void)::ioctl(fd, TIOCEXCL);
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

std::expected<SerialPort, PortOpenError> SerialPort::open(const std::string& name,
                                                          const PortSettings& settings) {
  sp_port* raw = nullptr;
  errno = 0;
  if (const auto result = sp_get_port_by_name(name.c_str(), &raw); result != SP_OK) {
    // The library reports a port that is not there as a bad argument and keeps the system's
    // reason only in errno; that reason says more than "Invalid arguments".
    if (result == SP_ERR_ARG && errno != 0) {
      return std::unexpected(
          PortOpenError{"sp_get_port_by_name", std::generic_category().message(errno)});
    }
    return failure("sp_get_port_by_name", result);
  }
  PortPtr port(raw, &sp_free_port);
  if (const auto result = sp_open(port.get(), SP_MODE_READ_WRITE); result != SP_OK) {
    return failure("sp_open", result);
  }
  // From here the port is open; SerialPort closes it on every way out.
  SerialPort open_port(port.release(), name, settings.read_timeout_ms);
  if (!lock_exclusively(open_port.port_)) {
    return std::unexpected(PortOpenError{"sp_open", std::generic_category().message(EBUSY)});
  }

  sp_port_config* raw_config = nullptr;
  if (const auto result = sp_new_config(&raw_config); result != SP_OK) {
    return failure("sp_new_config", result);
  }
  ConfigPtr config(raw_config, &sp_free_config);
  // Unset fields keep what the open left; DTR among them.
  sp_set_config_baudrate(config.get(), settings.baud_rate);
  sp_set_config_bits(config.get(), 8);
  sp_set_config_parity(config.get(), SP_PARITY_NONE);
  sp_set_config_stopbits(config.get(), 1);
  sp_set_config_flowcontrol(config.get(), SP_FLOWCONTROL_NONE);
  sp_set_config_rts(config.get(), SP_RTS_OFF);
  if (const auto result = sp_set_config(open_port.port_, config.get()); result != SP_OK) {
    return failure("sp_set_config", result);
  }
  return open_port;
}

SerialPort::SerialPort(sp_port* port, std::string name, std::uint64_t read_timeout_ms)
    : port_(port),
      name_(std::move(name)),
      read_timeout_ms_(static_cast<unsigned>(std::min<std::uint64_t>(read_timeout_ms, UINT_MAX))) {}

SerialPort::SerialPort(SerialPort&& other) noexcept
    : port_(std::exchange(other.port_, nullptr)),
      name_(std::move(other.name_)),
      read_timeout_ms_(other.read_timeout_ms_),
      gone_(other.gone_) {}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    close();
    port_ = std::exchange(other.port_, nullptr);
    name_ = std::move(other.name_);
    read_timeout_ms_ = other.read_timeout_ms_;
    gone_ = other.gone_;
  }
  return *this;
}

SerialPort::~SerialPort() {
  close();
}

void SerialPort::close() {
  if (port_ == nullptr) return;
  sp_close(port_);
  sp_free_port(port_);
  port_ = nullptr;
}

std::expected<void, ReadFailure> SerialPort::read_exact(std::span<std::uint8_t> out) {
  return read_exact_until(out, std::chrono::steady_clock::time_point::max());
}

std::expected<void, ReadFailure> SerialPort::read_exact_until(
    std::span<std::uint8_t> out, std::chrono::steady_clock::time_point deadline) {
  if (port_ == nullptr) return std::unexpected(ReadFailure::Failed);
  const auto started = std::chrono::steady_clock::now();
  std::size_t done = 0;
  while (done < out.size()) {
    const auto got = read_some(out.subspan(done), deadline);
    if (!got) {
      if (got.error() == ReadFailure::PortGone) {
        gone_ = true;
        // A hung-up line answers every wait at once; callers read again on any failure.
        std::this_thread::sleep_until(
            std::min(started + std::chrono::milliseconds(read_timeout_ms_), deadline));
      }
      return std::unexpected(got.error());
    }
    done += *got;
  }
  return {};
}

std::expected<std::size_t, ReadFailure> SerialPort::read_some(
    std::span<std::uint8_t> out, std::chrono::steady_clock::time_point deadline) {
  // The library's blocking read cannot tell a hung-up line from a silent one: its wait reports
  // "readable", the read brings nothing, and it waits again until the timeout. So the wait is
  // made here, where the hang-up shows.
  int fd = -1;
  if (sp_get_port_handle(port_, &fd) != SP_OK || fd < 0) {
    return std::unexpected(ReadFailure::Failed);
  }
  const auto now = std::chrono::steady_clock::now();
  // A deadline already passed still takes what is there, without waiting.
  const auto wait_until =
      deadline <= now ? now
                      : std::min(deadline - now, std::chrono::steady_clock::duration(
                                                     std::chrono::milliseconds(read_timeout_ms_))) +
                            now;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(wait_until - std::chrono::steady_clock::now());
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1,
                             static_cast<int>(std::clamp<std::int64_t>(
                                 left.count(), 0, std::numeric_limits<int>::max())));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFailure::Failed);
    }
    if (ready == 0) return std::unexpected(ReadFailure::TimedOut);
    if ((watch.revents & POLLNVAL) != 0) return std::unexpected(ReadFailure::Failed);
    if ((watch.revents & POLLIN) != 0) {
      // What arrived before a hang-up is still handed out.
      const int got = sp_nonblocking_read(port_, out.data(), out.size());
      if (got > 0) return static_cast<std::size_t>(got);
      if (got < 0) {
        return std::unexpected(sp_last_error_code() == EIO ? ReadFailure::PortGone
                                                           : ReadFailure::Failed);
      }
    }
    if ((watch.revents & (POLLHUP | POLLERR)) != 0) return std::unexpected(ReadFailure::PortGone);
    // Readable but nothing to read: wait again for what is left of the timeout.
    if (std::chrono::steady_clock::now() >= wait_until) {
      return std::unexpected(ReadFailure::TimedOut);
    }
  }
}

bool SerialPort::raise_dtr() {
  return port_ != nullptr && sp_set_dtr(port_, SP_DTR_ON) == SP_OK;
}

namespace {

// The found controller's port opened for reading; `found` is discovery's answer.
std::expected<SerialPort, SerialError> open_found(
    const std::expected<FoundDevice, SerialError>& found, std::uint64_t timeout_ms) {
  if (!found) {
    // Discovery's texts are dropped, but for the one that says why a board that came up was not
    // taken ("find_device: ...").
    constexpr std::string_view kFind = "find_device";
    const std::string& why = found.error().message.value_or("");
    return std::unexpected(SerialError::make(
        SerialErrorKind::DeviceNotFound,
        "serial_open,find_device" +
            (why.starts_with("find_device: ") ? why.substr(kFind.size()) : std::string())));
  }
  auto port = SerialPort::open(found->port.port_name, PortSettings{9600, timeout_ms});
  if (!port) {
    return std::unexpected(
        SerialError::make(SerialErrorKind::DeviceNotFound, "serial_open," + port.error().step));
  }
  (void)port->raise_dtr();  // a port that cannot raise DTR still talks
  return std::move(*port);
}

}  // namespace

std::expected<SerialPort, SerialError> serial_open(std::uint64_t timeout_ms) {
  return open_found(find_device_at(std::nullopt), timeout_ms);
}

std::expected<SerialPort, SerialError> serial_open_following(std::uint64_t timeout_ms,
                                                             BoardTrail& trail, Look look) {
  const auto found = find_device_following(trail, look);
  auto port = open_found(found, timeout_ms);
  if (port) trail = BoardTrail{found->usb_path, listed_port_paths()};
  return port;
}

}  // namespace zelk
