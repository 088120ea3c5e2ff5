/*
 * Plays a scripted serial device on the master side of a simulated port, on a background thread
 * that the constructor starts and the destructor joins. On each one-millisecond tick the thread
 * reads what the program wrote, tracks open and close sessions through the port's open count and
 * the master's hang-up, and sends queued script steps without blocking. A 1200-baud touch may
 * remove the port and later list a boot loader. Builder functions turn frames, hex, noise and
 * pauses into steps; all shared state sits under mutex_, and changed_ wakes waiters after every
 * tick.
 */
#include "devsim/serial_controller.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <sstream>
#include <string>

namespace devsim {
namespace {

constexpr milliseconds tick{1};
// An open that ends before the line shows it (faster than a tick) still counts as closed then.
constexpr milliseconds unseen_open_limit{20};

// The controller's own CRC-16/MODBUS, kept apart from the program's so the two check each other.
std::uint16_t crc16_modbus(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  // Bitwise form: starts from 0xFFFF, shifts right and xors 0xA001 whenever the bit shifted out
  // was set.
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc = static_cast<std::uint16_t>(crc ^ bytes[i]);
    for (int bit = 0; bit < 8; ++bit) {
      const bool low = (crc & 1) != 0;
      crc = static_cast<std::uint16_t>(crc >> 1);
      if (low) crc = static_cast<std::uint16_t>(crc ^ 0xA001);
    }
  }
  return crc;
}

// Appends the low `bytes` bytes of value, least significant first.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

int baud_of(speed_t speed) {
  switch (speed) {
    case B300:
      return 300;
    case B1200:
      return 1200;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    default:
      // Speeds outside this list come back as -1, and watch_line records that value as it is.
      return -1;
  }
}

}  // namespace

std::vector<std::uint8_t> encode_frame(const FrameSpec& frame) {
  // Layout: two fixed bytes, two padding bytes, tag (2 bytes LE), flags, arg, length (4 bytes LE),
  // payload, then a 2-byte CRC only when flags bit 0 is set. An empty payload gives 12 bytes, or
  // 14 with the CRC.
  std::vector<std::uint8_t> out{0xFF, 0x0F, frame.padding[0], frame.padding[1]};
  put_le(out, frame.tag, 2);
  out.push_back(frame.flags);
  out.push_back(frame.arg);
  // declared_length lets a frame claim a length that its payload does not have.
  put_le(out, frame.declared_length.value_or(static_cast<std::uint32_t>(frame.payload.size())), 4);
  out.insert(out.end(), frame.payload.begin(), frame.payload.end());
  // The CRC covers everything from offset 4, which leaves out the two fixed bytes and the padding;
  // a given crc replaces the computed one.
  if ((frame.flags & 0x01) != 0) put_le(out, frame.crc.value_or(crc16_modbus(out, 4)), 2);
  return out;
}

ScriptStep send(std::vector<std::uint8_t> bytes) {
  return SendBytes{std::move(bytes)};
}

ScriptStep send_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in{std::string(hex)};
  std::string pair;
  while (in >> pair) bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  return SendBytes{std::move(bytes)};
}

ScriptStep frame(const FrameSpec& spec) {
  return SendBytes{encode_frame(spec)};
}

ScriptStep cut_frame(const FrameSpec& spec, std::size_t bytes_sent) {
  auto bytes = encode_frame(spec);
  // A count past the frame's size sends the whole frame.
  bytes.resize(std::min(bytes.size(), bytes_sent));
  return SendBytes{std::move(bytes)};
}

ScriptStep bad_crc_frame(FrameSpec spec) {
  spec.flags = static_cast<std::uint8_t>(spec.flags | 0x01);
  const auto good = encode_frame(spec);
  // Reads the valid CRC back from the last two bytes, low byte first, and flips its lowest bit, so
  // the result differs from a valid frame only in the CRC.
  spec.crc = static_cast<std::uint16_t>((good[good.size() - 2] | (good.back() << 8)) ^ 0x0001);
  return SendBytes{encode_frame(spec)};
}

ScriptStep noise(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  // The range stops at 0xFE, so noise never contains 0xFF, the frame's first byte; the same seed
  // always gives the same bytes.
  std::uniform_int_distribution<int> byte(0x00, 0xFE);
  std::vector<std::uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
  return SendBytes{std::move(bytes)};
}

ScriptStep silence(milliseconds duration) {
  return Silence{duration};
}
ScriptStep await_open() {
  return AwaitOpen{};
}

SerialController::SerialController(Testbed& bed, std::shared_ptr<SerialPortSim> port,
                                   ControllerScript script)
    : bed_(bed),
      port_(std::move(port)),
      touch_(std::move(script.touch)),
      on_open_(std::move(script.on_open)),
      queue_(std::move(script.on_start)) {
  // The default runs from react_to_touch under mutex_ and reads left_ then: it reuses the running
  // port's bus port name if that port has left, else it takes a fresh bus port.
  if (!touch_.make_boot_loader) {
    // The board restarts on the USB port it is plugged into, once it has left it (a boot loader
    // that comes up while the running port is still listed needs a port of its own).
    touch_.make_boot_loader = [this, bus_port = port_->bus_port()](Testbed& testbed) {
      return testbed.add_usb_serial({0x2341, 0x0364, "BOOT"},
                                    left_ ? testbed.replug(bus_port) : testbed.new_bus_port());
    };
  }
  const int master = port_->master_fd();
  // Writes must never block the watch loop when the program does not read.
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  // The thread starts last, once every member it reads has been set.
  thread_ = std::thread([this] { run(); });
}

SerialController::~SerialController() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // run() checks stop_ at the top of its loop and after each poll, so the join waits about one
  // tick plus any work in progress.
  thread_.join();
}

void SerialController::play(Script steps) {
  std::lock_guard lock(mutex_);
  queue_.insert(queue_.end(), std::make_move_iterator(steps.begin()),
                std::make_move_iterator(steps.end()));
}

bool SerialController::wait_played(milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // queue_ only grows and next_step_ indexes into it, so this holds once every step queued so far
  // has finished, whether it came from on_start, play or on_open.
  return changed_.wait_for(lock, timeout, [&] { return next_step_ == queue_.size(); });
}

std::vector<PortSession> SerialController::sessions() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}

bool SerialController::wait_closed(std::size_t count, milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    std::size_t closed = 0;
    // Sessions close through a hang-up, an unplug or a reopen within one tick.
    for (const auto& s : sessions_) closed += s.closed ? 1 : 0;
    return closed >= count;
  });
}

std::vector<std::uint8_t> SerialController::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void SerialController::unplug() {
  std::lock_guard lock(mutex_);
  // A second unplug, or one after a touch has already removed the port, does nothing.
  if (left_) return;
  if (open_) sessions_.back().closed = Clock::now();
  open_ = false;
  // The removal runs under mutex_, so the watch thread cannot use the port in the meantime.
  bed_.remove(port_);
  left_ = true;
}

bool SerialController::left_listing() const {
  std::lock_guard lock(mutex_);
  return left_;
}

std::shared_ptr<SerialPortSim> SerialController::boot_loader() const {
  std::lock_guard lock(mutex_);
  return boot_loader_;
}

std::optional<Clock::time_point> SerialController::boot_loader_listed_at() const {
  std::lock_guard lock(mutex_);
  return boot_loader_at_;
}

void SerialController::run() {
  const int master = port_->master_fd();
  for (;;) {
    bool gone = false;
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      gone = left_;
    }
    if (gone) {
      // The port and its pty are gone; only the boot loader may still be due.
      std::this_thread::sleep_for(tick);
      std::unique_lock lock(mutex_);
      react_to_touch(Clock::now());
      lock.unlock();
      changed_.notify_all();
      continue;
    }
    pollfd watch{master, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(tick.count()));
    const auto now = Clock::now();
    bool hung_up = false;
    if (ready > 0) {
      hung_up = (watch.revents & POLLHUP) != 0;
      if ((watch.revents & POLLIN) != 0) {
        std::uint8_t buffer[256];
        // At most 256 bytes are taken per tick; anything more waits for the next poll.
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0) {
          std::lock_guard lock(mutex_);
          received_.insert(received_.end(), buffer, buffer + got);
        }
      }
    }
    std::unique_lock lock(mutex_);
    if (stop_) return;
    if (!left_) {
      watch_line(now, hung_up);
      // watch_line may remove the port on a close, and then no script step is written to the
      // master.
      if (!left_) advance_script(now);
    }
    react_to_touch(now);
    lock.unlock();
    changed_.notify_all();
    // A hung-up master polls ready at once; keep the loop at its tick.
    if (hung_up) std::this_thread::sleep_for(tick);
  }
}

void SerialController::watch_line(Clock::time_point now, bool hung_up) {
  const int opens = port_->open_count();
  if (opens > opens_seen_) {
    if (open_) sessions_.back().closed = now;  // closed and opened again within one tick
    opens_seen_ = opens;
    sessions_.push_back(PortSession{now, std::nullopt, std::nullopt, {}, 0});
    open_ = true;
    live_ = false;
    // The handler's DTR count is cumulative, so each session keeps its own baseline and reports
    // only the raises since its open.
    dtr_raises_at_open_ = port_->modem_lines().dtr_raises;
    // Each open appends the on_open steps again, after whatever is still queued.
    queue_.insert(queue_.end(), on_open_.begin(), on_open_.end());
  }
  if (!open_) return;
  PortSession& session = sessions_.back();
  // live_ marks that this session has had at least one tick without a hang-up.
  if (!hung_up) live_ = true;
  // Example: the port opens at t with a hang-up already showing and no live tick yet; the session
  // is still open at t+5 and closes at the first hung-up tick after t+20.
  const bool closing = hung_up && (live_ || now - session.opened > unseen_open_limit);
  // The line keeps the settings of the last open after the close, so a short open is still seen.
  if (!hung_up || closing) {
    termios line{};
    // tcgetattr on the master reads the line settings the program set on its side.
    if (::tcgetattr(port_->master_fd(), &line) == 0) {
      const int baud = baud_of(::cfgetospeed(&line));
      session.baud_rates.insert(baud);
      // first_1200 keeps the time of the first tick that saw 1200 baud; both touch timings build
      // on it.
      if (baud == 1200 && !session.first_1200) session.first_1200 = now;
    }
  }
  session.dtr_raises = port_->modem_lines().dtr_raises - dtr_raises_at_open_;
  if (closing) {
    session.closed = now;
    open_ = false;
    if (touch_.kind == TouchReaction::Kind::EnterBootLoader && session.first_1200) {
      // With From::Close the delay counts from this close, otherwise from the first 1200-baud
      // tick.
      const auto from = touch_.from == TouchReaction::From::Close ? now : *session.first_1200;
      boot_loader_due_ = from + touch_.delay;
      // The firmware restarts at once: the running device is gone from the bus.
      bed_.remove(port_);
      left_ = true;
    }
  } else if (touch_.kind == TouchReaction::Kind::EnterBootLoader &&
             touch_.from == TouchReaction::From::Touch && session.first_1200 && !boot_loader_due_) {
    // With From::Touch the boot loader is scheduled while the port is still open and listed; the
    // due time is set only once.
    boot_loader_due_ = *session.first_1200 + touch_.delay;
  }
}

void SerialController::advance_script(Clock::time_point now) {
  while (next_step_ < queue_.size()) {
    ScriptStep& step = queue_[next_step_];
    if (auto* bytes = std::get_if<SendBytes>(&step)) {
      while (sent_in_step_ < bytes->bytes.size()) {
        const ssize_t put = ::write(port_->master_fd(), bytes->bytes.data() + sent_in_step_,
                                    bytes->bytes.size() - sent_in_step_);
        // With O_NONBLOCK a full line makes write return -1; sent_in_step_ keeps the partial
        // progress, so the step resumes where it stopped.
        if (put <= 0) return;  // the line is full: go on at the next tick
        sent_in_step_ += static_cast<std::size_t>(put);
      }
    } else if (auto* quiet = std::get_if<Silence>(&step)) {
      // The deadline starts on the first tick that reaches this step, not when the step was
      // queued.
      if (!silence_until_) silence_until_ = now + quiet->duration;
      if (now < *silence_until_) return;
      silence_until_.reset();
    } else if (std::holds_alternative<AwaitOpen>(step)) {
      // Waits for a session that has had at least one tick without a hang-up.
      if (!(open_ && live_)) return;
    }
    // An empty SendBytes step finishes at once.
    ++next_step_;
    sent_in_step_ = 0;
  }
}

void SerialController::react_to_touch(Clock::time_point now) {
  // Once boot_loader_ is set this returns at once, so the boot loader is made only once.
  if (!boot_loader_due_ || boot_loader_ || now < *boot_loader_due_) return;
  boot_loader_ = touch_.make_boot_loader(bed_);
  // The listing time is taken after make_boot_loader returns, so it comes after the device exists.
  boot_loader_at_ = Clock::now();
}

}  // namespace devsim
