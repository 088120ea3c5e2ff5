#pragma once

// The one place that knows which GTK and WebKitGTK versions this framework is built against:
// every call whose form differs between versions goes through here.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace webview::detail {

// The value a page posted to a script message handler.
inline JSCValue* script_message_value(WebKitJavascriptResult* result) {
  return webkit_javascript_result_get_js_value(result);
}

// Runs `script` in the page's main world without waiting for its result.
inline void evaluate_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A web context whose web data (storage, caches) lives in `data_dir`, or the default places
// when it is empty.
inline WebKitWebContext* new_web_context(const std::string& data_dir) {
  WebKitWebsiteDataManager* manager =
      data_dir.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                            "base-cache-directory", data_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

inline WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                                   bool controlled_by_automation) {
  return WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
      "is-controlled-by-automation", controlled_by_automation ? TRUE : FALSE, nullptr));
}

inline bool register_message_handler(WebKitUserContentManager* content, const char* name) {
  return webkit_user_content_manager_register_script_message_handler(content, name) != FALSE;
}

}  // namespace webview::detail
