#pragma once

// Where a window's pages may go: the main frame never leaves the application's own origin; a
// link or a new-window request to an address the shell may open goes to the user's browser.

#include <string_view>

namespace webview {

enum class NavigationVerdict {
  Load,            // within the application's origin
  LoadInSubframe,  // a web page: only a subframe may show it (the response is checked again)
  OpenInBrowser,   // handed to the user's default handler; the window stays where it is
  Refuse,
};

struct NavigationRequest {
  std::string_view uri;
  bool new_window = false;    // window.open or a target the window does not hold
  bool link_clicked = false;  // the user followed a link
};

// Whether `uri` lies on `origin` ("app://localhost").
[[nodiscard]] bool on_origin(std::string_view uri, std::string_view origin);

[[nodiscard]] NavigationVerdict judge_navigation(std::string_view origin,
                                                 const NavigationRequest& request);

}  // namespace webview
