/*
 * Keeps a per-node modem-line state that umockdev's ioctl hooks read and change, so a pty-backed
 * tty can answer TIOCMGET/SET/BIS/BIC. Signal trampolines send handle-ioctl to handle() and
 * client-connected to connected(), both on umockdev's thread, while lines() and open_count() are
 * called from test threads, so mutex_ guards the shared state. No close is ever signalled, so
 * note_last_close() checks the pty master for a hang-up whenever an open or a read needs the
 * current view.
 */
#include "modem_lines.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cstring>
#include <stdexcept>

namespace devsim {
namespace {

// Returning false leaves the request to umockdev's default handling; true means the call was
// completed here.
gboolean on_handle_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  return static_cast<ModemLineHandler*>(self)->handle(umockdev_ioctl_client_get_request(client),
                                                      client);
}

void on_client_connected(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer self) {
  static_cast<ModemLineHandler*>(self)->connected();
}

}  // namespace

ModemLineHandler::ModemLineHandler(UMockdevTestbed* testbed, const std::string& dev_node,
                                   int master)
    : testbed_(UMOCKDEV_TESTBED(g_object_ref(testbed))),
      dev_node_(dev_node),
      master_(master),
      base_(UMOCKDEV_IOCTL_BASE(g_object_new(UMOCKDEV_TYPE_IOCTL_BASE, nullptr))) {
  g_signal_connect(base_, "handle-ioctl", G_CALLBACK(on_handle_ioctl), this);
  g_signal_connect(base_, "client-connected", G_CALLBACK(on_client_connected), this);
  GError* error = nullptr;
  // On failure the destructor never runs, so both references taken above are released here before
  // throwing.
  if (!umockdev_testbed_attach_ioctl(testbed_, dev_node_.c_str(), base_, &error)) {
    std::string message = error ? error->message : "attach_ioctl failed";
    g_clear_error(&error);
    g_object_unref(base_);
    g_object_unref(testbed_);
    throw std::runtime_error("devsim: " + message);
  }
}

void ModemLineHandler::detach() {
  // Not under mutex_: a call that umockdev is running right now may be waiting for it.
  if (!attached_.exchange(false)) return;
  // Only the first call gets this far; later calls, including the destructor's, return early.
  umockdev_testbed_detach_ioctl(testbed_, dev_node_.c_str(), nullptr);
}

ModemLineHandler::~ModemLineHandler() {
  detach();
  // Disconnecting by this pointer keeps a late signal from reaching a destroyed handler.
  g_signal_handlers_disconnect_by_data(base_, this);
  g_object_unref(base_);
  g_object_unref(testbed_);
}

ModemLines ModemLineHandler::lines() const {
  std::lock_guard lock(mutex_);
  note_last_close();
  return lines_;
}

int ModemLineHandler::open_count() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

void ModemLineHandler::connected() {
  std::lock_guard lock(mutex_);
  ++opens_;
  // A close is noted before the new open is applied, so reopening a closed port raises the lines
  // again, while a second open of a held port leaves them as they are.
  note_last_close();
  // The tty layer raises both lines when the first open brings the port up.
  if (!open_now_) set_bits(bits_ | TIOCM_DTR | TIOCM_RTS);
  open_now_ = true;
}

void ModemLineHandler::note_last_close() const {
  // Once the port has left, its master is no longer the pty's.
  if (!open_now_ || !attached_) return;
  // A zero timeout makes this a check that never waits.
  pollfd watch{master_, POLLIN, 0};
  if (::poll(&watch, 1, 0) != 1 || (watch.revents & POLLHUP) == 0) return;
  // No one holds the port open any more: the last close drops both lines (HUPCL).
  open_now_ = false;
  set_bits(bits_ & ~(TIOCM_DTR | TIOCM_RTS));
}

void ModemLineHandler::set_bits(int bits) const {
  bits_ = bits;
  const bool dtr = (bits & TIOCM_DTR) != 0;
  const bool rts = (bits & TIOCM_RTS) != 0;
  // Bits other than DTR and RTS go into bits_ but are never logged; an entry is added only when
  // one of the two lines moves. For example, bits_ 0 then TIOCMBIS with DTR adds {now, true,
  // false}, and repeating it adds nothing.
  if (dtr == lines_.dtr && rts == lines_.rts) return;
  lines_.dtr = dtr;
  lines_.rts = rts;
  lines_.changes.push_back({std::chrono::steady_clock::now(), dtr, rts});
}

bool ModemLineHandler::handle(unsigned long request, void* raw_client) {
  if (request != TIOCMGET && request != TIOCMSET && request != TIOCMBIS && request != TIOCMBIC) {
    return false;
  }
  auto* client = static_cast<UMockdevIoctlClient*>(raw_client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* error = nullptr;
  // Maps the caller's int argument into this process; if that fails the caller gets EFAULT and the
  // request still counts as handled.
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), &error);
  if (data == nullptr) {
    g_clear_error(&error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return true;
  }
  std::lock_guard lock(mutex_);
  int value = 0;
  if (request == TIOCMGET) {
    std::memcpy(data->data, &bits_, sizeof bits_);
  } else {
    std::memcpy(&value, data->data, sizeof value);
    // Every SET or BIS carrying DTR counts, even when DTR is already high, so repeated raises stay
    // visible.
    if (request != TIOCMBIC && (value & TIOCM_DTR) != 0) ++lines_.dtr_raises;
    if (request == TIOCMSET) set_bits(value);
    if (request == TIOCMBIS) set_bits(bits_ | value);
    if (request == TIOCMBIC) set_bits(bits_ & ~value);
  }
  umockdev_ioctl_client_complete(client, 0, 0);
  // The resolved data is released only after the call has been completed.
  g_object_unref(data);
  return true;
}

}  // namespace devsim
