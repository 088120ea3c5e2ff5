#pragma once

// Where a window's pages may go: every frame stays on the application's own origin. The only
// thing that leaves the window is an address the shell may open, handed to the user's browser
// when the operator followed a link to it (or asked for a new window) with a real input event.

#include <string_view>

namespace webview {

enum class NavigationVerdict {
  Load,           // within the application's origin
  OpenInBrowser,  // handed to the user's default handler; the window stays where it is
  Refuse,         // refused before any request is sent
};

struct NavigationRequest {
  std::string_view uri;
  bool new_window = false;    // window.open or a target the window does not hold
  bool link_clicked = false;  // a link was followed
  // The operator started it with an input event in the application's own page (WebKit's
  // user-gesture flag), and that event has handed nothing to the browser yet.
  bool user_gesture = false;
};

// Whether `uri` lies on `origin` ("app://localhost").
[[nodiscard]] bool on_origin(std::string_view uri, std::string_view origin);

// The rule for a navigation of any frame: WebKitGTK does not say at navigation time which frame
// navigates, so the main frame's rule holds for all of them.
[[nodiscard]] NavigationVerdict judge_navigation(std::string_view origin,
                                                 const NavigationRequest& request);

}  // namespace webview
