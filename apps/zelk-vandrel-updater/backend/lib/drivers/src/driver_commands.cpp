#include "updater/driver_commands.h"

#include <iostream>

namespace updater {

bool has_zelk_drivers_with(const os::DriverSetup& setup) {
  auto installed = os::drivers_installed(setup);
  if (!installed) {
    std::cout << "drivers check error: " << installed.error().debug() << std::endl;
    return false;
  }
  return *installed;
}

bool install_zelk_drivers_with(const os::DriverSetup& setup) {
  if (auto ran = os::run_driver_installer(setup); !ran) {
    std::cout << "driver installation error: " << ran.error().debug() << std::endl;
    return false;
  }
  return has_zelk_drivers_with(setup);
}

bool has_zelk_drivers() {
  return has_zelk_drivers_with(os::system_driver_setup());
}

bool install_zelk_drivers() {
  return install_zelk_drivers_with(os::system_driver_setup());
}

}  // namespace updater
