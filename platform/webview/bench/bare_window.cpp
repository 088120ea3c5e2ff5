// Benchmark floor: the least a WebKitGTK window needs to show a built page: one window, one web
// view, the page's files served uncompressed from a folder under the same app:// scheme. A tiny
// stand-in answers the page's two start-up questions (language and version) so it renders as it
// does in the real program.
//
//   webview_bare_window <page folder>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "webview/page_names.h"

namespace {

// Page folder from the command line; request paths are appended to it as they arrive.
std::string root;

void on_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // An empty or root path means index.html.
  if (path.empty() || path == "/") path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents((root + path).c_str(), &contents, &length, nullptr)) {
    g_file_get_contents((root + "/index.html").c_str(), &contents, &length, nullptr);
    path = "/index.html";
  }
  // The stream takes the buffer and frees it with g_free when the stream is done with it.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  const char* type = g_str_has_suffix(path.c_str(), ".js")      ? "text/javascript"
                     : g_str_has_suffix(path.c_str(), ".css")   ? "text/css"
                     : g_str_has_suffix(path.c_str(), ".svg")   ? "image/svg+xml"
                     : g_str_has_suffix(path.c_str(), ".woff2") ? "font/woff2"
                     : g_str_has_suffix(path.c_str(), ".webp")  ? "image/webp"
                                                                : "text/html";
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), type);
  g_object_unref(stream);
}

// Injected into the top frame at document start, so the API global exists before the page's own
// scripts run. invoke answers the language and version commands and leaves any other command
// pending forever; listen and unlisten resolve at once.
const std::string kStandIn = "window." + std::string(webview::kPageApiGlobal) + R"js( = {
  invoke: (cmd) => cmd === "get_application_language" ? Promise.resolve("en-GB")
                 : cmd === "get_application_version" ? Promise.resolve("1.0")
                 : new Promise(() => {}),
  listen: () => Promise.resolve(1),
  unlisten: () => Promise.resolve(),
};
)js";

}  // namespace

// Exits with 2 unless exactly one argument, the page folder, is given.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  root = argv[1];
  gtk_init(nullptr, nullptr);
  // An ephemeral context keeps no website data on disk between runs.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "app", on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The app scheme is registered as secure and CORS-enabled, so the security manager treats it
  // accordingly.
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kStandIn.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager holds its own reference, so this one can go.
  webkit_user_script_unref(script);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 800);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Closing the window ends the main loop and with it the program.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
