#pragma once

// The page's two driver commands. Neither fails towards the page: every failure is written to
// standard output and answered as false.

#include "updater/drivers.h"

namespace updater {

// Whether the controller's USB driver package is installed.
[[nodiscard]] bool has_zelk_drivers();
// Runs the driver package's installer elevated, then checks again.
[[nodiscard]] bool install_zelk_drivers();

// The same on the folders and elevation program of `setup`.
[[nodiscard]] bool has_zelk_drivers_with(const DriverSetup& setup);
[[nodiscard]] bool install_zelk_drivers_with(const DriverSetup& setup);

}  // namespace updater
