#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "devsim/testbed.h"

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace devsim {

// Answers the modem-line ioctls (TIOCMGET/SET/BIS/BIC) of one tty node from a stored state, which
// a pty cannot do itself; everything else falls through to umockdev's default. Opens and closes
// move the lines as the kernel's tty layer does.
class ModemLineHandler {
 public:
  // `master` is the node's pty master, where the last close of the port shows as a hang-up.
  ModemLineHandler(UMockdevTestbed* testbed, const std::string& dev_node, int master);
  ~ModemLineHandler();
  ModemLineHandler(const ModemLineHandler&) = delete;
  ModemLineHandler& operator=(const ModemLineHandler&) = delete;

  // Stops answering the node's ioctls; the recorded state stays readable.
  void detach();

  // Takes note of a last close first: umockdev reports no close, so it is seen on the master
  // when asked.
  [[nodiscard]] ModemLines lines() const;
  [[nodiscard]] int open_count() const;

  // Called from umockdev's handler thread.
  bool handle(unsigned long request, void* client);
  void connected();

 private:
  void set_bits(int bits) const;
  void note_last_close() const;

  UMockdevTestbed* testbed_;
  std::string dev_node_;
  int master_;
  UMockdevIoctlBase* base_;
  std::atomic<bool> attached_ = true;
  mutable std::mutex mutex_;
  mutable int bits_ = 0;
  mutable ModemLines lines_;
  int opens_ = 0;
  mutable bool open_now_ = false;
};

}  // namespace devsim
