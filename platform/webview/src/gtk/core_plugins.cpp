// The framework's own page-callable operations that this framework carries out: application
// information and the read-only queries of windows and web views (events: event_plugin.cpp).
// Every other granted operation is answered with a refusal that names it.

#include <algorithm>
#include <array>
#include <cmath>

#include "host.h"

namespace webview::detail {
namespace {

using Result = std::expected<nlohmann::json, std::string>;

// Sizes leave as a JSON object with "width" and "height". Every caller here has already multiplied
// by a scale factor, so the values are physical pixels.
nlohmann::json size_json(std::uint32_t width, std::uint32_t height) {
  return {{"width", width}, {"height", height}};
}

nlohmann::json position_json(int x, int y) {
  return {{"x", x}, {"y", y}};
}

// An empty monitor name becomes JSON null rather than "", so the page sees no name instead of an
// empty one. Size and position pass through as monitor_of computed them, in physical pixels.
nlohmann::json monitor_json(const Monitor& monitor) {
  return {{"name", monitor.name.empty() ? nlohmann::json(nullptr) : nlohmann::json(monitor.name)},
          {"size", size_json(monitor.size.width, monitor.size.height)},
          {"position", position_json(monitor.position.x, monitor.position.y)},
          {"scaleFactor", monitor.scale_factor}};
}

// `index` comes from monitors_of, which records it as a position in `all` just before pushing that
// monitor, so it is always in range. When nothing matched, `index` is unset and the answer is
// null.
nlohmann::json monitor_json(const Monitors& monitors, std::optional<std::size_t> index) {
  return index ? monitor_json(monitors.all[*index]) : nlohmann::json(nullptr);
}

// What a window operation works on: the window named by "label", else the caller's.
struct WindowQuery {
  Host& host;
  HostWindow& target;
  const nlohmann::json& args;
  // These three fields are the same target seen as GtkWindow, GtkWidget and its GdkWindow. `gdk`
  // stays null until the window is realized, and the frame, origin and position queries check for
  // that.
  GtkWindow* window;
  GtkWidget* widget;
  GdkWindow* gdk;
  GdkDisplay* display;
  // The state is read once, when the query is built. It is an empty flag set when `gdk` is null,
  // so every has_state query on an unrealized window answers false.
  GdkWindowState state;
  // This is the target's integer GTK scale factor. Logical GTK coordinates are multiplied by it to
  // give physical pixels: an 800-wide frame at scale 2 reports 1600.
  int scale;
};

// This is the shared refusal for queries that need a GdkWindow before GTK has created one.
Result not_realized() {
  return std::unexpected(std::string("window not realized"));
}

// Lists only windows that still have a web view, because Host::windows skips destroyed ones. It
// ignores which window was targeted.
Result get_all_windows(const WindowQuery& q) {
  nlohmann::json labels = nlohmann::json::array();
  for (HostWindow* w : q.host.windows()) labels.push_back(w->label());
  return labels;
}

// HostWindow::inner_size already applies the scale. Its error message becomes the refusal text.
Result inner_size(const WindowQuery& q) {
  auto size = q.target.inner_size();
  if (!size) return std::unexpected(size.error().message);
  return size_json(size->width, size->height);
}

// The frame extents include the window manager's decorations, so this is at least as large as
// inner_size.
Result outer_size(const WindowQuery& q) {
  if (q.gdk == nullptr) return not_realized();
  GdkRectangle frame;
  gdk_window_get_frame_extents(q.gdk, &frame);
  return size_json(static_cast<std::uint32_t>(frame.width * q.scale),
                   static_cast<std::uint32_t>(frame.height * q.scale));
}

// gdk_window_get_origin gives the client area's top-left corner in root coordinates, which
// excludes the frame. outer_position uses the frame's corner instead.
Result inner_position(const WindowQuery& q) {
  if (q.gdk == nullptr) return not_realized();
  int x = 0;
  int y = 0;
  gdk_window_get_origin(q.gdk, &x, &y);
  return position_json(x * q.scale, y * q.scale);
}

Result outer_position(const WindowQuery& q) {
  if (q.gdk == nullptr) return not_realized();
  GdkRectangle frame;
  gdk_window_get_frame_extents(q.gdk, &frame);
  return position_json(frame.x * q.scale, frame.y * q.scale);
}

// Reads the default seat's pointer position on screen. It is scaled by the target window's factor,
// not by the factor of the monitor under the pointer. With no seat or no pointer device, the call
// is refused.
Result cursor_position(const WindowQuery& q) {
  GdkSeat* seat = gdk_display_get_default_seat(q.display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::unexpected(std::string("no pointer"));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return position_json(x * q.scale, y * q.scale);
}

// A window without a title answers "".
Result title(const WindowQuery& q) {
  const char* text = gtk_window_get_title(q.window);
  return std::string(text != nullptr ? text : "");
}

// Returned as a double so the page always receives a JSON number, even though GTK keeps an
// integer.
Result scale_factor(const WindowQuery& q) {
  return static_cast<double>(q.scale);
}

// One instantiation serves each GdkWindowState flag in the table below. It tests that bit in the
// state snapshot taken when the query was built.
template <GdkWindowState Flag>
Result has_state(const WindowQuery& q) {
  return (q.state & Flag) != 0;
}

Result is_focused(const WindowQuery& q) {
  return gtk_window_is_active(q.window) != FALSE;
}
Result is_decorated(const WindowQuery& q) {
  return gtk_window_get_decorated(q.window) != FALSE;
}
Result is_resizable(const WindowQuery& q) {
  return gtk_window_get_resizable(q.window) != FALSE;
}
Result is_visible(const WindowQuery& q) {
  return gtk_widget_get_visible(q.widget) != FALSE;
}
Result is_closable(const WindowQuery& q) {
  return gtk_window_get_deletable(q.window) != FALSE;
}
// This answer and is_minimizable come from the window's configuration, not from GTK.
Result is_maximizable(const WindowQuery& q) {
  return q.target.config().maximizable;
}
Result is_minimizable(const WindowQuery& q) {
  return q.target.config().minimizable;
}
Result is_enabled(const WindowQuery& q) {
  return gtk_widget_get_sensitive(q.widget) != FALSE;
}

// Answers null when the display reports no primary monitor.
Result primary_monitor(const WindowQuery& q) {
  const Monitors monitors = monitors_of(q.widget);
  return monitor_json(monitors, monitors.primary);
}

// When the window is on no monitor, for example before it is realized, this falls back to the
// primary monitor. If there is no primary either, it answers null.
Result current_monitor(const WindowQuery& q) {
  const Monitors monitors = monitors_of(q.widget);
  return monitor_json(monitors,
                      monitors.showing_window ? monitors.showing_window : monitors.primary);
}

// Lists every monitor of the target's display, in the display's own order.
Result available_monitors(const WindowQuery& q) {
  nlohmann::json out = nlohmann::json::array();
  for (const Monitor& monitor : monitors_of(q.widget).all) out.push_back(monitor_json(monitor));
  return out;
}

// The monitor at a point given in physical pixels ("x", "y").
Result monitor_from_point(const WindowQuery& q) {
  // Anything other than an object with numeric "x" and "y" is refused. No monitor lookup is
  // attempted.
  if (!q.args.is_object() || !q.args.contains("x") || !q.args["x"].is_number() ||
      !q.args.contains("y") || !q.args["y"].is_number()) {
    return std::unexpected(std::string("monitor_from_point needs the numbers x and y"));
  }
  // Converts physical pixels to GDK's logical ones: x 3000 at scale 2 looks up 1500.
  const double x = q.args["x"].get<double>() / q.scale;
  const double y = q.args["y"].get<double>() / q.scale;
  // The bound keeps the int conversion below in range. NaN and infinities also fail this test, so
  // they answer null instead of reaching GDK.
  if (!(std::abs(x) < 1e7 && std::abs(y) < 1e7)) return nlohmann::json(nullptr);
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_point(q.display, static_cast<int>(x), static_cast<int>(y));
  return monitor != nullptr ? monitor_json(monitor_of(monitor)) : nlohmann::json(nullptr);
}

// Reads GTK's global dark-theme preference, so every window answers the same.
Result theme(const WindowQuery&) {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark ? "dark" : "light";
}

// This is the only entry in the table that changes a window. When the configuration forbids
// resizing or maximizing, it does nothing and still answers null. Otherwise it flips the maximized
// state as seen in the query's snapshot.
Result internal_toggle_maximize(const WindowQuery& q) {
  if (!q.target.config().resizable || !q.target.config().maximizable) return nullptr;
  if ((q.state & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
    gtk_window_unmaximize(q.window);
  } else {
    gtk_window_maximize(q.window);
  }
  return nullptr;
}

using WindowHandler = Result (*)(const WindowQuery&);

// Exactly the window operations the window plugin's default permission set grants.
constexpr std::array<std::pair<std::string_view, WindowHandler>, 26> kWindowOperations = {{
    {"available_monitors", available_monitors},
    {"current_monitor", current_monitor},
    {"cursor_position", cursor_position},
    {"get_all_windows", get_all_windows},
    {"inner_position", inner_position},
    {"inner_size", inner_size},
    {"internal_toggle_maximize", internal_toggle_maximize},
    {"is_always_on_top", has_state<GDK_WINDOW_STATE_ABOVE>},
    {"is_closable", is_closable},
    {"is_decorated", is_decorated},
    {"is_enabled", is_enabled},
    {"is_focused", is_focused},
    {"is_fullscreen", has_state<GDK_WINDOW_STATE_FULLSCREEN>},
    {"is_maximizable", is_maximizable},
    {"is_maximized", has_state<GDK_WINDOW_STATE_MAXIMIZED>},
    {"is_minimizable", is_minimizable},
    {"is_minimized", has_state<GDK_WINDOW_STATE_ICONIFIED>},
    {"is_resizable", is_resizable},
    {"is_visible", is_visible},
    {"monitor_from_point", monitor_from_point},
    {"outer_position", outer_position},
    {"outer_size", outer_size},
    {"primary_monitor", primary_monitor},
    {"scale_factor", scale_factor},
    {"theme", theme},
    {"title", title},
}};

// The window an operation is about: the one named by "label", else the caller's.
HostWindow* target_window(Host& host, HostWindow& caller, const nlohmann::json& args) {
  // Only a string "label" selects another window. A missing or non-string label targets the
  // caller. host.window returns null for unknown labels and for destroyed windows.
  if (args.is_object() && args.contains("label") && args["label"].is_string()) {
    return host.window(args["label"].get<std::string>());
  }
  return &caller;
}

// The operation name is looked up in the table first, so an unknown operation is refused before
// any window is looked up.
Result window_operation(Host& host, HostWindow& caller, std::string_view op,
                        const nlohmann::json& args) {
  const auto* entry =
      std::ranges::find(kWindowOperations, op, &std::pair<std::string_view, WindowHandler>::first);
  // The refusal names the call as "plugin:window|<op>", in the same form as the other plugins'
  // refusals.
  if (entry == kWindowOperations.end()) {
    return std::unexpected("plugin:window|" + std::string(op) +
                           " is not available in this application");
  }
  HostWindow* target = target_window(host, caller, args);
  if (target == nullptr) return std::unexpected(std::string("window not found"));
  GtkWindow* w = target->gtk_window();
  GtkWidget* widget = GTK_WIDGET(w);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  // Everything a handler needs is gathered once here, so each handler reads a single consistent
  // snapshot.
  const WindowQuery query{host,
                          *target,
                          args,
                          w,
                          widget,
                          gdk,
                          gtk_widget_get_display(widget),
                          gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{},
                          gtk_widget_get_scale_factor(widget)};
  return entry->second(query);
}

// Each window holds exactly one web view, so the web view list reuses the window label as both
// "windowLabel" and "label". Size and position always describe the caller's own view; `args` is
// never read.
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
  // The allocation is in logical pixels, relative to the window. It is multiplied by the scale
  // below.
  gtk_widget_get_allocation(view, &allocation);
  // max(0, ...) stops a negative product from wrapping to a huge value when it is cast to
  // unsigned.
  if (op == "webview_size") {
    return size_json(static_cast<std::uint32_t>(std::max(0, allocation.width * scale)),
                     static_cast<std::uint32_t>(std::max(0, allocation.height * scale)));
  }
  if (op == "webview_position") return position_json(allocation.x * scale, allocation.y * scale);
  return std::unexpected("plugin:webview|" + std::string(op) +
                         " is not available in this application");
}

}  // namespace

// Built from the same table that window_operation dispatches on, so the two cannot disagree. The
// names come out in table order.
std::vector<std::string_view> window_operation_names() {
  std::vector<std::string_view> names;
  for (const auto& [name, handler] : kWindowOperations) names.push_back(name);
  return names;
}

// Dispatches on the plugin name. The event plugin is not handled here. App operations are answered
// from the configured identity.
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
  if (plugin == "window") return window_operation(host, caller, operation, args);
  if (plugin == "webview") return webview_operation(host, caller, operation);
  return std::unexpected("plugin:" + std::string(plugin) + "|" + std::string(operation) +
                         " is not available in this application");
}

}  // namespace webview::detail
