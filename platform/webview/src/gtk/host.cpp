/*
 * Runs the framework on GTK with WebKitGTK. Builder::run initialises GTK, then Host::build creates
 * the invoke key, the shared web context with its data folder, and the asset scheme. It then
 * creates one HostWindow for each configured window whose `create` flag is set, and the setup
 * callback runs before the windows are shown. Each HostWindow gives its view a content manager
 * that injects the bridge, which carries the key and the window label. That manager routes page
 * messages to Host::receive_call, and policy handlers let only the application's origin load while
 * other addresses go to the system's default handler. HostHandle lets code on other threads emit
 * events by posting them to the main loop. A destroyed window stays in `windows_` with a null
 * view, so windows() and window() skip it, and once no live window remains the loop ends and the
 * process exits.
 */
#include "host.h"

#include <sys/random.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "text/hex.h"
#include "webview/navigation_rule.h"
#include "webview/path_resolver.h"

namespace webview::scripts {
// This template holds the @...@ placeholders that fill_in_bridge replaces.
extern const std::string_view bridge_js;
}

namespace webview::detail {
namespace {

// This is the handle given to application code. emit copies the event name and the serialized
// payload into the posted closure, so the caller's arguments need not outlive the call. The Host
// it references lives until the process ends.
class HostHandle final : public AppHandle {
 public:
  HostHandle(Host& host, std::string identifier)
      : host_(host), identifier_(std::move(identifier)) {}

  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::string name(event);
    std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    post_to_main_loop([&host = host_, name = std::move(name), text = std::move(text)] {
      host.emit(name, text, nullptr);
    });
  }

  std::expected<std::filesystem::path, std::string> app_local_data_dir() const override {
    return webview::app_local_data_dir(identifier_);
  }

 private:
  Host& host_;
  std::string identifier_;
};

// The search resumes after the inserted text, so a replacement that contains `what` is never
// expanded again. Replacing "@A@" with "x@A@" in "@A@" gives "x@A@" once.
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// The framework's names, written into a page script.
std::string fill_in_names(std::string script) {
  script = replace_all(std::move(script), "@PAGE_API@", kPageApiGlobal);
  script = replace_all(std::move(script), "@HOST_API@", kHostApiGlobal);
  script = replace_all(std::move(script), "@MESSAGE_HANDLER@", kMessageHandler);
  script = replace_all(std::move(script), "@ORIGIN@", kOrigin);
  // The message limit is written in as a decimal number.
  return replace_all(std::move(script), "@MESSAGE_LIMIT@", std::to_string(kMessageLimit));
}

// The bridge: the names, and the run's key and the window's label, which only it may hold.
std::string fill_in_bridge(const Host& host, const WindowConfig& config) {
  std::string script = fill_in_names(std::string(scripts::bridge_js));
  // The label is written in last, so placeholder-like text inside a label is never replaced
  // afterwards.
  script = replace_all(std::move(script), "@INVOKE_KEY@", host.invoke_key());
  return replace_all(std::move(script), "@WINDOW_LABEL@", config.label);
}

// Only the top-level documents of the application's own origin get the page scripts (and with
// them the key): never a subframe, never a page of another origin.
void add_script(WebKitUserContentManager* content, const std::string& source) {
  const std::string pattern = std::string(kOrigin) + "/*";
  const gchar* const allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Requires non-zero dimensions and exactly width×height×4 bytes: a 32×32 icon needs 4096 bytes.
// Anything else gives null, and the window keeps no icon.
GdkPixbuf* icon_pixbuf(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return nullptr;
  }
  // g_bytes_new copies the pixels and the pixbuf takes its own reference, so `icon` need not
  // outlive this call.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// The monitor to centre on: the one showing the window, else the primary, else the first.
GdkMonitor* monitor_for(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  if (GdkWindow* gdk = gtk_widget_get_window(window)) {
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk)) return monitor;
  }
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

std::string request_uri(WebKitNavigationAction* action) {
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri != nullptr ? uri : "";
}

void decide(WebKitPolicyDecision* decision, bool use) {
  if (use) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

// An automation session is given the first live window's view. It gets null when no window is
// live.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto windows = static_cast<Host*>(data)->windows();
  return windows.empty() ? nullptr : windows.front()->web_view();
}

// Tells the automation client the package name and version. It then routes the session's requests
// for a new view to on_automation_create_web_view, passing along the host.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const AppIdentity& identity = static_cast<Host*>(data)->context().config.identity;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, identity.package_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(identity.version.major),
                                      static_cast<guint64>(identity.version.minor),
                                      static_cast<guint64>(identity.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

}  // namespace

// The function is boxed on the heap. The destroy notify deletes the box after its single run,
// since the callback returns G_SOURCE_REMOVE.
void post_to_main_loop(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Sixteen bytes from getrandom become 32 lowercase hex characters. Short reads and EINTR are
// retried. Any other failure aborts build.
std::expected<std::string, Error> make_invoke_key() {
  std::uint8_t bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error{ErrorKind::Runtime, "no random bytes for the invoke key"});
    }
    got += static_cast<std::size_t>(n);
  }
  return text::lower_hex(bytes);
}

// GDK geometry is logical and is multiplied by the monitor's own scale: 1920×1080 at scale 2
// becomes 3840×2160. A monitor without a model gets an empty name.
Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor out;
  if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
  out.scale_factor = scale;
  out.size = {static_cast<std::uint32_t>(std::max(0, geometry.width * scale)),
              static_cast<std::uint32_t>(std::max(0, geometry.height * scale))};
  out.position = {geometry.x * scale, geometry.y * scale};
  return out;
}

// Each index is recorded before its push_back, so it equals that monitor's position in `all`. An
// index stays unset when no monitor matches.
Monitors monitors_of(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkMonitor* showing = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  Monitors out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == primary) out.primary = out.all.size();
    if (monitor == showing) out.showing_window = out.all.size();
    out.all.push_back(monitor_of(monitor));
  }
  return out;
}

// Produces a quoted, escaped JSON string, with invalid UTF-8 replaced, for writing text into a
// script.
std::string js_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---- HostWindow ----

HostWindow::HostWindow(Host& host, const WindowConfig& config) : host_(host), config_(config) {
  // The content manager and its scripts must exist before the view, because the view is created
  // with this manager. The bridge is added before any plugin script.
  content_ = webkit_user_content_manager_new();
  add_script(content_, fill_in_bridge(host, config));
  for (const Plugin& plugin : host.plugins()) {
    if (!plugin.page_script.empty()) add_script(content_, fill_in_names(plugin.page_script));
  }
  const std::string handler(kMessageHandler);
  register_message_handler(content_, handler.c_str());
  // The detailed signal name limits on_message to messages for this framework's handler.
  g_signal_connect(content_, ("script-message-received::" + handler).c_str(),
                   G_CALLBACK(on_message), this);

  // Every window shares the host's web context.
  view_ = new_web_view(host.web_context(), content_, automation_allowed());
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, config.javascript);
#ifndef NDEBUG
  // Developer tools only in debug builds.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  // Each handler receives `this`. A HostWindow stays in `windows_` after its widgets are gone, so
  // the pointer remains valid.
  g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, config.title.c_str());
  gtk_window_set_resizable(w, config.resizable);
  gtk_window_set_deletable(w, config.closable);
  gtk_window_set_decorated(w, config.decorations);
  gtk_window_set_keep_above(w, config.always_on_top);
  gtk_window_set_keep_below(w, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
  gtk_window_set_accept_focus(w, config.focus);
  if (config.visible_on_all_workspaces) gtk_window_stick(w);
  if (GdkPixbuf* icon = icon_pixbuf(host.context().config.icon)) {
    gtk_window_set_icon(w, icon);
    // The window holds its own reference to the icon, so this one is dropped.
    g_object_unref(icon);
  }
  // Destroying the GTK window also destroys the view inside it and then fires on_destroy.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  (void)set_size(LogicalSize{config.width, config.height});
  // Centring before the window is shown uses the size just requested, on the primary or first
  // monitor.
  if (config.center) (void)center();
  if (config.maximized) gtk_window_maximize(w);
  if (config.fullscreen) gtk_window_fullscreen(w);
}

// Only the content manager is this object's own reference. The widgets belong to GTK.
HostWindow::~HostWindow() {
  if (content_ != nullptr) g_object_unref(content_);
}

// Clearing both pointers makes every later method see a closed window. The host then ends the loop
// when no live window remains.
void HostWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<HostWindow*>(self);
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->host_.window_destroyed(window);
}

// A page's request to close its window destroys the whole GTK window, which leads to on_destroy.
void HostWindow::on_close(WebKitWebView*, gpointer self) {
  auto* window = static_cast<HostWindow*>(self);
  if (window->window_ != nullptr) gtk_widget_destroy(window->window_);
}

// Hands the posted value to the host together with the window it came from. A message without a
// value is dropped.
void HostWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                            gpointer self) {
  auto* window = static_cast<HostWindow*>(self);
  JSCValue* value = script_message_value(result);
  if (value != nullptr) window->host_.receive_call(*window, value);
}

bool HostWindow::allow_navigation(WebKitNavigationAction* action, bool new_window) {
  const std::string uri = request_uri(action);
  const bool link =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // WebKit's flag tells an input event from a script; the bridge's input notices tell one input
  // event from the next, so that one event hands over at most one address.
  const bool gesture = webkit_navigation_action_is_user_gesture(action) &&
                       inputs_ != inputs_at_hand_off_ && shows_local_content();
  // Only the verdict Load lets the engine proceed. Any other verdict cancels, and OpenInBrowser
  // also hands the address to the system.
  const NavigationVerdict verdict = judge_navigation(kOrigin, {uri, new_window, link, gesture});
  if (verdict == NavigationVerdict::OpenInBrowser) {
    // Recording the input count uses up the gesture. With inputs_ at 5 and the last hand-off at 4,
    // one hand-off is allowed. After it both values are 5, and no further address goes out until
    // new input raises inputs_ to 6.
    inputs_at_hand_off_ = inputs_;
    // A failed launch is only logged. The navigation stays cancelled.
    if (auto opened = launch_default_handler(uri); !opened) {
      std::fprintf(stderr, "%s\n", opened.error().c_str());
    }
  }
  return verdict == NavigationVerdict::Load;
}

gboolean HostWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Every frame's navigation kept to the origin already; the response is checked once more,
    // the one place that tells the main frame from a subframe: only the application's own page
    // may fill the window, and nothing the engine cannot show is downloaded.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const gchar* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
    // A main-frame response from another origin is ignored. A subframe response passes if the
    // engine can display its type, and an undisplayable type is ignored rather than downloaded.
    decide(decision, webkit_response_policy_decision_is_mime_type_supported(response) &&
                         (!main_frame || (uri != nullptr && on_origin(uri, kOrigin))));
    // Returning TRUE tells WebKit the decision has been made here.
    return TRUE;
  }
  // Decided here, before any request is sent, for every frame alike.
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  decide(decision, static_cast<HostWindow*>(self)->allow_navigation(
                       webkit_navigation_policy_decision_get_navigation_action(navigation),
                       type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION));
  return TRUE;
}

GtkWidget* HostWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // window.open: never a second window; an address the shell may open goes to the browser.
  (void)static_cast<HostWindow*>(self)->allow_navigation(action, true);
  return nullptr;
}

gboolean HostWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                     WebKitHitTestResult*, gpointer) {
  // Returning TRUE suppresses the menu once nothing is left in it.
  return keep_editing_items(menu) ? TRUE : FALSE;
}

void HostWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document: whatever the earlier one still waits for is no longer its to receive.
  if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<HostWindow*>(self)->generation_;
}

std::string HostWindow::current_origin() const {
  if (view_ == nullptr) return {};
  const gchar* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return uri;
  // Documents without a host (data:, about:) have an opaque origin, written "null".
  std::string origin = "null";
  if (const char* host = g_uri_get_host(parsed); host != nullptr && host[0] != '\0') {
    origin = std::string(g_uri_get_scheme(parsed)) + "://" + host;
    if (int port = g_uri_get_port(parsed); port > 0) origin += ":" + std::to_string(port);
  }
  g_uri_unref(parsed);
  return origin;
}

bool HostWindow::shows_local_content() const {
  return current_origin() == kOrigin;
}

// A path without a leading slash gets one: "index.html" loads kOrigin + "/index.html", and an
// empty url loads kOrigin + "/".
void HostWindow::load_entry() {
  std::string path = config_.url;
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  webkit_web_view_load_uri(view_, (std::string(kOrigin) + path).c_str());
}

// A window configured as invisible is never shown here. Focus is given only when the configuration
// allows it.
void HostWindow::show() {
  if (window_ == nullptr || !config_.visible) return;
  gtk_widget_show_all(window_);
  if (config_.focus) gtk_window_present(GTK_WINDOW(window_));
}

// Does nothing once the view is gone. No result is returned.
void HostWindow::evaluate(const std::string& script) const {
  if (view_ != nullptr) evaluate_script(view_, script);
}

std::expected<Monitors, Error> HostWindow::monitors() const {
  if (window_ == nullptr) return std::unexpected(Error{ErrorKind::WindowNotFound, "window closed"});
  if (gtk_widget_get_display(window_) == nullptr) {
    return std::unexpected(Error{ErrorKind::Runtime, "no display"});
  }
  return monitors_of(window_);
}

// Sizes outside [1, 1e6), including NaN, are refused. Valid sizes are rounded, so 800.6 becomes
// 801.
std::expected<void, Error> HostWindow::set_size(LogicalSize size) {
  if (window_ == nullptr) return std::unexpected(Error{ErrorKind::WindowNotFound, "window closed"});
  if (!(size.width >= 1 && size.height >= 1 && size.width < 1e6 && size.height < 1e6)) {
    return std::unexpected(Error{ErrorKind::InvalidArgument, "window size out of range"});
  }
  gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(std::lround(size.width)),
                    static_cast<int>(std::lround(size.height)));
  return {};
}

// The window goes to the middle of its monitor. On a monitor at x 0 that is 1920 wide, an 800-wide
// window moves to x 560.
std::expected<void, Error> HostWindow::center() {
  if (window_ == nullptr) return std::unexpected(Error{ErrorKind::WindowNotFound, "window closed"});
  GdkMonitor* monitor = monitor_for(window_);
  if (monitor == nullptr) return std::unexpected(Error{ErrorKind::Runtime, "no monitor"});
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - width) / 2,
                  area.y + (area.height - height) / 2);
  return {};
}

// Once the view is realized its allocation gives the real content size. Before that, the window's
// requested size stands in. Both are multiplied by the scale.
std::expected<PhysicalSize, Error> HostWindow::inner_size() const {
  if (window_ == nullptr) return std::unexpected(Error{ErrorKind::WindowNotFound, "window closed"});
  int width = 0;
  int height = 0;
  if (gtk_widget_get_realized(GTK_WIDGET(view_))) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
    width = allocation.width;
    height = allocation.height;
  } else {
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  }
  int scale = gtk_widget_get_scale_factor(window_);
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                      static_cast<std::uint32_t>(std::max(0, height * scale))};
}

// ---- Host ----

Host::Host(Context context, std::vector<Plugin> plugins, InvokeHandler handler)
    : context_(std::move(context)), plugins_(std::move(plugins)), handler_(std::move(handler)) {
  handle_ = std::make_shared<HostHandle>(*this, context_.config.identity.identifier);
}

// Steps run in order: the duplicate check, the key, the web data folder, the context, the asset
// scheme, then the windows. Windows start loading here but stay hidden until show_windows.
std::expected<void, Error> Host::build() {
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (plugins_[i].name == plugins_[j].name) {
        return std::unexpected(
            Error{ErrorKind::Runtime, "plugin " + plugins_[i].name + " registered twice"});
      }
    }
  }
  auto key = make_invoke_key();
  if (!key) return std::unexpected(key.error());
  invoke_key_ = *key;

  // The web view keeps its own data in a folder of its own inside the application's local data
  // folder; both are created here. Without a home folder it keeps nothing.
  std::string data_dir;
  if (auto dir = webview::app_local_data_dir(context_.config.identity.identifier)) {
    const std::filesystem::path engine_dir = *dir / kWebEngineDataFolder;
    std::error_code ec;
    std::filesystem::create_directories(engine_dir, ec);
    // If the folder cannot be created, data_dir stays empty and new_web_context uses an ephemeral
    // data manager.
    if (!ec) data_dir = engine_dir.string();
  }
  web_context_ = new_web_context(data_dir);
  if (automation_allowed()) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  // The scheme is registered before any window loads its entry page.
  register_asset_scheme(*this);

  for (const WindowConfig& config : context_.config.windows) {
    if (!config.create) continue;
    auto window = std::make_unique<HostWindow>(*this, config);
    window->load_entry();
    windows_.push_back(std::move(window));
  }
  return {};
}

WebviewWindow* Host::get_webview_window(std::string_view label) {
  return window(label);
}

// Returns the first live window with that label. Destroyed windows are never returned.
HostWindow* Host::window(std::string_view label) const {
  for (const auto& w : windows_) {
    if (w->label() == label && w->web_view() != nullptr) return w.get();
  }
  return nullptr;
}

std::vector<HostWindow*> Host::windows() const {
  std::vector<HostWindow*> out;
  for (const auto& w : windows_) {
    if (w->web_view() != nullptr) out.push_back(w.get());
  }
  return out;
}

void Host::show_windows() {
  for (HostWindow* w : windows()) w->show();
}

// The destroyed window's view is already null, so windows() excludes it. Closing the last live
// window ends gtk_main.
void Host::window_destroyed(HostWindow*) {
  if (windows().empty()) gtk_main_quit();
}

}  // namespace webview::detail

namespace webview {

std::expected<void, Error> Builder::run(Context context) && {
  // The program and application names are set before GTK initialises.
  g_set_prgname(context.config.identity.package_name.c_str());
  g_set_application_name(context.config.identity.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(Error{ErrorKind::Runtime, "failed to initialise GTK (no display?)"});
  }
  // Lives until the process ends; the event loop's end ends the process.
  auto* host =
      new detail::Host(std::move(context), std::move(plugins_), std::move(invoke_handler_));
  auto built = host->build();
  if (!built) return built;

  // Start lives on this stack frame across gtk_main, which runs the idle callback, so the callback
  // needs no destroy notify.
  struct Start {
    detail::Host* host;
    SetupFn setup;
    std::optional<Error> failure;
  };
  Start start{host, std::move(setup_), std::nullopt};
  // The high-priority idle runs once, as soon as the loop starts: first the setup callback, then
  // show_windows. A failed setup stops the loop before any window is shown.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Start*>(data);
        if (s->setup) {
          if (auto ok = s->setup(*s->host); !ok) {
            // The application decides what a failed start means; the loop just stops.
            s->failure = Error{ErrorKind::Setup, ok.error().debug()};
            gtk_main_quit();
            return G_SOURCE_REMOVE;
          }
        }
        s->host->show_windows();
        return G_SOURCE_REMOVE;
      },
      &start, nullptr);

  gtk_main();
  // A setup failure is the only way out of this function with an error after the loop has run.
  if (start.failure) return std::unexpected(std::move(*start.failure));
  // The last window has closed: end the process now, without waiting for command tasks that
  // may still be running on other threads.
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit skips destructors and atexit handlers, which is why both streams are flushed first.
  std::_Exit(0);
}

}  // namespace webview
