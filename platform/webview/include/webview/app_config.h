#pragma once

// The fixed configuration an application is built from: its identity, its windows, its icon and
// its security settings. Every value is set when the program is built.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "webview/semver.h"

namespace webview {

struct AppIdentity {
  std::string product_name;  // window titles and the application's reported name
  SemVer version;
  std::string identifier;  // reverse-domain name; names the local data folder
  std::string package_name;
  std::string description;
  std::string author;
};

// One window. Settings not given by the application keep these defaults.
struct WindowConfig {
  std::string label;
  std::string url = "index.html";  // a path of the application's own asset set
  std::string title;
  double width = 800.0;  // inner size, logical pixels
  double height = 600.0;
  bool center = false;

  bool create = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool javascript = true;
  bool private_browsing = false;
};

// A window icon: RGBA, 4 bytes a pixel, rows from the top.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct SecurityConfig {
  std::optional<std::string> csp;  // none: pages are served without a policy
};

struct AppConfig {
  AppIdentity identity;
  std::vector<WindowConfig> windows;
  Icon icon;
  SecurityConfig security;
};

}  // namespace webview
