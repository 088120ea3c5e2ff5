#pragma once

// The running application behind the public interfaces: its GTK windows with their web views,
// the invoke channel and the event emission. Everything here lives on the main thread; other
// threads reach it only through post_to_main_loop.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "compat.h"
#include "webview/app.h"
#include "webview/builder.h"
#include "webview/context.h"

namespace webview::detail {

// The application's URL scheme and origin: pages are served as app://localhost/<key>.
inline constexpr const char* kScheme = "app";
inline constexpr const char* kOrigin = "app://localhost";
inline constexpr const char* kMessageHandler = "__webview_ipc";

// The framework's own version, as the app plugin reports it.
inline constexpr const char* kFrameworkVersion = "1.0.0";

// Runs `work` on the main loop, after everything posted before it from the same thread.
void post_to_main_loop(std::function<void()> work);

// Whether this build lets a WebDriver session take over its window (test builds only).
bool automation_allowed();

class Host;

class HostWindow final : public WebviewWindow {
 public:
  HostWindow(Host& host, const WindowConfig& config);
  ~HostWindow() override;

  [[nodiscard]] std::string label() const override { return config_.label; }
  [[nodiscard]] std::expected<std::optional<Monitor>, Error> primary_monitor() const override;
  [[nodiscard]] std::expected<void, Error> set_size(LogicalSize size) override;
  [[nodiscard]] std::expected<void, Error> center() override;
  [[nodiscard]] std::expected<PhysicalSize, Error> inner_size() const override;

  [[nodiscard]] const WindowConfig& config() const { return config_; }
  [[nodiscard]] GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  [[nodiscard]] WebKitWebView* web_view() const { return view_; }
  // Whether the document shown now is one of the application's own pages.
  [[nodiscard]] bool shows_local_content() const;
  [[nodiscard]] std::string current_origin() const;

  void load_entry();
  void show();
  void evaluate(const std::string& script) const;

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  static void on_close(WebKitWebView* view, gpointer self);
  static void on_message(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                         gpointer self);

  Host& host_;
  WindowConfig config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
};

class Host final : public App {
 public:
  Host(Context context, std::vector<Plugin> plugins, InvokeHandler handler);

  // Creates the web context, serves the assets, creates the configured windows.
  [[nodiscard]] std::expected<void, Error> build();

  [[nodiscard]] WebviewWindow* get_webview_window(std::string_view label) override;
  [[nodiscard]] std::shared_ptr<AppHandle> handle() override { return handle_; }

  [[nodiscard]] const Context& context() const { return context_; }
  [[nodiscard]] const std::string& invoke_key() const { return invoke_key_; }
  [[nodiscard]] WebKitWebContext* web_context() const { return web_context_; }
  [[nodiscard]] const std::vector<Plugin>& plugins() const { return plugins_; }
  [[nodiscard]] std::vector<HostWindow*> windows() const;
  [[nodiscard]] HostWindow* window(std::string_view label) const;

  void show_windows();
  void window_destroyed(HostWindow* window);

  // One page call, as posted by the window's bridge.
  void receive_call(HostWindow& window, std::string_view message);
  // Answers call `id` of `window_label`'s page; `json_text` is the answer's JSON value.
  void settle(const std::string& window_label, std::uint64_t id, bool ok,
              const std::string& json_text);
  // Sends an event to every window, or to those labelled `target`.
  void emit(const std::string& event, const std::string& payload_json, const std::string* target);

 private:
  [[nodiscard]] std::expected<nlohmann::json, std::string> call_framework(
      HostWindow& window, std::string_view operation, const nlohmann::json& args);

  Context context_;
  std::vector<Plugin> plugins_;
  InvokeHandler handler_;
  std::shared_ptr<AppHandle> handle_;
  std::string invoke_key_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<HostWindow>> windows_;
};

// The core plugins' operations ("plugin:app|name", "plugin:window|inner_size", ...), called after
// the permission check. Unknown operations are refused.
[[nodiscard]] std::expected<nlohmann::json, std::string> call_core_plugin(
    Host& host, HostWindow& caller, std::string_view plugin, std::string_view operation,
    const nlohmann::json& args);

// Registers the app:// scheme serving the context's asset set.
void register_asset_scheme(Host& host);

// A random per-run key (hex) that every page call must carry.
[[nodiscard]] std::expected<std::string, Error> make_invoke_key();

// A JSON string literal of `text`, usable in a script.
[[nodiscard]] std::string js_string(std::string_view text);

}  // namespace webview::detail
