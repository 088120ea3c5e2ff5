#include "updater/startup.h"

namespace updater {

double main_window_height(std::uint32_t physical_height, double scale_factor) {
  const double logical = static_cast<double>(physical_height) / scale_factor;
  // Not a number (0 / 0) is not "at most 900": it gets the tall window.
  return logical <= 900.0 ? 640.0 : 800.0;
}

std::expected<void, webview::Error> setup_main_window(webview::App& app) {
  webview::WebviewWindow* window = app.get_webview_window("main");
  if (window == nullptr) return {};
  auto monitor = window->primary_monitor();
  if (!monitor || !monitor->has_value()) return {};
  const double height = main_window_height((*monitor)->size.height, (*monitor)->scale_factor);
  (void)window->set_size(webview::LogicalSize{1024.0, height});
  (void)window->center();
  return {};
}

}  // namespace updater
