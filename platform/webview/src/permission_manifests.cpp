// The framework's own permission manifests: every page-callable operation of the core plugins and
// of the shell plugin, and each plugin's default set.

#include <string>
#include <vector>

#include "webview/permissions.h"

namespace webview {
namespace {

std::vector<std::string> allow_all(const std::vector<std::string>& operations) {
  std::vector<std::string> out;
  for (const auto& op : operations) out.push_back(permission_id("allow-", op));
  return out;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<PluginManifest> make_manifests() {
  const std::vector<std::string> window_queries = {"available_monitors",
                                                   "current_monitor",
                                                   "cursor_position",
                                                   "get_all_windows",
                                                   "inner_position",
                                                   "inner_size",
                                                   "internal_toggle_maximize",
                                                   "is_always_on_top",
                                                   "is_closable",
                                                   "is_decorated",
                                                   "is_enabled",
                                                   "is_focused",
                                                   "is_fullscreen",
                                                   "is_maximizable",
                                                   "is_maximized",
                                                   "is_minimizable",
                                                   "is_minimized",
                                                   "is_resizable",
                                                   "is_visible",
                                                   "monitor_from_point",
                                                   "outer_position",
                                                   "outer_size",
                                                   "primary_monitor",
                                                   "scale_factor",
                                                   "theme",
                                                   "title"};
  const std::vector<std::string> window_changes = {"center",
                                                   "close",
                                                   "create",
                                                   "destroy",
                                                   "hide",
                                                   "maximize",
                                                   "minimize",
                                                   "request_user_attention",
                                                   "set_always_on_bottom",
                                                   "set_always_on_top",
                                                   "set_background_color",
                                                   "set_badge_count",
                                                   "set_badge_label",
                                                   "set_closable",
                                                   "set_content_protected",
                                                   "set_cursor_grab",
                                                   "set_cursor_icon",
                                                   "set_cursor_position",
                                                   "set_cursor_visible",
                                                   "set_decorations",
                                                   "set_effects",
                                                   "set_enabled",
                                                   "set_focus",
                                                   "set_fullscreen",
                                                   "set_icon",
                                                   "set_ignore_cursor_events",
                                                   "set_max_size",
                                                   "set_maximizable",
                                                   "set_min_size",
                                                   "set_minimizable",
                                                   "set_overlay_icon",
                                                   "set_position",
                                                   "set_progress_bar",
                                                   "set_resizable",
                                                   "set_shadow",
                                                   "set_size",
                                                   "set_size_constraints",
                                                   "set_skip_taskbar",
                                                   "set_theme",
                                                   "set_title",
                                                   "set_title_bar_style",
                                                   "set_visible_on_all_workspaces",
                                                   "show",
                                                   "start_dragging",
                                                   "start_resize_dragging",
                                                   "toggle_maximize",
                                                   "unmaximize",
                                                   "unminimize"};
  const std::vector<std::string> menu = {"append",
                                         "create_default",
                                         "get",
                                         "insert",
                                         "is_checked",
                                         "is_enabled",
                                         "items",
                                         "new",
                                         "popup",
                                         "prepend",
                                         "remove",
                                         "remove_at",
                                         "set_accelerator",
                                         "set_as_app_menu",
                                         "set_as_help_menu_for_nsapp",
                                         "set_as_window_menu",
                                         "set_as_windows_menu_for_nsapp",
                                         "set_checked",
                                         "set_enabled",
                                         "set_icon",
                                         "set_text",
                                         "text"};
  const std::vector<std::string> path = {"basename", "dirname",   "extname", "is_absolute",
                                         "join",     "normalize", "resolve", "resolve_directory"};
  const std::vector<std::string> tray = {"get_by_id",
                                         "new",
                                         "remove_by_id",
                                         "set_icon",
                                         "set_icon_as_template",
                                         "set_menu",
                                         "set_show_menu_on_left_click",
                                         "set_temp_dir_path",
                                         "set_title",
                                         "set_tooltip",
                                         "set_visible"};
  const std::vector<std::string> event = {"listen", "unlisten", "emit", "emit_to"};
  const std::vector<std::string> image = {"new", "from_bytes", "from_path", "rgba", "size"};

  return {
      {"core",
       "core",
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       "app",
       {"version", "name", "framework_version", "identifier", "app_hide", "app_show",
        "default_window_icon", "fetch_data_store_identifiers", "remove_data_store", "set_app_theme",
        "set_dock_visibility"},
       {"allow-version", "allow-name", "allow-framework-version", "allow-identifier"}},
      {"core:event", "event", event, allow_all(event)},
      {"core:image", "image", image, allow_all(image)},
      {"core:menu", "menu", menu, allow_all(menu)},
      {"core:path", "path", path, allow_all(path)},
      {"core:resources", "resources", {"close"}, {"allow-close"}},
      {"core:tray", "tray", tray, allow_all(tray)},
      {"core:webview",
       "webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
        "clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
      {"core:window", "window", concat(window_queries, window_changes), allow_all(window_queries)},
      {"shell", "shell", {"open", "execute", "kill", "spawn", "stdin_write"}, {"allow-open"}},
  };
}

}  // namespace

const std::vector<PluginManifest>& framework_manifests() {
  static const std::vector<PluginManifest> manifests = make_manifests();
  return manifests;
}

}  // namespace webview
