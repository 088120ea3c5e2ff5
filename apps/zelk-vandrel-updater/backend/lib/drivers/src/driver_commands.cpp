/*
 * Turns the driver layer into the page's yes/no answers. Any failure becomes one line on standard
 * output and a false answer.
 */
#include "updater/driver_commands.h"

#include "os/stdout_line.h"

namespace updater {

bool has_zelk_drivers_with(const DriverSetup& setup) {
  auto installed = drivers_installed(setup);
  if (!installed) {
    os::print_line("drivers check error: " + installed.error().debug());
    return false;
  }
  return *installed;
}

bool install_zelk_drivers_with(const DriverSetup& setup) {
  if (auto ran = run_driver_installer(setup); !ran) {
    os::print_line("driver installation error: " + ran.error().debug());
    return false;
  }
  // A successful installer alone does not give true; the answer is whether the rules file can now
  // be found.
  return has_zelk_drivers_with(setup);
}

bool has_zelk_drivers() {
  return has_zelk_drivers_with(system_driver_setup());
}

bool install_zelk_drivers() {
  return install_zelk_drivers_with(system_driver_setup());
}

}  // namespace updater
