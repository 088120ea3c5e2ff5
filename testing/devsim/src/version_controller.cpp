#include "devsim/version_controller.h"

#include <chrono>
#include <stdexcept>

namespace devsim {

std::vector<std::uint8_t> version_reply(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                        std::uint8_t d) {
  return {0x8A, 0x55, d, c, b, a};
}

VersionController::VersionController(Testbed& bed, std::shared_ptr<SerialPortSim> port,
                                     std::vector<VersionPass> passes)
    : bed_(bed), port_(std::move(port)), script_(std::move(passes)) {
  if (script_.empty()) throw std::invalid_argument("devsim: a version script needs a pass");
  line_.emplace(bed_, port_, ControllerScript{});
  thread_ = std::thread([this] { run(); });
}

VersionController::~VersionController() {
  stop_ = true;
  thread_.join();
}

std::vector<PortSession> VersionController::sessions() const {
  std::lock_guard lock(mutex_);
  return line_ ? line_->sessions() : last_sessions_;
}

void VersionController::run() {
  std::size_t answered = 0;
  while (!stop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(mutex_);
    const auto sessions = line_->sessions();
    if (sessions.size() == answered) continue;
    answered = sessions.size();
    const auto& pass = script_[std::min(answered, script_.size()) - 1];
    passes_ = static_cast<int>(answered);
    if (pass.kind == VersionPass::Kind::Send && pass.gap == milliseconds(0)) {
      line_->play({send(pass.bytes)});
    } else if (pass.kind == VersionPass::Kind::Send) {
      Script drip;
      for (std::size_t i = 0; i < pass.bytes.size(); ++i) {
        if (i > 0) drip.push_back(silence(pass.gap));
        drip.push_back(send({pass.bytes[i]}));
      }
      line_->play(std::move(drip));
    } else if (pass.kind == VersionPass::Kind::Unplug) {
      // The cable goes once the program is reading. Each pass's serial_open raises DTR twice
      // (libserialport once inside its open, then serial_open as its last step), so the port's
      // count of raises tells when this pass's open is done.
      const int raises_when_open = 2 * static_cast<int>(answered);
      const auto open_done_by = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (port_->modem_lines().dtr_raises < raises_when_open &&
             std::chrono::steady_clock::now() < open_done_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // The line's watcher goes first: it must not look at a port that has left the testbed.
      last_sessions_ = line_->sessions();
      line_.reset();
      bed_.remove(port_);
      unplugged_ = true;
      return;
    }
  }
}

}  // namespace devsim
