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
#include "webview/page_names.h"

namespace webview::detail {

// The application's URL scheme and origin: pages are served as app://localhost/<key>.
inline constexpr const char* kScheme = "app";
inline constexpr const char* kOrigin = "app://localhost";

// Bounds on one page call's message, checked before it is read: the application's calls carry a
// few hundred bytes, nested a few levels.
inline constexpr std::size_t kMessageLimit = 1024 * 1024;  // bytes of UTF-8
inline constexpr std::size_t kMessageDepthLimit = 64;      // nested arrays and objects

// The framework's own version, as the app plugin reports it.
inline constexpr const char* kFrameworkVersion = "1.0.0";

// Runs `work` on the main loop, after everything posted before it from the same thread.
void post_to_main_loop(std::function<void()> work);

// Whether this build lets a WebDriver session take over its window (test builds only).
bool automation_allowed();

class Host;

// The document a call came from: answers and events of a call reach only that document.
struct CallOrigin {
  std::string window_label;
  std::uint64_t generation = 0;  // counts the documents the window has loaded
  std::string document;          // the token the document's bridge chose
};

// The monitor as the framework describes it (physical pixels).
[[nodiscard]] Monitor monitor_of(GdkMonitor* monitor);
// Every monitor of `widget`'s display; the one showing it only once it is realized.
[[nodiscard]] Monitors monitors_of(GtkWidget* widget);

// Leaves only the editing items of a page's context menu (no Back, Forward, Stop, Reload, no
// link or image items); true when nothing is left to show.
bool keep_editing_items(WebKitContextMenu* menu);

// Hands `uri` to the user's default handler for its scheme.
[[nodiscard]] std::expected<void, std::string> launch_default_handler(const std::string& uri);

class HostWindow final : public WebviewWindow {
 public:
  HostWindow(Host& host, const WindowConfig& config);
  ~HostWindow() override;

  [[nodiscard]] std::string label() const override { return config_.label; }
  [[nodiscard]] std::expected<Monitors, Error> monitors() const override;
  [[nodiscard]] std::expected<void, Error> set_size(LogicalSize size) override;
  [[nodiscard]] std::expected<void, Error> center() override;
  [[nodiscard]] std::expected<PhysicalSize, Error> inner_size() const override;

  [[nodiscard]] const WindowConfig& config() const { return config_; }
  [[nodiscard]] GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  [[nodiscard]] WebKitWebView* web_view() const { return view_; }
  // Whether the document shown now is one of the application's own pages.
  [[nodiscard]] bool shows_local_content() const;
  [[nodiscard]] std::string current_origin() const;
  [[nodiscard]] std::uint64_t generation() const { return generation_; }

  void load_entry();
  void show();
  void evaluate(const std::string& script) const;
  // The page's bridge saw the operator press a key or a button (a trusted input event).
  void note_input() { ++inputs_; }

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  static void on_close(WebKitWebView* view, gpointer self);
  static void on_message(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                         gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  // Judges a navigation of any frame (or a new window) and hands an address to the browser when
  // the rule says so; true when the web view may go on loading it.
  bool allow_navigation(WebKitNavigationAction* action, bool new_window);

  Host& host_;
  WindowConfig config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::uint64_t generation_ = 0;
  // Input events the bridge reported, and their count when an address last went to the browser.
  std::uint64_t inputs_ = 0;
  std::uint64_t inputs_at_hand_off_ = 0;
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

  // One page call, as posted by the window's bridge: "<key> <document> <id> <JSON body>".
  void receive_call(HostWindow& window, JSCValue* message);
  // Answers call `id` of the document `to`; `json_text` is the answer's JSON value. Dropped when
  // that document is no longer shown.
  void settle(const CallOrigin& to, std::uint64_t id, bool ok, const std::string& json_text);
  // Sends an event to every window, or to those labelled `target`. An event of a call (`from`)
  // reaches its window only while the calling document is still shown.
  void emit(const std::string& event, const std::string& payload_json, const std::string* target,
            const CallOrigin* from = nullptr);

 private:
  [[nodiscard]] std::expected<nlohmann::json, std::string> call_framework(
      HostWindow& window, std::string_view operation, const nlohmann::json& args);
  // A call whose message passed the checks; `text` is its JSON body.
  void handle_call(HostWindow& window, const std::shared_ptr<InvokeResolver>& resolver,
                   const CallOrigin& origin, std::string_view text);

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

// The event plugin's operations (listen, unlisten, emit, emit_to).
[[nodiscard]] std::expected<nlohmann::json, std::string> call_event_plugin(
    Host& host, std::string_view operation, const nlohmann::json& args);

// The window plugin's operations that have a handler here.
[[nodiscard]] std::vector<std::string_view> window_operation_names();

// Registers the app:// scheme serving the context's asset set.
void register_asset_scheme(Host& host);

// A random per-run key (hex) that every page call must carry.
[[nodiscard]] std::expected<std::string, Error> make_invoke_key();

// A JSON string literal of `text`, usable in a script.
[[nodiscard]] std::string js_string(std::string_view text);

}  // namespace webview::detail
