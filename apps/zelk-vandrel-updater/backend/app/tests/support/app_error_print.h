#pragma once

#include <ostream>

#include "updater/app_error.h"

namespace updater {
// Readable failures in test output.
inline void PrintTo(const AppError& error, std::ostream* os) {
  *os << debug(error);
}
}  // namespace updater
