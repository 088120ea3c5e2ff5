#include "updater/startup.h"

namespace updater {

double main_window_height(std::uint32_t physical_height, double scale_factor) {
  const double logical = static_cast<double>(physical_height) / scale_factor;
  // Not a number (0 / 0) is not "at most 900": it gets the tall window.
  return logical <= 900.0 ? 640.0 : 800.0;
}

std::optional<webview::Monitor> sizing_monitor(const webview::Monitors& monitors) {
  // The setup step runs before the window is first shown, so no monitor shows it yet: without a
  // primary one (as on Wayland) the display's first monitor stands in.
  if (monitors.primary && *monitors.primary < monitors.all.size()) {
    return monitors.all[*monitors.primary];
  }
  if (!monitors.all.empty()) return monitors.all.front();
  return std::nullopt;
}

std::expected<void, webview::Error> setup_main_window(webview::App& app) {
  webview::WebviewWindow* window = app.get_webview_window("main");
  if (window == nullptr) return {};
  auto monitors = window->monitors();
  if (!monitors) return {};
  const auto monitor = sizing_monitor(*monitors);
  if (!monitor) return {};
  const double height = main_window_height(monitor->size.height, monitor->scale_factor);
  (void)window->set_size(webview::LogicalSize{1024.0, height});
  (void)window->center();
  return {};
}

}  // namespace updater
