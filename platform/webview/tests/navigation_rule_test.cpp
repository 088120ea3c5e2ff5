#include "webview/navigation_rule.h"

#include <gtest/gtest.h>

namespace {

using webview::NavigationVerdict;

TEST(NavigationRule, KeepsTheMainFrameOnTheOrigin) {
  struct Case {
    const char* uri;
    bool new_window;
    bool link;
    NavigationVerdict verdict;
  };
  for (const Case& c : {
           Case{"app://localhost/index.html", false, false, NavigationVerdict::Load},
           Case{"app://localhost", false, true, NavigationVerdict::Load},
           Case{"app://localhost?x#y", false, false, NavigationVerdict::Load},
           Case{"app://localhost.example.org/", false, false, NavigationVerdict::Refuse},
           Case{"app://localhost:8080/", false, false, NavigationVerdict::Refuse},
           Case{"app://localhost/index.html", true, true, NavigationVerdict::Refuse},
           Case{"https://example.org/", false, true, NavigationVerdict::OpenInBrowser},
           Case{"https://example.org/", true, false, NavigationVerdict::OpenInBrowser},
           Case{"mailto:someone@example.org", false, true, NavigationVerdict::OpenInBrowser},
           Case{"https://example.org/", false, false, NavigationVerdict::LoadInSubframe},
           Case{"http://127.0.0.1:8000/", false, false, NavigationVerdict::LoadInSubframe},
           Case{"https://a", false, true, NavigationVerdict::LoadInSubframe},
           Case{"https://a", true, false, NavigationVerdict::Refuse},
           Case{"file:///home/user/dropped.html", false, false, NavigationVerdict::Refuse},
           Case{"file:///home/user/dropped.html", false, true, NavigationVerdict::Refuse},
           Case{"data:text/html,<p>x</p>", false, false, NavigationVerdict::Refuse},
           Case{"about:blank", false, false, NavigationVerdict::Refuse},
           Case{"about:blank", true, false, NavigationVerdict::Refuse},
           Case{"javascript:alert(1)", false, true, NavigationVerdict::Refuse},
       }) {
    EXPECT_EQ(webview::judge_navigation("app://localhost", {c.uri, c.new_window, c.link}),
              c.verdict)
        << c.uri << " new window " << c.new_window << " link " << c.link;
  }
}

}  // namespace
