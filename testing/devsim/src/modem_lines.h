#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "devsim/testbed.h"

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace devsim {

// Answers the modem-line ioctls (TIOCMGET/SET/BIS/BIC) of one tty node from a stored state, which
// a pty cannot do itself; everything else falls through to umockdev's default.
class ModemLineHandler {
 public:
  ModemLineHandler(UMockdevTestbed* testbed, const std::string& dev_node);
  ~ModemLineHandler();
  ModemLineHandler(const ModemLineHandler&) = delete;
  ModemLineHandler& operator=(const ModemLineHandler&) = delete;

  // Stops answering the node's ioctls; the recorded state stays readable.
  void detach();

  [[nodiscard]] ModemLines lines() const;
  [[nodiscard]] int open_count() const;

  // Called from umockdev's handler thread.
  bool handle(unsigned long request, void* client);
  void connected();

 private:
  void set_bits(int bits);

  UMockdevTestbed* testbed_;
  std::string dev_node_;
  UMockdevIoctlBase* base_;
  std::atomic<bool> attached_ = true;
  mutable std::mutex mutex_;
  int bits_ = 0;
  ModemLines lines_;
  int opens_ = 0;
};

}  // namespace devsim
