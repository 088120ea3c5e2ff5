#pragma once

namespace devsim {

// Makes sure the calling program runs with umockdev's preload library: when it is not loaded,
// re-runs the program (argv) under umockdev-wrapper and does not come back. Returns false only
// when that re-run could not be made; the reason is on standard error.
[[nodiscard]] bool ensure_umockdev_preload(int argc, char** argv);

}  // namespace devsim
