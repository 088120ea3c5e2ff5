// The framework's own page-callable operations that this framework carries out: application
// information, event registration, and the read-only queries of windows and web views. Every
// other granted operation is answered with a refusal that names it.

#include "host.h"

namespace webview::detail {
namespace {

using Result = std::expected<nlohmann::json, std::string>;

nlohmann::json size_json(std::uint32_t width, std::uint32_t height) {
  return {{"width", width}, {"height", height}};
}

nlohmann::json position_json(int x, int y) {
  return {{"x", x}, {"y", y}};
}

nlohmann::json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model != nullptr ? nlohmann::json(model) : nlohmann::json(nullptr)},
          {"size", size_json(static_cast<std::uint32_t>(std::max(0, geometry.width * scale)),
                             static_cast<std::uint32_t>(std::max(0, geometry.height * scale)))},
          {"position", position_json(geometry.x * scale, geometry.y * scale)},
          {"scaleFactor", scale}};
}

// The window an operation is about: the one named by "label", else the caller's.
HostWindow* target_window(Host& host, HostWindow& caller, const nlohmann::json& args) {
  if (args.is_object() && args.contains("label") && args["label"].is_string()) {
    return host.window(args["label"].get<std::string>());
  }
  return &caller;
}

Result window_operation(Host& host, HostWindow& caller, std::string_view op,
                        const nlohmann::json& args) {
  if (op == "get_all_windows") {
    nlohmann::json labels = nlohmann::json::array();
    for (HostWindow* w : host.windows()) labels.push_back(w->label());
    return labels;
  }
  HostWindow* target = target_window(host, caller, args);
  if (target == nullptr) return std::unexpected(std::string("window not found"));
  GtkWindow* w = target->gtk_window();
  GtkWidget* widget = GTK_WIDGET(w);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  int scale = gtk_widget_get_scale_factor(widget);

  if (op == "inner_size") {
    auto size = target->inner_size();
    if (!size) return std::unexpected(size.error().message);
    return size_json(size->width, size->height);
  }
  if (op == "outer_size") {
    if (gdk == nullptr) return std::unexpected(std::string("window not realized"));
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return size_json(static_cast<std::uint32_t>(frame.width * scale),
                     static_cast<std::uint32_t>(frame.height * scale));
  }
  if (op == "inner_position") {
    if (gdk == nullptr) return std::unexpected(std::string("window not realized"));
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    return position_json(x * scale, y * scale);
  }
  if (op == "outer_position") {
    if (gdk == nullptr) return std::unexpected(std::string("window not realized"));
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return position_json(frame.x * scale, frame.y * scale);
  }
  if (op == "title") return std::string(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
  if (op == "scale_factor") return static_cast<double>(scale);
  if (op == "is_maximized") return (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (op == "is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (op == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (op == "is_always_on_top") return (state & GDK_WINDOW_STATE_ABOVE) != 0;
  if (op == "is_focused") return gtk_window_is_active(w) != FALSE;
  if (op == "is_decorated") return gtk_window_get_decorated(w) != FALSE;
  if (op == "is_resizable") return gtk_window_get_resizable(w) != FALSE;
  if (op == "is_visible") return gtk_widget_get_visible(widget) != FALSE;
  if (op == "is_closable") return gtk_window_get_deletable(w) != FALSE;
  if (op == "is_maximizable") return target->config().maximizable;
  if (op == "is_minimizable") return target->config().minimizable;
  if (op == "is_enabled") return gtk_widget_get_sensitive(widget) != FALSE;
  if (op == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
  if (op == "current_monitor") {
    return monitor_json(gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk)
                                       : gdk_display_get_primary_monitor(display));
  }
  if (op == "available_monitors") {
    nlohmann::json monitors = nlohmann::json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return monitors;
  }
  if (op == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "dark" : "light";
  }
  if (op == "internal_toggle_maximize") {
    if (!target->config().resizable || !target->config().maximizable) return nullptr;
    if ((state & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
    return nullptr;
  }
  return std::unexpected("plugin:window|" + std::string(op) +
                         " is not available in this application");
}

Result webview_operation(Host& host, HostWindow& caller, std::string_view op) {
  if (op == "get_all_webviews") {
    nlohmann::json views = nlohmann::json::array();
    for (HostWindow* w : host.windows()) {
      views.push_back({{"windowLabel", w->label()}, {"label", w->label()}});
    }
    return views;
  }
  GtkWidget* view = GTK_WIDGET(caller.web_view());
  int scale = gtk_widget_get_scale_factor(view);
  GtkAllocation allocation;
  gtk_widget_get_allocation(view, &allocation);
  if (op == "webview_size") {
    return size_json(static_cast<std::uint32_t>(std::max(0, allocation.width * scale)),
                     static_cast<std::uint32_t>(std::max(0, allocation.height * scale)));
  }
  if (op == "webview_position") return position_json(allocation.x * scale, allocation.y * scale);
  return std::unexpected("plugin:webview|" + std::string(op) +
                         " is not available in this application");
}

}  // namespace

std::expected<nlohmann::json, std::string> call_core_plugin(Host& host, HostWindow& caller,
                                                            std::string_view plugin,
                                                            std::string_view operation,
                                                            const nlohmann::json& args) {
  const AppIdentity& identity = host.context().config.identity;
  if (plugin == "app") {
    if (operation == "name") return identity.product_name;
    if (operation == "version") return identity.version.text();
    if (operation == "identifier") return identity.identifier;
    if (operation == "framework_version") return std::string(kFrameworkVersion);
  }
  if (plugin == "event") {
    // Delivery is page-side: the bridge keeps its listeners and the application emits to every
    // page, so registering only confirms the listener's id.
    if (operation == "listen") {
      if (!args.contains("handler") || !args["handler"].is_number_unsigned()) {
        return std::unexpected(std::string("listen needs a handler id"));
      }
      return args["handler"];
    }
    if (operation == "unlisten") return nullptr;
  }
  if (plugin == "window") return window_operation(host, caller, operation, args);
  if (plugin == "webview") return webview_operation(host, caller, operation);
  return std::unexpected("plugin:" + std::string(plugin) + "|" + std::string(operation) +
                         " is not available in this application");
}

}  // namespace webview::detail
