#include "webview/navigation_rule.h"

#include "webview/shell_open.h"

namespace webview {

bool on_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

NavigationVerdict judge_navigation(std::string_view origin, const NavigationRequest& request) {
  // The application has one window per page: a page never opens another one.
  if (!request.new_window && on_origin(request.uri, origin)) return NavigationVerdict::Load;
  // Scripted clicks and loops carry no user gesture: they hand nothing over.
  if (request.user_gesture && (request.new_window || request.link_clicked) &&
      shell_open_allowed(request.uri)) {
    return NavigationVerdict::OpenInBrowser;
  }
  // Web pages, files (a dropped one included), data:, about: and every other scheme, in any
  // frame: nothing but the application's own content loads.
  return NavigationVerdict::Refuse;
}

}  // namespace webview
