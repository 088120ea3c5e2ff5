#pragma once

// The running application as the setup step and plugins see it. No GTK here: the framework's
// GTK implementation sits behind these interfaces, and tests can stand in for it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview/ipc.h"

namespace webview {

enum class ErrorKind {
  Runtime,          // the windowing system or the web engine failed
  WindowNotFound,   // no window with that label
  InvalidArgument,  // a value out of range
  Setup,            // the application's setup step failed
};

// A framework failure.
struct Error {
  ErrorKind kind = ErrorKind::Runtime;
  std::string message;

  // "Runtime(\"failed to open the display\")"
  [[nodiscard]] std::string debug() const;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct Monitor {
  std::string name;
  PhysicalSize size;  // physical pixels
  PhysicalPosition position;
  double scale_factor = 1.0;
};

// The monitors of a window's display, with the one the system marks as primary and the one that
// shows the window, where the system tells (Wayland marks none as primary; a window not yet
// mapped is shown by none).
struct Monitors {
  std::vector<Monitor> all;
  std::optional<std::size_t> primary;         // index into `all`
  std::optional<std::size_t> showing_window;  // index into `all`
};

// A window together with its web view.
class WebviewWindow {
 public:
  virtual ~WebviewWindow() = default;
  [[nodiscard]] virtual std::string label() const = 0;
  [[nodiscard]] virtual std::expected<Monitors, Error> monitors() const = 0;
  // Sets the size of the window's content area.
  [[nodiscard]] virtual std::expected<void, Error> set_size(LogicalSize size) = 0;
  // Centres the window on the monitor it is on.
  [[nodiscard]] virtual std::expected<void, Error> center() = 0;
  [[nodiscard]] virtual std::expected<PhysicalSize, Error> inner_size() const = 0;
};

class App {
 public:
  virtual ~App() = default;
  // The window labelled `label`, or null. Valid while the window is open.
  [[nodiscard]] virtual WebviewWindow* get_webview_window(std::string_view label) = 0;
  [[nodiscard]] virtual std::shared_ptr<AppHandle> handle() = 0;
};

}  // namespace webview
