#include "webview/shell_plugin.h"

#include <gio/gio.h>

#include "host.h"
#include "webview/shell_open.h"

namespace webview::scripts {
extern const std::string_view shell_open_js;
}

namespace webview {

namespace detail {

std::expected<void, std::string> launch_default_handler(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected("shell open failed: " + message);
  }
  return {};
}

}  // namespace detail

Plugin shell_plugin() {
  Plugin plugin;
  plugin.name = "shell";
  plugin.page_script = std::string(scripts::shell_open_js);
  plugin.handle = [](const PluginCall& call) -> std::expected<nlohmann::json, std::string> {
    if (call.operation != "open") {
      return std::unexpected("plugin:shell|" + std::string(call.operation) +
                             " is not available in this application");
    }
    if (!call.args.is_object() || !call.args.contains("path") || !call.args["path"].is_string()) {
      return std::unexpected(std::string("shell open needs a text under \"path\""));
    }
    const std::string target = call.args["path"].get<std::string>();
    if (!shell_open_allowed(target)) {
      return std::unexpected("shell open refused: \"" + target + "\" does not match " +
                             std::string(kShellOpenPattern));
    }
    if (call.args.contains("with") && !call.args["with"].is_null()) {
      return std::unexpected(std::string("shell open with a named program is not allowed"));
    }
    if (auto opened = detail::launch_default_handler(target); !opened) {
      return std::unexpected(opened.error());
    }
    return nullptr;
  };
  return plugin;
}

}  // namespace webview
