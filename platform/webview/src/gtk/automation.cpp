// Compiled twice: the shipped programs never let a WebDriver session in; the test variants,
// built with WEBVIEW_ALLOW_AUTOMATION=1, let WebKitWebDriver drive their windows.

#include <webkit2/webkit2.h>

#include "host.h"

#ifndef WEBVIEW_ALLOW_AUTOMATION
#define WEBVIEW_ALLOW_AUTOMATION 0
#endif

namespace webview::detail {

bool automation_allowed() {
  return WEBVIEW_ALLOW_AUTOMATION != 0;
}

}  // namespace webview::detail
