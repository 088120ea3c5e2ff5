#include "webview/navigation_rule.h"

#include <gtest/gtest.h>

namespace {

using webview::NavigationVerdict;

TEST(NavigationRule, EveryFrameStaysOnTheOriginAndOnlyAGestureLeavesIt) {
  struct Case {
    const char* uri;
    bool new_window;
    bool link;
    bool gesture;
    NavigationVerdict verdict;
  };
  for (const Case& c : {
           Case{"app://localhost/index.html", false, false, false, NavigationVerdict::Load},
           Case{"app://localhost", false, true, true, NavigationVerdict::Load},
           Case{"app://localhost?x#y", false, false, false, NavigationVerdict::Load},
           Case{"app://localhost.example.org/", false, false, false, NavigationVerdict::Refuse},
           Case{"app://localhost:8080/", false, false, false, NavigationVerdict::Refuse},
           Case{"app://localhost/index.html", true, true, true, NavigationVerdict::Refuse},
           // The operator's own click or key.
           Case{"https://example.org/", false, true, true, NavigationVerdict::OpenInBrowser},
           Case{"https://example.org/", true, false, true, NavigationVerdict::OpenInBrowser},
           Case{"mailto:someone@example.org", false, true, true, NavigationVerdict::OpenInBrowser},
           // The same without a gesture: a scripted click, window.open from a timer.
           Case{"https://example.org/", false, true, false, NavigationVerdict::Refuse},
           Case{"https://example.org/", true, false, false, NavigationVerdict::Refuse},
           Case{"mailto:someone@example.org", false, true, false, NavigationVerdict::Refuse},
           // A gesture that is not a link (a script navigation, a form) loads nothing either.
           Case{"https://example.org/", false, false, true, NavigationVerdict::Refuse},
           Case{"https://example.org/", false, false, false, NavigationVerdict::Refuse},
           Case{"http://127.0.0.1:8000/", false, false, false, NavigationVerdict::Refuse},
           Case{"https://a", false, true, true, NavigationVerdict::Refuse},
           Case{"https://a", true, false, true, NavigationVerdict::Refuse},
           Case{"file:///home/user/dropped.html", false, false, false, NavigationVerdict::Refuse},
           Case{"file:///home/user/dropped.html", false, true, true, NavigationVerdict::Refuse},
           Case{"data:text/html,<p>x</p>", false, false, false, NavigationVerdict::Refuse},
           Case{"about:blank", false, false, false, NavigationVerdict::Refuse},
           Case{"about:blank", true, false, true, NavigationVerdict::Refuse},
           Case{"javascript:alert(1)", false, true, true, NavigationVerdict::Refuse},
       }) {
    // A failure prints all four inputs, since the same URI recurs with different flags.
    EXPECT_EQ(
        webview::judge_navigation("app://localhost", {c.uri, c.new_window, c.link, c.gesture}),
        c.verdict)
        << c.uri << " new window " << c.new_window << " link " << c.link << " gesture "
        << c.gesture;
  }
}

}  // namespace
