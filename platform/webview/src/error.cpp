/*
 * Renders an Error as its kind's name followed by its message quoted, e.g. Setup("...").
 */
#include <text/debug_format.h>

#include "webview/app.h"

namespace webview {
namespace {

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Runtime:
      return "Runtime";
    case ErrorKind::WindowNotFound:
      return "WindowNotFound";
    case ErrorKind::InvalidArgument:
      return "InvalidArgument";
    case ErrorKind::Setup:
      return "Setup";
  }
  // Reached only for a value outside the listed enumerators, which renders as Runtime.
  return "Runtime";
}

}  // namespace

std::string Error::debug() const {
  return std::string(kind_name(kind)) + "(" + text::debug_quoted(message) + ")";
}

}  // namespace webview
