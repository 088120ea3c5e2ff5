#include <dirent.h>
#include <libserialport.h>
#include <unistd.h>

#include <memory>

#include "port_listing.h"

namespace zelk {

// libserialport's own sp_list_ports walks /sys/class/tty the same way, but crashes when a port
// disappears between the walk and the reading of its details, which is exactly what a controller
// does while it restarts into its boot loader. So the walk is ours, and a port that vanished on
// the way is simply not listed; its details still come from the library.
namespace {

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The tty's class link names the device folders it hangs under, the USB device's among them.
std::optional<UsbPortPath> usb_path_of(const std::string& tty) {
  char target[4096];
  const ssize_t n = ::readlink(("/sys/class/tty/" + tty).c_str(), target, sizeof target - 1);
  if (n <= 0) return std::nullopt;
  return usb_port_path_in(std::string_view(target, static_cast<std::size_t>(n)));
}

}  // namespace

std::optional<std::vector<ListedPort>> list_usb_ports() {
  std::unique_ptr<DIR, CloseDir> dir(opendir("/sys/class/tty"));
  if (!dir) return std::nullopt;

  std::vector<ListedPort> out;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    sp_port* raw = nullptr;
    if (sp_get_port_by_name(("/dev/" + name).c_str(), &raw) != SP_OK) continue;
    std::unique_ptr<sp_port, decltype(&sp_free_port)> port(raw, &sp_free_port);
    if (sp_get_port_transport(port.get()) != SP_TRANSPORT_USB) continue;
    int vid = 0;
    int pid = 0;
    if (sp_get_port_usb_vid_pid(port.get(), &vid, &pid) != SP_OK) continue;
    const char* serial = sp_get_port_usb_serial(port.get());
    out.push_back({sp_get_port_name(port.get()), static_cast<std::uint16_t>(vid),
                   static_cast<std::uint16_t>(pid),
                   serial ? std::optional<std::string>(serial) : std::nullopt, usb_path_of(name)});
  }
  return out;
}

}  // namespace zelk
