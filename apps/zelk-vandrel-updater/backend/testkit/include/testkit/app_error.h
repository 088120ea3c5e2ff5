#pragma once

// AppErrors in tests: readable in failure output, and made from a kind and a message in one call.

#include <ostream>
#include <string>

#include "updater/app_error.h"

namespace updater {
inline void PrintTo(const AppError& error, std::ostream* os) {
  *os << debug(error);
}
}  // namespace updater

namespace testkit {
inline updater::AppError error(updater::AppErrorKind kind, std::string message) {
  return updater::AppError::with_message(kind, std::move(message));
}
}  // namespace testkit
