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
  if (request.new_window) {
    return shell_open_allowed(request.uri) ? NavigationVerdict::OpenInBrowser
                                           : NavigationVerdict::Refuse;
  }
  if (on_origin(request.uri, origin)) return NavigationVerdict::Load;
  if (request.link_clicked && shell_open_allowed(request.uri)) {
    return NavigationVerdict::OpenInBrowser;
  }
  // Files (a dropped one included), data:, about: and every other scheme are refused; a web
  // address may still fill a subframe of the application's page.
  if (request.uri.starts_with("https://") || request.uri.starts_with("http://")) {
    return NavigationVerdict::LoadInSubframe;
  }
  return NavigationVerdict::Refuse;
}

}  // namespace webview
