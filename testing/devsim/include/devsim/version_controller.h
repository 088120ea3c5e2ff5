#pragma once

// A running Vandrel controller as the version command meets it: at each open of its port it
// does the next pass of a script: send its six-byte version reply (or any other bytes), stay
// silent, or get unplugged while the program holds the port. Built on SerialController, which
// plays the line.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "devsim/serial_controller.h"
#include "devsim/testbed.h"

namespace devsim {

// The reply of a controller running version a.b.c.d: 8A 55 d c b a.
[[nodiscard]] std::vector<std::uint8_t> version_reply(std::uint8_t a, std::uint8_t b,
                                                      std::uint8_t c, std::uint8_t d);

struct VersionPass {
  enum class Kind { Send, Silent, Unplug };
  Kind kind;
  std::vector<std::uint8_t> bytes;  // for Send
  milliseconds gap{0};              // for Send: the pause before each byte after the first

  [[nodiscard]] static VersionPass send(std::vector<std::uint8_t> bytes) {
    return {Kind::Send, std::move(bytes)};
  }
  // The bytes one at a time, `gap` apart.
  [[nodiscard]] static VersionPass drip(std::vector<std::uint8_t> bytes, milliseconds gap) {
    return {Kind::Send, std::move(bytes), gap};
  }
  [[nodiscard]] static VersionPass silent() { return {Kind::Silent, {}}; }
  [[nodiscard]] static VersionPass unplug() { return {Kind::Unplug, {}}; }
};

class VersionController {
 public:
  // Pass n answers the n-th open; the last pass repeats for every later open.
  VersionController(Testbed& bed, std::shared_ptr<SerialPortSim> port,
                    std::vector<VersionPass> passes);
  ~VersionController();
  VersionController(const VersionController&) = delete;
  VersionController& operator=(const VersionController&) = delete;

  // Opens of the port answered so far.
  [[nodiscard]] int passes() const { return passes_.load(); }
  // The opens as the line saw them (until an unplug ends the watch).
  [[nodiscard]] std::vector<PortSession> sessions() const;
  [[nodiscard]] bool unplugged() const { return unplugged_.load(); }

 private:
  void run();

  Testbed& bed_;
  std::shared_ptr<SerialPortSim> port_;
  std::vector<VersionPass> script_;
  mutable std::mutex mutex_;
  std::optional<SerialController> line_;
  std::vector<PortSession> last_sessions_;
  std::atomic<int> passes_{0};
  std::atomic<bool> unplugged_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace devsim
